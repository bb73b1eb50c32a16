/*
 * Turns the canvas's premultiplied BGRA buffers into the two tray pictures: straight-alpha ARGB
 * bytes for a status notifier host, and a BGRA image of an XEmbed icon window with the icon
 * composited over its background. Both first check that the buffer reaches the end of the last
 * row, so the final row may be shorter than the pitch.
 */
#include "linux/tray_pixmap.h"

#include <algorithm>

namespace nivora {

std::vector<std::uint8_t> status_notifier_pixels(const PixelBuffer& pixels) {
    const std::size_t width = pixels.size.width, height = pixels.size.height;
    // Only the last row needs just width*4 bytes: with height 2, pitch 64 and width 10, 64 + 40 =
    // 104 bytes are enough.
    if (pixels.format != PixelFormat::Bgra8 || pixels.pitch < width * 4 ||
        (height > 0 && pixels.bytes.size() < pixels.pitch * (height - 1) + width * 4))
        return {};
    std::vector<std::uint8_t> out;
    out.reserve(width * height * 4);
    const auto straight = [](std::uint32_t c, std::uint32_t a) {
        // Rounds the un-premultiplied value to nearest: c = 100 and a = 128 give (25500 + 64) /
        // 128 = 199. The clamp catches a channel larger than its alpha. The call below never
        // passes a = 0.
        return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
    };
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* p = pixels.bytes.data() + y * pixels.pitch;
        for (std::size_t x = 0; x < width; ++x, p += 4) {
            const std::uint32_t a = p[3];
            if (a == 0) {
                out.insert(out.end(), {0, 0, 0, 0});
                continue;
            }
            // Source bytes are B, G, R, A, so they are written as p[3], p[2], p[1], p[0] to get A,
            // R, G, B.
            out.insert(out.end(), {static_cast<std::uint8_t>(a), straight(p[2], a),
                                   straight(p[1], a), straight(p[0], a)});
        }
    }
    return out;
}

}  // namespace nivora

namespace nivora {

std::vector<std::uint8_t> xembed_icon_image(const PixelBuffer& icon, std::uint32_t width,
                                            std::uint32_t height,
                                            std::span<const std::uint8_t> background) {
    const std::size_t iw = icon.size.width, ih = icon.size.height;
    if (icon.format != PixelFormat::Bgra8 || icon.pitch < iw * 4 ||
        (ih > 0 && icon.bytes.size() < icon.pitch * (ih - 1) + iw * 4))
        return {};
    const std::size_t size = std::size_t{width} * height * 4;
    std::vector<std::uint8_t> out(size, 0);
    // A background of any other length leaves the output all zero.
    if (background.size() == size) std::copy(background.begin(), background.end(), out.begin());
    // Centred; an icon larger than the window loses its edges evenly.
    const std::int64_t left = (std::int64_t{width} - static_cast<std::int64_t>(iw)) / 2;
    const std::int64_t top = (std::int64_t{height} - static_cast<std::int64_t>(ih)) / 2;
    for (std::size_t y = 0; y < ih; ++y) {
        const std::int64_t oy = top + static_cast<std::int64_t>(y);
        if (oy < 0 || oy >= height) continue;
        for (std::size_t x = 0; x < iw; ++x) {
            const std::int64_t ox = left + static_cast<std::int64_t>(x);
            if (ox < 0 || ox >= width) continue;
            const std::uint8_t* s = icon.bytes.data() + y * icon.pitch + x * 4;
            std::uint8_t* d = out.data() + (static_cast<std::size_t>(oy) * width + ox) * 4;
            // Premultiplied source-over on all four channels, alpha included: each destination
            // channel is scaled by (255 - source alpha) / 255, rounded, and the source is added.
            // The clamp keeps inconsistent input within a byte.
            const std::uint32_t keep = 255u - s[3];
            for (int i = 0; i < 4; ++i)
                d[i] = static_cast<std::uint8_t>(
                    std::min<std::uint32_t>(255, s[i] + (d[i] * keep + 127) / 255));
        }
    }
    return out;
}

}  // namespace nivora
