// An 8-bit bitmap drawn over an 8-bit target at a whole-pixel offset blends only its
// runs of pixels with content, and copies them where the target holds nothing; every
// byte must be what blending each pixel gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "test_surface.h"

namespace nivora {
namespace {

using testing::Surface;

constexpr std::uint32_t kWidth = 53, kHeight = 19;

std::vector<std::uint8_t> noise(std::uint32_t seed, int empty_share_of_16) {
    std::vector<std::uint8_t> px(kWidth * kHeight * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        seed = seed * 1664525u + 1013904223u;
        if (static_cast<int>(seed >> 28) < empty_share_of_16) {
            px[i] = px[i + 1] = px[i + 2] = px[i + 3] = 0;
            continue;
        }
        const std::uint8_t a = static_cast<std::uint8_t>(seed >> 8);
        for (int c = 0; c < 3; ++c)
            px[i + c] = static_cast<std::uint8_t>((seed >> (c * 7)) % (a + 1u));
        px[i + 3] = a;
    }
    return px;
}

TEST(SparseBitmapBlend, EveryByteIsWhatThePixelByPixelBlendGives) {
    const std::vector<std::uint8_t> under = noise(7, 2);
    for (CompositeMode mode : {CompositeMode::SourceOver, CompositeMode::Plus}) {
        for (int empty : {0, 11, 15})
            for (bool cleared : {false, true}) {
                const std::vector<std::uint8_t> over = noise(31 + empty, empty);
                Surface runs({kWidth, kHeight}, PixelFormat::Bgra8),
                    each({kWidth, kHeight}, PixelFormat::Bgra8);
                for (Surface* s : {&runs, &each}) {
                    ASSERT_TRUE(s->bitmap->copy_from_memory(under.data(), kWidth * 4));
                    auto src = *s->canvas->create_bitmap({kWidth, kHeight}, PixelFormat::Bgra8, {},
                                                         over.data(), kWidth * 4);
                    s->canvas->begin_draw();
                    if (cleared) {
                        // Blocks of the target that hold nothing, a fraction of a block on
                        // either side cleared as well.
                        s->canvas->push_axis_aligned_clip(RectF{13, 0, 50, kHeight},
                                                          AntialiasMode::Aliased);
                        s->canvas->clear(Color{0, 0, 0, 0});
                        s->canvas->pop_axis_aligned_clip();
                    }
                    // A clip with fractional edges takes the pixel-by-pixel painter; inside
                    // its edge pixels the coverage is whole, so the bytes must agree.
                    const RectF clip = s == &runs
                                           ? RectF{0, 0, kWidth, kHeight}
                                           : RectF{0.5f, 0.5f, kWidth - 0.5f, kHeight - 0.5f};
                    s->canvas->push_axis_aligned_clip(clip, AntialiasMode::PerPrimitive);
                    s->canvas->draw_image(*src, PointF{3, 2}, Interpolation::Linear, mode);
                    s->canvas->pop_axis_aligned_clip();
                    ASSERT_TRUE(s->canvas->end_draw().has_value());
                }
                for (std::uint32_t y = 1; y + 1 < kHeight; ++y)
                    for (std::uint32_t x = 1; x + 1 < kWidth; ++x)
                        for (int c = 0; c < 4; ++c)
                            ASSERT_EQ(runs.target->row_bytes(y)[x * 4 + c],
                                      each.target->row_bytes(y)[x * 4 + c])
                                << x << "," << y << " channel " << c << " empty " << empty
                                << (cleared ? " over a partly cleared target" : "");
                // Left of and above the bitmap the target is untouched.
                EXPECT_EQ(runs.target->row_bytes(1)[2 * 4 + 3], under[(1 * kWidth + 2) * 4 + 3]);
            }
    }
}

}  // namespace
}  // namespace nivora
