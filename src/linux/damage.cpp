#include "linux/damage.h"

#include <algorithm>
#include <cstring>

namespace nivora {

std::vector<RectI> changed_rects(std::span<const std::uint8_t> before,
                                 std::span<const std::uint8_t> after, std::uint32_t width,
                                 std::uint32_t height, std::uint32_t pitch,
                                 std::uint32_t band_rows) {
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
    for (std::uint32_t y0 = 0; y0 < height; y0 += band) {
        const std::uint32_t y1 = std::min(height, y0 + band);
        std::uint32_t left = width, right = 0, top = y1, bottom = y0;
        for (std::uint32_t y = y0; y < y1; ++y) {
            const std::uint8_t* a = before.data() + std::uint64_t{pitch} * y;
            const std::uint8_t* b = after.data() + std::uint64_t{pitch} * y;
            if (std::memcmp(a, b, row_bytes) == 0) continue;
            std::uint32_t first = 0;
            while (std::memcmp(a + first * 4, b + first * 4, 4) == 0) ++first;
            std::uint32_t last = width - 1;
            while (std::memcmp(a + last * 4, b + last * 4, 4) == 0) --last;
            left = std::min(left, first);
            right = std::max(right, last + 1);
            top = std::min(top, y);
            bottom = y + 1;
        }
        if (right <= left) continue;
        const RectI r{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                      static_cast<std::int32_t>(right), static_cast<std::int32_t>(bottom)};
        if (!rects.empty() && rects.back().left == r.left && rects.back().right == r.right &&
            rects.back().bottom == r.top) {
            rects.back().bottom = r.bottom;
        } else {
            rects.push_back(r);
        }
    }
    return rects;
}

}  // namespace nivora
