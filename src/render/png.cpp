#include "render/png.h"

#include <cstdio>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace nivora {

// Encodes premultiplied BGRA8 pixels as PNG bytes. The buffer is checked, and each pixel is
// un-premultiplied and reordered into a tightly packed RGBA copy. stb_image_write then streams the
// encoded file into a vector through the sink callback. write_png_file encodes first, and opens
// the file only once that has succeeded.
Result<std::vector<std::uint8_t>> encode_png(const PixelBuffer& pixels) {
    if (pixels.format != PixelFormat::Bgra8) return fail("encode_png: needs BGRA8 pixels");
    const std::uint32_t w = pixels.size.width, h = pixels.size.height;
    // The last row need only hold w × 4 bytes, not a whole pitch. For w = 10, h = 3 and pitch 48,
    // 48 × 2 + 40 = 136 bytes are enough.
    if (w == 0 || h == 0 || pixels.pitch < w * 4 ||
        pixels.bytes.size() < static_cast<std::size_t>(pixels.pitch) * (h - 1) + w * 4)
        return fail("encode_png: malformed pixel buffer");
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* s = pixels.bytes.data() + static_cast<std::size_t>(y) * pixels.pitch;
        std::uint8_t* d = rgba.data() + static_cast<std::size_t>(y) * w * 4;
        for (std::uint32_t x = 0; x < w; ++x, s += 4, d += 4) {
            const unsigned a = s[3];
            auto un = [a](unsigned c) {
                if (a == 0) return std::uint8_t{0};
                // This rounds to nearest and clamps. A channel above its alpha, say c = 200 with a
                // = 100, would give 510 and is cut to 255. A fully transparent pixel becomes all
                // zero.
                const unsigned v = (c * 255u + a / 2u) / a;
                return static_cast<std::uint8_t>(v > 255u ? 255u : v);
            };
            d[0] = un(s[2]);
            d[1] = un(s[1]);
            d[2] = un(s[0]);
            d[3] = static_cast<std::uint8_t>(a);
        }
    }
    std::vector<std::uint8_t> out;
    auto sink = [](void* ctx, void* data, int size) {
        auto* v = static_cast<std::vector<std::uint8_t>*>(ctx);
        const auto* p = static_cast<const std::uint8_t*>(data);
        v->insert(v->end(), p, p + size);
    };
    if (!stbi_write_png_to_func(sink, &out, static_cast<int>(w), static_cast<int>(h), 4,
                                rgba.data(), static_cast<int>(w * 4)))
        return fail("encode_png: encoder failed");
    return out;
}

Result<void> write_png_file(const std::string& path, const PixelBuffer& pixels) {
    auto png = encode_png(pixels);
    if (!png) return std::unexpected(png.error());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return fail("cannot open " + path);
    const bool ok = std::fwrite(png->data(), 1, png->size(), f) == png->size();
    const bool closed = std::fclose(f) == 0;
    if (!ok || !closed) return fail("cannot write " + path);
    return {};
}

}  // namespace nivora
