#include "linux/tray_pixmap.h"

#include <algorithm>

namespace nivora {

std::vector<std::uint8_t> status_notifier_pixels(const PixelBuffer& pixels) {
    const std::size_t width = pixels.size.width, height = pixels.size.height;
    if (pixels.format != PixelFormat::Bgra8 || pixels.pitch < width * 4 ||
        (height > 0 && pixels.bytes.size() < pixels.pitch * (height - 1) + width * 4))
        return {};
    std::vector<std::uint8_t> out;
    out.reserve(width * height * 4);
    const auto straight = [](std::uint32_t c, std::uint32_t a) {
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
            out.insert(out.end(), {static_cast<std::uint8_t>(a), straight(p[2], a),
                                   straight(p[1], a), straight(p[0], a)});
        }
    }
    return out;
}

}  // namespace nivora
