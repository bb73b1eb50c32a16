// The fast paths of a blur drawn at whole pixels: an 8-bit source spread onto the coarse
// grid with whole-number sums, and rows blended straight into an 8-bit target, against
// the same blur of a float source drawn into a float target.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/rng.h"
#include "render/software/bitmap.h"
#include "render/software/software_canvas.h"

namespace nivora {
namespace {

constexpr std::uint32_t kW = 150, kH = 110;

// Sparse coloured specks, premultiplied, as bytes and as the floats they stand for.
struct Source {
    std::vector<std::uint8_t> bgra;
    std::vector<float> rgba;
};

Source specks() {
    Source s;
    s.bgra.assign(kW * kH * 4, 0);
    s.rgba.assign(kW * kH * 4, 0.0f);
    XorShift64 rng(31);
    for (std::size_t i = 0; i < kW * kH; ++i) {
        if (rng.unit() >= 0.08f) continue;
        const auto a = static_cast<std::uint8_t>(60 + rng.unit() * 195);
        const std::uint8_t c[3] = {static_cast<std::uint8_t>(rng.unit() * a),
                                   static_cast<std::uint8_t>(rng.unit() * a),
                                   static_cast<std::uint8_t>(rng.unit() * a)};  // B, G, R
        for (int k = 0; k < 3; ++k) s.bgra[i * 4 + k] = c[k];
        s.bgra[i * 4 + 3] = a;
        s.rgba[i * 4 + 0] = c[2] / 255.0f;
        s.rgba[i * 4 + 1] = c[1] / 255.0f;
        s.rgba[i * 4 + 2] = c[0] / 255.0f;
        s.rgba[i * 4 + 3] = a / 255.0f;
    }
    return s;
}

// Draws the blur of `source` over a half-transparent backdrop into a target of `format`,
// through a clip that cuts the image, and returns the target.
std::unique_ptr<Bitmap> draw(Canvas& c, const Bitmap& source, PixelFormat format, float sigma,
                             CompositeMode mode) {
    auto target = *c.create_bitmap({kW, kH}, format, {.target = true});
    EXPECT_TRUE(c.set_target(target.get()));
    auto blur = *c.create_effect(GaussianBlurEffect{sigma});
    blur->set_input(0, &source);
    c.begin_draw();
    c.clear({0.2f, 0.4f, 0.6f, 0.5f});
    c.push_axis_aligned_clip({17, 9, 131, 97}, AntialiasMode::Aliased);
    c.draw_image(*blur, {2, -3}, Interpolation::Linear, mode);
    c.pop_axis_aligned_clip();
    EXPECT_TRUE(c.end_draw());
    return target;
}

TEST(BlurFastPaths, ByteSourceAndByteTargetMatchTheFloatPath) {
    const Source s = specks();
    auto canvas = create_software_canvas({1, 1});
    auto bytes = *canvas->create_bitmap({kW, kH}, PixelFormat::Bgra8, {}, s.bgra.data(), kW * 4);
    auto floats = *canvas->create_bitmap({kW, kH}, PixelFormat::Float, {}, s.rgba.data(), kW * 16);
    // 3 takes the full grid, 8 a grid of 2, 20 a grid of 4, 50 a grid of 8.
    for (float sigma : {3.0f, 8.0f, 20.0f, 50.0f}) {
        for (CompositeMode mode : {CompositeMode::SourceOver, CompositeMode::Plus}) {
            auto reference = draw(*canvas, *floats, PixelFormat::Float, sigma, mode);
            auto from_bytes = draw(*canvas, *bytes, PixelFormat::Float, sigma, mode);
            auto into_bytes = draw(*canvas, *bytes, PixelFormat::Bgra8, sigma, mode);
            auto* ref = dynamic_cast<software::SoftwareBitmap*>(reference.get());
            auto* fb = dynamic_cast<software::SoftwareBitmap*>(from_bytes.get());
            const PixelBuffer ib = *into_bytes->read_back();
            // The 8-bit target holds the backdrop in bytes before the blur is blended on,
            // so it may differ from the float one by a rounding step, and no more.
            for (std::uint32_t y = 0; y < kH; ++y) {
                for (std::uint32_t x = 0; x < kW; ++x) {
                    const float* r = ref->row_floats(static_cast<std::int32_t>(y)) + x * 4;
                    const float* b = fb->row_floats(static_cast<std::int32_t>(y)) + x * 4;
                    const std::uint8_t* p = ib.bytes.data() + y * ib.pitch + x * 4;
                    for (int c = 0; c < 4; ++c) {
                        ASSERT_NEAR(b[c], r[c], 2e-6f)
                            << "sigma " << sigma << " at " << x << "," << y << " channel " << c;
                        const float expect = std::fmin(std::fmax(r[c], 0.0f), 1.0f) * 255.0f;
                        const int byte_channel = c == 3 ? 3 : 2 - c;
                        ASSERT_NEAR(static_cast<float>(p[byte_channel]), expect, 1.01f)
                            << "sigma " << sigma << " at " << x << "," << y << " channel " << c;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace nivora
