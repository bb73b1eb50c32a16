// A small blur of a sparse 8-bit bitmap (the glow of a growing front) is drawn with over
// and add only near what the bitmap holds, its rows read block by block from the bytes.
// Every pixel must be what the plain evaluation of the blur, blended by the rule, gives.
#include <gtest/gtest.h>

#include <vector>

#include "render/software/bitmap.h"
#include "render/software/effects.h"
#include "render/software/software_canvas.h"

namespace nivora {
namespace {

TEST(BlurRuns, SparseBitmapGlowMatchesThePlainEvaluation) {
    constexpr std::uint32_t w = 203, h = 97;  // not whole blocks, taller than the tap ring
    std::vector<std::uint8_t> src(static_cast<std::size_t>(w) * h * 4, 0);
    auto put = [&](std::uint32_t x, std::uint32_t y, std::uint8_t v, std::uint8_t a) {
        std::uint8_t* p = &src[(static_cast<std::size_t>(y) * w + x) * 4];
        p[0] = v;
        p[1] = static_cast<std::uint8_t>(v / 2);
        p[2] = static_cast<std::uint8_t>(v / 3);
        p[3] = a;
    };
    // Dots that come and go from row to row in different blocks, one at each edge, and a
    // short run: rows of the ring are reused with other blocks lit.
    for (std::uint32_t y = 0; y < h; y += 7) put((y * 37) % w, y, 200, 220);
    for (std::uint32_t y = 3; y < h; y += 11) put((y * 53 + 90) % w, y, 90, 255);
    put(0, 0, 255, 255);
    put(w - 1, h - 1, 255, 255);
    put(w - 1, 40, 128, 128);
    for (std::uint32_t x = 60; x < 80; ++x) put(x, 50, 180, 200);
    // A column that ends: the rows after it reuse ring rows whose block was lit.
    for (std::uint32_t y = 20; y < 46; ++y) put(150, y, 160, 160);

    auto canvas = create_software_canvas({1, 1});
    auto bitmap = *canvas->create_bitmap({w, h}, PixelFormat::Bgra8, {}, src.data(), w * 4);
    auto blur = *canvas->create_effect(GaussianBlurEffect{1.6f});
    blur->set_input(0, bitmap.get());

    // The reference blurs the same pixels held as floats, which are read row by row.
    constexpr float k = 1.0f / 255.0f;
    std::vector<float> floats(src.size());
    for (std::size_t i = 0; i < src.size(); i += 4) {
        floats[i + 0] = static_cast<float>(src[i + 2]) * k;
        floats[i + 1] = static_cast<float>(src[i + 1]) * k;
        floats[i + 2] = static_cast<float>(src[i + 0]) * k;
        floats[i + 3] = static_cast<float>(src[i + 3]) * k;
    }
    auto as_floats = *canvas->create_bitmap({w, h}, PixelFormat::Float, {}, floats.data(), w * 16);
    auto reference = *canvas->create_effect(GaussianBlurEffect{1.6f});
    reference->set_input(0, as_floats.get());
    software::FloatPlane plain;
    software::evaluate(reference.get(),
                       RectI{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)},
                       plain);
    auto byte = [](float v) {
        v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
        return static_cast<int>(v * 255.0f + 0.5f);
    };
    for (CompositeMode mode : {CompositeMode::Plus, CompositeMode::SourceOver}) {
        SCOPED_TRACE(mode == CompositeMode::Plus ? "add" : "over");
        auto target = *canvas->create_bitmap({w, h}, PixelFormat::Bgra8, {.target = true});
        const std::vector<std::uint8_t> under(static_cast<std::size_t>(w) * h * 4, 40);
        ASSERT_TRUE(target->copy_from_memory(under.data(), w * 4).has_value());
        ASSERT_TRUE(canvas->set_target(target.get()).has_value());
        canvas->begin_draw();
        canvas->draw_image(*blur, {}, Interpolation::Linear, mode);
        ASSERT_TRUE(canvas->end_draw().has_value());
        const auto* t = dynamic_cast<software::SoftwareBitmap*>(target.get());
        int lit = 0;
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                const float* v =
                    plain.at(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
                const std::uint8_t* px = t->row_bytes(static_cast<std::int32_t>(y)) + x * 4;
                const float d = 40.0f * k;
                const float keep = mode == CompositeMode::Plus ? 1.0f : std::max(1.0f - v[3], 0.0f);
                // Target bytes are BGRA, the plane RGBA.
                const int want[4] = {byte(v[2] + d * keep), byte(v[1] + d * keep),
                                     byte(v[0] + d * keep), byte(v[3] + d * keep)};
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(px[c], want[c]) << "x " << x << " y " << y << " channel " << c;
                lit += px[3] != 40;
            }
        }
        EXPECT_GT(lit, 300);  // the glow is there
    }
}

}  // namespace
}  // namespace nivora
