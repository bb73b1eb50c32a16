#pragma once
// Decoding of embedded images (JPEG, PNG) from memory.
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"
#include "render/canvas.h"

namespace nivora {

struct DecodedImage {
    SizeU size;
    std::uint32_t channels = 0;  // 1 (grey) or 4 (RGBA, straight alpha)
    std::vector<std::uint8_t> pixels;
};

// Decodes to 8-bit grey when `grey` is set, otherwise to straight RGBA.
Result<DecodedImage> decode_image(std::span<const std::uint8_t> bytes, bool grey = false);

// Straight RGBA → premultiplied BGRA8 rows (pitch 4·width).
PixelBuffer to_premultiplied_bgra(const DecodedImage& rgba);

// BGRA8 pixels handed over by the system, premultiplied or not: drawing an icon with
// alpha onto a bitmap blends it, which leaves premultiplied colours, while a plain copy
// leaves straight ones. A premultiplied pixel never has a colour channel above its
// alpha, so one such pixel shows straight pixels; only then is every channel
// premultiplied (channel × alpha / 255, truncated). True when it premultiplied.
bool premultiply_unless_premultiplied(std::span<std::uint8_t> bgra);

}  // namespace nivora
