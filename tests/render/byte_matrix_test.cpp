// A colour matrix copied between 8-bit bitmaps goes by table; its bytes must be exactly
// those of the float evaluation.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "render/software/byte_matrix.h"
#include "test_surface.h"

namespace nivora {
namespace {

using testing::Surface;

constexpr std::uint32_t kWidth = 61, kHeight = 23;

// Every alpha with many colour levels, valid premultiplied or not (colour above alpha
// must give what the float path gives too), and a share of transparent pixels.
std::vector<std::uint8_t> source_bytes() {
    std::vector<std::uint8_t> px(kWidth * kHeight * 4);
    std::uint32_t seed = 99;
    for (std::size_t i = 0; i < px.size(); i += 4) {
        seed = seed * 1664525u + 1013904223u;
        if ((seed >> 28) < 4) {
            px[i] = px[i + 1] = px[i + 2] = px[i + 3] = 0;
            continue;
        }
        const std::uint8_t a = static_cast<std::uint8_t>(seed >> 8);
        const bool valid = (seed >> 27) & 1;
        for (int c = 0; c < 3; ++c) {
            const std::uint8_t v = static_cast<std::uint8_t>(seed >> (c * 7));
            px[i + c] = valid && a ? static_cast<std::uint8_t>(v % (a + 1u)) : v;
        }
        px[i + 3] = a;
    }
    return px;
}

ColorMatrixEffect decay(float k, float offset, bool clamp) {
    ColorMatrixEffect e = ColorMatrixEffect::scale(k, k, k, k);
    for (float& o : e.m[4]) o = offset;
    e.clamp_output = clamp;
    return e;
}

TEST(ByteMatrix, CopiesExactlyWhatTheFloatEvaluationGives) {
    ColorMatrixEffect tint = ColorMatrixEffect::scale(0.3f, 0.8f, 1.4f, 0.6f);
    tint.m[4][1] = 0.05f;
    // Red feeding green: no tables for that, the float path draws it.
    ColorMatrixEffect mix = decay(0.9f, 0.0f, true);
    mix.m[0][1] = 0.2f;
    const ColorMatrixEffect cases[] = {decay(0.88f, -0.012f, true),
                                       decay(0.8f, -0.012f, true),
                                       decay(1.0f, -0.012f, true),
                                       decay(0.5f, 0.0f, false),
                                       tint,
                                       decay(0.9f, 0.02f, false),
                                       mix};
    const std::vector<std::uint8_t> bytes = source_bytes();
    for (const ColorMatrixEffect& m : cases) {
        // The same drawing into an 8-bit target (by table) and into a float one.
        Surface by_table({kWidth + 8, kHeight + 4}, PixelFormat::Bgra8),
            by_float({kWidth + 8, kHeight + 4}, PixelFormat::Float);
        for (Surface* s : {&by_table, &by_float}) {
            auto src = *s->canvas->create_bitmap({kWidth, kHeight}, PixelFormat::Bgra8, {},
                                                 bytes.data(), kWidth * 4);
            auto effect = *s->canvas->create_effect(m);
            effect->set_input(0, src.get());
            s->canvas->begin_draw();
            // Partly off the source: those pixels read transparent.
            s->canvas->push_axis_aligned_clip(RectF{1, 0, kWidth + 7.0f, kHeight + 3.0f},
                                              AntialiasMode::Aliased);
            s->canvas->draw_image(*effect, PointF{3, 2}, Interpolation::Nearest,
                                  CompositeMode::Copy);
            s->canvas->pop_axis_aligned_clip();
            ASSERT_TRUE(s->canvas->end_draw().has_value());
        }
        for (std::uint32_t y = 0; y < kHeight + 4; ++y)
            for (std::uint32_t x = 0; x < kWidth + 8; ++x) {
                const auto f = by_float.at(x, y);
                const std::uint8_t* got = by_table.target->row_bytes(y) + x * 4;
                const std::uint8_t want[4] = {software::to_byte(f[2]), software::to_byte(f[1]),
                                              software::to_byte(f[0]), software::to_byte(f[3])};
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(got[c], want[c])
                        << "pixel " << x << "," << y << " channel " << c << " matrix " << m.m[0][0];
            }
    }
}

TEST(ByteMatrix, RefusesMatricesThatMixChannels) {
    software::ByteMatrix tables;
    ColorMatrixEffect mix;
    mix.m[0][1] = 0.2f;  // red feeds green
    EXPECT_FALSE(software::prepare_byte_matrix(mix, tables));
    EXPECT_FALSE(software::prepare_byte_matrix(
        ColorMatrixEffect::premultiplied_scale(0.5f, 0.5f, 0.5f, 0.5f), tables));
    EXPECT_TRUE(software::prepare_byte_matrix(decay(0.88f, -0.012f, true), tables));
}

}  // namespace
}  // namespace nivora
