/*
 * Tracks which square cells of a pixel area are stale, one byte mark per cell, and turns the marks
 * into rectangles. mark sets every cell a rectangle's pixels touch, clear resets all cells or only
 * those wholly inside a rectangle, hand_over moves stale cells within a rectangle from one grid to
 * another, and stale_rects merges marked cells row by row. The `all` flag means every cell is
 * stale whatever the marks say: stale_cells sets it with zero marks, clear(cells) drops it,
 * clear(cells, r) first turns it into all-one marks, and hand_over treats each cell as stale while
 * it is set.
 */
#include "render/stale_cells.h"

#include <algorithm>
#include <cmath>

namespace nivora {

// cell is at least 1 so the divisions are defined, and counts round up so a partial edge cell
// exists: 100×50 at cell 32 gives 4 columns and 2 rows. A zero size gives no cells, and mark and
// hand_over then return at once.
StaleCells stale_cells(SizeU size, std::uint32_t cell) {
    StaleCells c;
    c.cell = std::max(cell, 1u);
    c.width = size.width;
    c.height = size.height;
    c.cols = (size.width + c.cell - 1) / c.cell;
    c.rows = (size.height + c.cell - 1) / c.cell;
    c.marks.assign(static_cast<std::size_t>(c.cols) * c.rows, 0);
    c.all = true;
    return c;
}

namespace {

// The cells holding any pixel of a non-empty rectangle (the pixels whose area meets it),
// inclusive, clamped to the grid.
struct CellSpan {
    std::uint32_t x0, y0, x1, y1;
};

// Needs nonzero cols and rows, which the callers check. With cell 32, r = [30.5, 64) covers cells
// 0 to 1 because its last pixel is ceil(64) − 1 = 63, while [64, 64.2) lies in cell 2 alone.
CellSpan cells_meeting(const StaleCells& cells, RectF r) {
    const auto edge = static_cast<float>(cells.cell);
    auto index = [&](float v, std::uint32_t count) {
        const float c = std::floor(v / edge);
        return static_cast<std::uint32_t>(std::clamp(c, 0.0f, static_cast<float>(count - 1)));
    };
    // The pixels [left, right) meet the rectangle: the last is ceil(right) − 1.
    return CellSpan{index(r.left, cells.cols), index(r.top, cells.rows),
                    index(std::ceil(r.right) - 1.0f, cells.cols),
                    index(std::ceil(r.bottom) - 1.0f, cells.rows)};
}

}  // namespace

void mark(StaleCells& cells, RectF r) {
    if (cells.cols == 0 || cells.rows == 0 || r.empty()) return;
    const CellSpan s = cells_meeting(cells, r);
    for (std::uint32_t y = s.y0; y <= s.y1; ++y) {
        std::uint8_t* row = cells.marks.data() + static_cast<std::size_t>(y) * cells.cols;
        std::fill(row + s.x0, row + s.x1 + 1, std::uint8_t{1});
    }
}

void clear(StaleCells& cells) {
    std::fill(cells.marks.begin(), cells.marks.end(), std::uint8_t{0});
    cells.all = false;
}

// Only cells wholly inside r are cleared; cells r covers in part stay stale. Edge cells are cut to
// the image size, so with width 100 and cell 32 the last column [96, 100) clears once r reaches
// 100.
void clear(StaleCells& cells, RectF r) {
    if (cells.all) {
        std::fill(cells.marks.begin(), cells.marks.end(), std::uint8_t{1});
        cells.all = false;
    }
    const auto edge = static_cast<float>(cells.cell);
    const auto w = static_cast<float>(cells.width), h = static_cast<float>(cells.height);
    for (std::uint32_t y = 0; y < cells.rows; ++y) {
        const float top = static_cast<float>(y) * edge, bottom = std::min(top + edge, h);
        if (top < r.top || bottom > r.bottom) continue;
        for (std::uint32_t x = 0; x < cells.cols; ++x) {
            const float left = static_cast<float>(x) * edge, right = std::min(left + edge, w);
            if (left >= r.left && right <= r.right)
                cells.marks[static_cast<std::size_t>(y) * cells.cols + x] = 0;
        }
    }
}

// Each stale cell meeting r marks in `to`, on to's own grid, only its part within r. The closing
// clear then drops from `from` just the cells wholly inside r, so a cell that r straddles stays
// stale in both.
void hand_over(StaleCells& from, StaleCells& to, RectF r) {
    r = intersect(
        r, RectF{0.0f, 0.0f, static_cast<float>(from.width), static_cast<float>(from.height)});
    if (from.cols == 0 || from.rows == 0 || r.empty()) return;
    const auto edge = static_cast<float>(from.cell);
    const CellSpan s = cells_meeting(from, r);
    for (std::uint32_t y = s.y0; y <= s.y1; ++y) {
        const std::uint8_t* row = from.marks.data() + static_cast<std::size_t>(y) * from.cols;
        for (std::uint32_t x = s.x0; x <= s.x1; ++x) {
            if (!from.all && row[x] == 0) continue;
            const float left = static_cast<float>(x) * edge, top = static_cast<float>(y) * edge;
            mark(to, intersect(r, RectF{left, top, left + edge, top + edge}));
        }
    }
    clear(from, r);
}

// A run of marked cells exactly matching one in the row above extends that rectangle down; any
// other run starts a new one. Marks in columns 1–2 of two rows give one rectangle. It reads only
// marks, not `all`.
std::vector<RectF> stale_rects(const StaleCells& cells) {
    std::vector<RectF> rects;
    struct Open {  // a run of the row of cells above and its rectangle
        std::uint32_t x0, x1;
        std::size_t rect;
    };
    std::vector<Open> above, here;
    const auto edge = static_cast<float>(cells.cell);
    const auto w = static_cast<float>(cells.width), h = static_cast<float>(cells.height);
    for (std::uint32_t y = 0; y < cells.rows; ++y) {
        const std::uint8_t* row = cells.marks.data() + static_cast<std::size_t>(y) * cells.cols;
        const float top = static_cast<float>(y) * edge;
        const float bottom = std::min(static_cast<float>(y + 1) * edge, h);
        here.clear();
        std::size_t a = 0;  // the first run above that may still match
        for (std::uint32_t x = 0; x < cells.cols;) {
            if (row[x] == 0) {
                ++x;
                continue;
            }
            std::uint32_t end = x + 1;
            while (end < cells.cols && row[end] != 0) ++end;
            while (a < above.size() && above[a].x1 <= x) ++a;
            if (a < above.size() && above[a].x0 == x && above[a].x1 == end) {
                rects[above[a].rect].bottom = bottom;
                here.push_back(above[a]);
            } else {
                rects.push_back(RectF{static_cast<float>(x) * edge, top,
                                      std::min(static_cast<float>(end) * edge, w), bottom});
                here.push_back(Open{x, end, rects.size() - 1});
            }
            x = end;
        }
        std::swap(above, here);
    }
    return rects;
}

}  // namespace nivora
