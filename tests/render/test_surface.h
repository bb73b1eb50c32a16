#pragma once
// A software canvas drawing into a target bitmap of a chosen format, with its pixels
// read back as premultiplied RGBA floats.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "base/rng.h"
#include "render/software/bitmap.h"
#include "render/software/software_canvas.h"

namespace nivora::testing {

using Rgba = std::array<float, 4>;

struct Surface {
    std::unique_ptr<Canvas> canvas;
    std::unique_ptr<Bitmap> bitmap;
    software::SoftwareBitmap* target = nullptr;
    SizeU size;

    Surface(SizeU s, PixelFormat format) : canvas(create_software_canvas({1, 1})), size(s) {
        bitmap = *canvas->create_bitmap(s, format, {.target = true});
        target = dynamic_cast<software::SoftwareBitmap*>(bitmap.get());
        (void)canvas->set_target(bitmap.get());
    }

    // Premultiplied RGBA of pixel (x, y).
    Rgba at(int x, int y) const {
        if (target->format() == PixelFormat::Float) {
            const float* f = target->row_floats(y) + x * 4;
            return {f[0], f[1], f[2], f[3]};
        }
        if (target->format() == PixelFormat::A8) return {0, 0, 0, target->row_bytes(y)[x] / 255.0f};
        const std::uint8_t* b = target->row_bytes(y) + x * 4;
        return {b[2] / 255.0f, b[1] / 255.0f, b[0] / 255.0f, b[3] / 255.0f};
    }
    float alpha(int x, int y) const { return at(x, y)[3]; }
};

// Random premultiplied BGRA pixels of a w × h image, a quarter transparent and a
// quarter opaque: backdrops on which a fast path must blend as the plain one does.
inline std::vector<std::uint8_t> random_premultiplied(std::uint32_t w, std::uint32_t h,
                                                      std::uint64_t seed) {
    XorShift64 rng(seed);
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        const std::uint32_t pick = rng.next() % 4;
        const auto a = static_cast<std::uint8_t>(pick == 0   ? 0
                                                 : pick == 1 ? 255
                                                             : rng.next() & 0xFF);
        for (int c = 0; c < 3; ++c) px[i + c] = static_cast<std::uint8_t>(rng.next() % (a + 1u));
        px[i + 3] = a;
    }
    return px;
}

// BGRA bytes as the premultiplied RGBA floats they stand for.
inline std::vector<float> floats_of_bytes(const std::vector<std::uint8_t>& bytes) {
    std::vector<float> f(bytes.size());
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
        f[i] = bytes[i + 2] / 255.0f;
        f[i + 1] = bytes[i + 1] / 255.0f;
        f[i + 2] = bytes[i] / 255.0f;
        f[i + 3] = bytes[i + 3] / 255.0f;
    }
    return f;
}

// The colour matrix that turns an arrival image's red into alpha, colour 0.
inline ColorMatrixEffect red_to_alpha() {
    ColorMatrixEffect m;
    for (auto& row : m.m)
        for (float& v : row) v = 0.0f;
    m.m[0][3] = 1.0f;
    return m;
}

// The Gaussian blur of BGRA bytes of `size`, given to the canvas as a bitmap of
// `source_format` (the bytes as premultiplied floats for Float), drawn onto a
// transparent float target.
inline Surface blurred_bytes(const std::vector<std::uint8_t>& bytes, SizeU size,
                             PixelFormat source_format, float sigma,
                             BlurOptimization optimization) {
    Surface s(size, PixelFormat::Float);
    std::unique_ptr<Bitmap> src;
    if (source_format == PixelFormat::Bgra8) {
        src = *s.canvas->create_bitmap(size, PixelFormat::Bgra8, {}, bytes.data(), size.width * 4);
    } else {
        const std::vector<float> f = floats_of_bytes(bytes);
        src = *s.canvas->create_bitmap(size, PixelFormat::Float, {}, f.data(), size.width * 16);
    }
    auto blur = *s.canvas->create_effect(GaussianBlurEffect{sigma, optimization});
    blur->set_input(0, src.get());
    s.canvas->begin_draw();
    s.canvas->clear({0, 0, 0, 0});
    s.canvas->draw_image(*blur, {0, 0}, Interpolation::Linear, CompositeMode::SourceOver);
    EXPECT_TRUE(s.canvas->end_draw().has_value());
    return s;
}

}  // namespace nivora::testing
