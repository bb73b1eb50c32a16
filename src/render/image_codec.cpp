#include "render/image_codec.h"

#include <cstring>
#include <limits>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace nivora {

Result<DecodedImage> decode_image(std::span<const std::uint8_t> bytes, bool grey) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return fail("decode_image: no data");
    int w = 0, h = 0, n = 0;
    const int want = grey ? 1 : 4;
    stbi_uc* px =
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, want);
    if (!px) return fail(std::string("decode_image: ") + stbi_failure_reason());
    DecodedImage out;
    out.size = SizeU{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
    out.channels = static_cast<std::uint32_t>(want);
    out.pixels.assign(px, px + static_cast<std::size_t>(w) * h * want);
    stbi_image_free(px);
    return out;
}

PixelBuffer to_premultiplied_bgra(const DecodedImage& img) {
    PixelBuffer out;
    out.size = img.size;
    out.format = PixelFormat::Bgra8;
    out.pitch = img.size.width * 4;
    const std::size_t n = static_cast<std::size_t>(img.size.width) * img.size.height;
    out.bytes.resize(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t r, g, b, a;
        if (img.channels == 1) {
            r = g = b = img.pixels[i];
            a = 255;
        } else {
            r = img.pixels[i * 4];
            g = img.pixels[i * 4 + 1];
            b = img.pixels[i * 4 + 2];
            a = img.pixels[i * 4 + 3];
        }
        auto pm = [a](unsigned c) { return static_cast<std::uint8_t>((c * a + 127u) / 255u); };
        out.bytes[i * 4] = pm(b);
        out.bytes[i * 4 + 1] = pm(g);
        out.bytes[i * 4 + 2] = pm(r);
        out.bytes[i * 4 + 3] = a;
    }
    return out;
}

}  // namespace nivora
