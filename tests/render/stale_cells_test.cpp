// The out-of-date cells of a kept picture and the rectangles that redraw them.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "render/stale_cells.h"

namespace nivora {
namespace {

// Which pixels of the picture the rectangles cover, each counted.
std::vector<int> covered(const StaleCells& c, const std::vector<RectF>& rects) {
    std::vector<int> n(static_cast<std::size_t>(c.width) * c.height, 0);
    for (const RectF& r : rects) {
        EXPECT_GE(r.left, 0.0f);
        EXPECT_GE(r.top, 0.0f);
        EXPECT_LE(r.right, static_cast<float>(c.width));
        EXPECT_LE(r.bottom, static_cast<float>(c.height));
        for (auto y = static_cast<std::uint32_t>(r.top); y < static_cast<std::uint32_t>(r.bottom);
             ++y)
            for (auto x = static_cast<std::uint32_t>(r.left);
                 x < static_cast<std::uint32_t>(r.right); ++x)
                ++n[static_cast<std::size_t>(y) * c.width + x];
    }
    return n;
}

TEST(StaleCells, MarksTheCellsHoldingAnyPixelOfARectangle) {
    struct Case {
        RectF rect;
        std::uint32_t x0, y0, x1, y1;  // the cells marked, inclusive
    };
    // 100 × 50 pixels in cells of 16: 7 × 4 cells, the last column and row partial.
    const Case cases[] = {
        {{0, 0, 16, 16}, 0, 0, 0, 0},        // a right edge on a cell boundary stays out
        {{15.5f, 0, 16.5f, 1}, 0, 0, 1, 0},  // a pixel's area straddling two cells
        {{16, 16, 17, 17}, 1, 1, 1, 1},
        {{-40, -40, 3, 3}, 0, 0, 0, 0},  // beyond the picture: clamped
        {{90, 40, 300, 300}, 5, 2, 6, 3},
        {{31.9f, 47.9f, 32.1f, 48.1f}, 1, 2, 2, 3},
    };
    for (const Case& k : cases) {
        StaleCells c = stale_cells({100, 50}, 16);
        ASSERT_EQ(c.cols, 7u);
        ASSERT_EQ(c.rows, 4u);
        EXPECT_TRUE(c.all);
        clear(c);
        EXPECT_FALSE(c.all);
        mark(c, k.rect);
        for (std::uint32_t y = 0; y < c.rows; ++y)
            for (std::uint32_t x = 0; x < c.cols; ++x) {
                const bool in = x >= k.x0 && x <= k.x1 && y >= k.y0 && y <= k.y1;
                EXPECT_EQ(c.marks[y * c.cols + x], in ? 1 : 0)
                    << "cell " << x << "," << y << " for " << k.rect.left << "," << k.rect.top
                    << "," << k.rect.right << "," << k.rect.bottom;
            }
    }
    // An empty or inverted rectangle marks nothing.
    StaleCells c = stale_cells({100, 50}, 16);
    clear(c);
    mark(c, RectF{10, 10, 10, 20});
    mark(c, RectF{30, 30, 20, 40});
    EXPECT_TRUE(stale_rects(c).empty());
}

TEST(StaleCells, RectanglesCoverEveryMarkedCellOnceAndNothingElse) {
    std::mt19937 rng(0x5CE11);
    for (int round = 0; round < 40; ++round) {
        const SizeU size{37u + static_cast<std::uint32_t>(rng() % 200),
                         11u + static_cast<std::uint32_t>(rng() % 120)};
        const std::uint32_t cell = 8u + static_cast<std::uint32_t>(rng() % 3) * 8u;
        StaleCells c = stale_cells(size, cell);
        ASSERT_EQ(c.cell, cell);
        ASSERT_EQ(c.cols, (size.width + cell - 1) / cell);
        ASSERT_EQ(c.rows, (size.height + cell - 1) / cell);
        clear(c);
        for (int i = static_cast<int>(rng() % 12); i > 0; --i) {
            const float x = static_cast<float>(rng() % size.width),
                        y = static_cast<float>(rng() % size.height);
            mark(c, RectF{x, y, x + static_cast<float>(rng() % 40) + 0.5f,
                          y + static_cast<float>(rng() % 30) + 0.5f});
        }
        const std::vector<RectF> rects = stale_rects(c);
        const std::vector<int> n = covered(c, rects);
        for (std::uint32_t y = 0; y < size.height; ++y)
            for (std::uint32_t x = 0; x < size.width; ++x) {
                const int marked = c.marks[(y / c.cell) * c.cols + x / c.cell];
                ASSERT_EQ(n[static_cast<std::size_t>(y) * size.width + x], marked)
                    << "pixel " << x << "," << y << " in round " << round;
            }
    }
}

TEST(StaleCells, ClearingAPartLeavesTheCellsThatStraddleItsEdge) {
    // 100 × 50 pixels in cells of 16; the last column (96–100) and row (48–50) partial.
    struct Case {
        RectF part;
        std::uint32_t x0, y0, x1, y1;  // the cells cleared, inclusive
    };
    const Case cases[] = {
        {{16, 0, 48, 32}, 1, 0, 2, 1},
        {{10, 5, 60, 40}, 1, 1, 2, 1},    // cells 0 and 3 and rows 0 and 2 only partly inside
        {{80, 32, 100, 50}, 5, 2, 6, 3},  // the partial last cells lie wholly inside
        {{0, 0, 100, 50}, 0, 0, 6, 3},
    };
    for (const Case& k : cases) {
        for (bool everything : {false, true}) {
            StaleCells c = stale_cells({100, 50}, 16);
            if (!everything) {
                clear(c);
                mark(c, RectF{0, 0, 100, 50});
            }
            clear(c, k.part);
            EXPECT_FALSE(c.all);
            for (std::uint32_t y = 0; y < c.rows; ++y)
                for (std::uint32_t x = 0; x < c.cols; ++x) {
                    const bool cleared = x >= k.x0 && x <= k.x1 && y >= k.y0 && y <= k.y1;
                    EXPECT_EQ(c.marks[y * c.cols + x], cleared ? 0 : 1)
                        << "cell " << x << "," << y << " after clearing " << k.part.left << ","
                        << k.part.top << "," << k.part.right << "," << k.part.bottom;
                }
        }
    }
}

// The cells marked, as "x,y" strings in row order, for readable failures.
std::vector<std::string> marked(const StaleCells& c) {
    std::vector<std::string> out;
    for (std::uint32_t y = 0; y < c.rows; ++y)
        for (std::uint32_t x = 0; x < c.cols; ++x)
            if (c.all || c.marks[y * c.cols + x] != 0)
                out.push_back(std::to_string(x) + "," + std::to_string(y));
    return out;
}

TEST(StaleCells, HandingOverMarksWhatLiesInsideAndClearsTheCellsWhollyInside) {
    // 100 × 50 pixels in cells of 16: 7 × 4 cells, the last column and row partial. The
    // part handed over starts inside column 1 and ends on the edge of column 6.
    const RectF part{20, 0, 96, 50};
    {
        StaleCells from = stale_cells({100, 50}, 16), to = stale_cells({100, 50}, 16);
        clear(from);
        clear(to);
        mark(from, RectF{0, 0, 40, 20});     // columns 0–2, rows 0–1
        mark(from, RectF{90, 40, 100, 50});  // columns 5–6, rows 2–3
        hand_over(from, to, part);
        EXPECT_EQ(marked(to), (std::vector<std::string>{"1,0", "2,0", "1,1", "2,1", "5,2", "5,3"}));
        // Column 1 straddles the part's left edge and column 6 lies outside it: both
        // stay marked; the rest was handed over.
        EXPECT_EQ(marked(from),
                  (std::vector<std::string>{"0,0", "1,0", "0,1", "1,1", "6,2", "6,3"}));
    }
    {
        // Everything out of date: every cell meeting the part is handed over.
        StaleCells from = stale_cells({100, 50}, 16), to = stale_cells({100, 50}, 16);
        clear(to);
        hand_over(from, to, part);
        std::vector<std::string> meeting, left;
        for (std::uint32_t y = 0; y < 4; ++y)
            for (std::uint32_t x = 0; x < 7; ++x) {
                const std::string cell = std::to_string(x) + "," + std::to_string(y);
                if (x >= 1 && x <= 5) meeting.push_back(cell);
                if (x < 2 || x > 5) left.push_back(cell);
            }
        EXPECT_EQ(marked(to), meeting);
        EXPECT_FALSE(from.all);
        EXPECT_EQ(marked(from), left);
    }
    {
        // A part beyond the picture hands over nothing.
        StaleCells from = stale_cells({100, 50}, 16), to = stale_cells({100, 50}, 16);
        clear(to);
        hand_over(from, to, RectF{120, 0, 200, 50});
        EXPECT_TRUE(marked(to).empty());
    }
}

TEST(StaleCells, IdenticalRunsOfNeighbouringRowsMakeOneRectangle) {
    StaleCells c = stale_cells({64, 64}, 16);
    clear(c);
    mark(c, RectF{16, 0, 48, 48});  // columns 1–2 of rows 0–2
    mark(c, RectF{0, 48, 16, 64});  // column 0 of row 3
    const std::vector<RectF> rects = stale_rects(c);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].left, 16.0f);
    EXPECT_EQ(rects[0].top, 0.0f);
    EXPECT_EQ(rects[0].right, 48.0f);
    EXPECT_EQ(rects[0].bottom, 48.0f);
    EXPECT_EQ(rects[1].left, 0.0f);
    EXPECT_EQ(rects[1].top, 48.0f);
    EXPECT_EQ(rects[1].right, 16.0f);
    EXPECT_EQ(rects[1].bottom, 64.0f);
}

}  // namespace
}  // namespace nivora
