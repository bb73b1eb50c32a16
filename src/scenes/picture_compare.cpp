/*
 * Compares two BGRA8 pictures pixel by pixel. A pixel's difference is the largest absolute
 * difference among its four channel bytes. compare_pictures sums those differences into a
 * PictureDifference, within_tolerance judges that summary against a SceneTolerance, and
 * difference_picture paints the same per-pixel differences as a picture. Both pixel walks first
 * check the pair with comparable, so row pointers built from each buffer's own pitch stay inside
 * its bytes.
 */
#include "scenes/picture_compare.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace nivora {
namespace {

// Each of the four bytes is compared in int, so the difference is 0..255. For example, channels
// (10, 200, 30, 255) against (12, 190, 30, 255) give 10.
std::uint8_t pixel_difference(const std::uint8_t* p, const std::uint8_t* q) {
    int d = 0;
    for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(static_cast<int>(p[c]) - q[c]));
    return static_cast<std::uint8_t>(d);
}

// Requires the same size and Bgra8 format on both sides, rows at least four bytes per pixel wide,
// and enough bytes for pitch times height. The two pitches may differ.
bool comparable(const PixelBuffer& a, const PixelBuffer& b) {
    return a.size.width == b.size.width && a.size.height == b.size.height &&
           a.format == PixelFormat::Bgra8 && b.format == PixelFormat::Bgra8 &&
           a.bytes.size() >= static_cast<std::size_t>(a.pitch) * a.size.height &&
           b.bytes.size() >= static_cast<std::size_t>(b.pitch) * b.size.height &&
           a.pitch >= a.size.width * 4 && b.pitch >= b.size.width * 4;
}

}  // namespace

PictureDifference compare_pictures(const PixelBuffer& a, const PixelBuffer& b, std::uint8_t level) {
    PictureDifference d;
    // Pictures that cannot be compared report only same_size false, with every count left at zero.
    if (!comparable(a, b)) {
        d.same_size = false;
        return d;
    }
    const std::uint32_t w = a.size.width, h = a.size.height;
    d.pixels = static_cast<std::uint64_t>(w) * h;
    std::uint64_t sum = 0;
    // The box starts inverted, so the first pixel beyond the level sets all four edges. Right and
    // bottom are exclusive: pixels beyond at (3, 5) and (7, 2) give (3, 2)-(8, 6).
    RectU box{w, h, 0, 0};
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* p = a.bytes.data() + static_cast<std::size_t>(y) * a.pitch;
        const std::uint8_t* q = b.bytes.data() + static_cast<std::size_t>(y) * b.pitch;
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint8_t diff = pixel_difference(p + x * 4, q + x * 4);
            sum += diff;
            // The comparison is strict, so the first pixel in row-major order keeps the largest.
            // When all pixels agree, largest_x and largest_y stay 0.
            if (diff > d.largest) {
                d.largest = diff;
                d.largest_x = x;
                d.largest_y = y;
            }
            // Only differences strictly above level count, so a level of 255 never counts any
            // pixel.
            if (diff > level) {
                ++d.beyond;
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
        }
    }
    // Zero pixels (a zero width or height) give a mean of 0 instead of a division by zero.
    d.mean = d.pixels ? static_cast<double>(sum) / static_cast<double>(d.pixels) : 0.0;
    // With nothing beyond, a default RectU is reported instead of the inverted start.
    d.beyond_box = d.beyond ? box : RectU{};
    return d;
}

bool within_tolerance(const PictureDifference& d, const SceneTolerance& t) {
    // Pictures that could not be compared never pass.
    if (!d.same_size) return false;
    // The share is a count of pixels, rounded down: a share too small for one whole
    // pixel allows none. Worked in single precision, as the share is given, so that a
    // share of 1 % of 400 pixels allows 4 and not 3.99999991.
    const auto allowed =
        static_cast<std::uint64_t>(std::floor(t.share * static_cast<float>(d.pixels)));
    return d.beyond <= allowed;
}

PixelBuffer difference_picture(const PixelBuffer& a, const PixelBuffer& b, std::uint8_t level) {
    PixelBuffer out;
    if (!comparable(a, b)) return out;
    out.size = a.size;
    out.format = PixelFormat::Bgra8;
    // The output is tightly packed whatever the inputs' pitches.
    out.pitch = a.size.width * 4;
    out.bytes.assign(static_cast<std::size_t>(out.pitch) * a.size.height, 0);
    for (std::uint32_t y = 0; y < a.size.height; ++y) {
        const std::uint8_t* p = a.bytes.data() + static_cast<std::size_t>(y) * a.pitch;
        const std::uint8_t* q = b.bytes.data() + static_cast<std::size_t>(y) * b.pitch;
        std::uint8_t* o = out.bytes.data() + static_cast<std::size_t>(y) * out.pitch;
        for (std::uint32_t x = 0; x < a.size.width; ++x, o += 4) {
            const std::uint8_t diff = pixel_difference(p + x * 4, q + x * 4);
            // The difference is scaled by eight and capped: a difference of 20 gives 160, and 40
            // gives 320, capped at 255.
            const auto grey = static_cast<std::uint8_t>(std::min(diff * 8, 255));
            o[0] = o[1] = grey;
            // Bytes are B, G, R, so a pixel beyond the level becomes pure red (0, 0, 255) and any
            // other pixel an opaque grey.
            o[2] = diff > level ? 255 : grey;
            if (diff > level) o[0] = o[1] = 0;
            o[3] = 255;
        }
    }
    return out;
}

}  // namespace nivora
