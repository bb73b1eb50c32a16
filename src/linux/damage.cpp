#include "linux/damage.h"

#include <algorithm>
#include <cstring>

namespace nivora {
namespace {

constexpr std::uint32_t kChunk = 16;

}  // namespace

std::vector<RectI> changed_rects(std::span<const std::uint8_t> before,
                                 std::span<const std::uint8_t> after, std::uint32_t width,
                                 std::uint32_t height, std::uint32_t pitch, std::uint32_t band_rows,
                                 std::uint32_t join_gap) {
    std::vector<RectI> rects;
    if (width == 0 || height == 0) return rects;
    const std::uint64_t row_bytes = std::uint64_t{width} * 4;
    const std::uint64_t need = std::uint64_t{pitch} * (height - 1) + row_bytes;
    if (pitch < row_bytes || before.size() < need || after.size() < need) {
        rects.push_back(
            RectI{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)});
        return rects;
    }
    const std::uint32_t band = std::max<std::uint32_t>(band_rows, 1);
    std::vector<std::uint8_t> column(width);
    std::vector<std::size_t> above, here;  // the rectangles reaching the band above, this one
    for (std::uint32_t y0 = 0; y0 < height; y0 += band) {
        const std::uint32_t y1 = std::min(height, y0 + band);
        std::fill(column.begin(), column.end(), std::uint8_t{0});
        std::uint32_t top = y1, bottom = y0;
        for (std::uint32_t y = y0; y < y1; ++y) {
            const std::uint8_t* a = before.data() + std::uint64_t{pitch} * y;
            const std::uint8_t* b = after.data() + std::uint64_t{pitch} * y;
            if (std::memcmp(a, b, row_bytes) == 0) continue;
            // Sixteen pixels at a time; only a chunk that differs is looked at closely.
            for (std::uint32_t x0 = 0; x0 < width; x0 += kChunk) {
                const std::uint32_t x1 = std::min(width, x0 + kChunk);
                if (std::memcmp(a + x0 * 4, b + x0 * 4, (x1 - x0) * 4) == 0) continue;
                for (std::uint32_t x = x0; x < x1; ++x)
                    if (std::memcmp(a + x * 4, b + x * 4, 4) != 0) column[x] = 1;
            }
            top = std::min(top, y);
            bottom = y + 1;
        }
        here.clear();
        if (bottom <= top) {
            above.clear();
            continue;
        }
        // Runs of changed columns; runs closer than `join_gap` become one.
        std::uint32_t x = 0;
        while (x < width) {
            while (x < width && column[x] == 0) ++x;
            if (x == width) break;
            const std::uint32_t left = x;
            std::uint32_t right = x;
            while (x < width) {
                if (column[x] != 0) {
                    right = ++x;
                    continue;
                }
                std::uint32_t gap_end = x;
                while (gap_end < width && column[gap_end] == 0) ++gap_end;
                if (gap_end == width || gap_end - x >= join_gap) break;
                x = gap_end;
            }
            x = std::max(x, right);
            const RectI r{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                          static_cast<std::int32_t>(right), static_cast<std::int32_t>(bottom)};
            // A rectangle of the band above with the same columns, touching: extended.
            bool joined = false;
            for (const std::size_t i : above) {
                RectI& over = rects[i];
                if (over.left == r.left && over.right == r.right && over.bottom == r.top) {
                    over.bottom = r.bottom;
                    here.push_back(i);
                    joined = true;
                    break;
                }
            }
            if (!joined) {
                here.push_back(rects.size());
                rects.push_back(r);
            }
        }
        std::swap(above, here);
    }
    return rects;
}

}  // namespace nivora
