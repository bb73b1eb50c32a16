/*
 * Builds the 1-bit masks that cut an X window to a shape, one from an image's alpha and one from a
 * rounded rectangle. Both size each row with mask_row_bytes, start from a zeroed buffer so padding
 * bits stay clear, and place a pixel's bit by the same lsb_first rule.
 */
#include "linux/shape_mask.h"

#include <algorithm>
#include <cmath>

namespace nivora {

// Rounds the width up to whole pad units, then converts bits to bytes. For example, width 10 with
// pad 32 gives (10+31)/32*32/8 = 4 bytes, and with pad 8 it gives 2.
std::uint32_t mask_row_bytes(std::uint32_t width, const BitmapLayout& layout) {
    // A pad of 0 is taken as 8 so the division below never divides by zero.
    const std::uint32_t pad = layout.scanline_pad == 0 ? 8 : layout.scanline_pad;
    return (width + pad - 1) / pad * pad / 8;
}

std::vector<std::uint8_t> alpha_mask(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                     std::uint32_t height, std::uint32_t pitch, const RectI& rect,
                                     std::uint8_t threshold, const BitmapLayout& layout) {
    // Rejects a negative, empty or out-of-image rectangle. It also rejects a pitch shorter than a
    // 4-byte row, and pixels too short for pitch*height. The products are taken in 64 bits so they
    // cannot wrap.
    if (rect.left < 0 || rect.top < 0 || rect.right <= rect.left || rect.bottom <= rect.top ||
        static_cast<std::uint32_t>(rect.bottom) > height ||
        static_cast<std::uint32_t>(rect.right) > width || std::uint64_t{width} * 4 > pitch ||
        std::uint64_t{pitch} * height > pixels.size())
        return {};
    const auto columns = static_cast<std::uint32_t>(rect.width());
    const std::uint32_t row_bytes = mask_row_bytes(columns, layout);
    std::vector<std::uint8_t> mask(std::size_t{row_bytes} * static_cast<std::size_t>(rect.height()),
                                   0);
    for (std::int32_t y = rect.top; y < rect.bottom; ++y) {
        // Row y starts at pitch*y, and the rectangle's left edge lies 4 bytes per pixel further
        // in. Byte 3 of each pixel is its alpha in BGRA order.
        const std::uint8_t* row =
            pixels.data() + std::size_t{pitch} * y + std::size_t{4} * rect.left;
        std::uint8_t* out = mask.data() + std::size_t{row_bytes} * (y - rect.top);
        for (std::uint32_t x = 0; x < columns; ++x) {
            if (row[4 * x + 3] < threshold) continue;
            // With x = 10, the bit goes into byte 1: bit 2 when lsb_first, bit 5 otherwise.
            const std::uint32_t bit = layout.lsb_first ? x % 8 : 7 - x % 8;
            out[x / 8] |= static_cast<std::uint8_t>(1u << bit);
        }
    }
    return mask;
}

}  // namespace nivora

namespace nivora {

std::vector<std::uint8_t> rounded_rect_mask(std::uint32_t width, std::uint32_t height, float radius,
                                            const BitmapLayout& layout) {
    if (width == 0 || height == 0) return {};
    // A NaN or infinite radius counts as 0. Capping r at half the shorter side keeps r <= height -
    // r, so std::clamp below always gets ordered bounds.
    const double r = std::clamp<double>(std::isfinite(radius) ? radius : 0.0, 0.0,
                                        std::min(width, height) / 2.0);
    const std::uint32_t row_bytes = mask_row_bytes(width, layout);
    std::vector<std::uint8_t> mask(std::size_t{row_bytes} * height, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        // The distance to the nearest point of the rectangle shrunk by the radius.
        const double py = y + 0.5;
        // dy is 0 for rows in the straight middle band. For height 10 and r 3, row 0 has py 0.5
        // and dy = 0.5 - 3 = -2.5.
        const double dy = py - std::clamp(py, r, height - r);
        std::uint8_t* out = mask.data() + std::size_t{row_bytes} * y;
        for (std::uint32_t x = 0; x < width; ++x) {
            const double px = x + 0.5;
            const double dx = px - std::clamp(px, r, width - r);
            // A corner pixel is left clear when its centre lies outside the circle of radius r.
            // With r 3, pixel (0,0) has dx = dy = -2.5, and 12.5 > 9 leaves it clear. With r 0, dx
            // and dy are 0 everywhere, so every bit is set.
            if (dx * dx + dy * dy > r * r) continue;
            const std::uint32_t bit = layout.lsb_first ? x % 8 : 7 - x % 8;
            out[x / 8] |= static_cast<std::uint8_t>(1u << bit);
        }
    }
    return mask;
}

}  // namespace nivora
