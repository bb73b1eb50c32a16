// Source pixels too faint to change a byte (the far tail of a glow) are skipped when rows
// are blended into an 8-bit target. Skipped or not, every byte must come out as the
// blend's rounding makes it: unchanged under over and add, zero under copy; a source a
// little brighter must still move the darkest bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "test_surface.h"

namespace nivora {
namespace {

using testing::Surface;

// Every byte value once, then a few more so that rows end in shorter steps (the wide
// loop takes eight pixels a step, then four, then one). Pixels 0 and 256 hold 0, pixels
// 1 and 257 hold 41.
constexpr std::uint32_t kWidth = 256 + 4 + 3, kHeight = 1;

std::uint8_t level(std::uint32_t x) {
    return static_cast<std::uint8_t>(x * 41 % 256);
}

// The target after drawing a float image whose every pixel is `px` (premultiplied RGBA)
// over a target whose pixel x holds level(x) in every channel.
Surface blended(std::array<float, 4> px, CompositeMode mode) {
    Surface s({kWidth, kHeight}, PixelFormat::Bgra8);
    std::vector<std::uint8_t> bytes(kWidth * 4);
    for (std::uint32_t x = 0; x < kWidth; ++x)
        for (int c = 0; c < 4; ++c) bytes[x * 4 + c] = level(x);
    EXPECT_TRUE(s.bitmap->copy_from_memory(bytes.data(), kWidth * 4));
    std::vector<float> source(kWidth * 4);
    for (std::uint32_t x = 0; x < kWidth; ++x)
        for (int c = 0; c < 4; ++c) source[x * 4 + c] = px[c];
    auto image = *s.canvas->create_bitmap({kWidth, kHeight}, PixelFormat::Float, {}, source.data(),
                                          kWidth * 16);
    s.canvas->begin_draw();
    s.canvas->draw_image(*image, {0, 0}, Interpolation::Nearest, mode);
    EXPECT_TRUE(s.canvas->end_draw().has_value());
    return s;
}

TEST(FaintBlend, TooFaintToChangeAByteChangesNone) {
    const float faint = 0.49f / 255.0f;
    const std::array<float, 4> sources[] = {
        {faint, faint, faint, faint},  // as bright as skipped pixels get
        {0.0f, 0.0f, 0.0f, faint},     // alpha alone
        {0.0f, faint, 0.0f, faint},
    };
    for (const auto& px : sources) {
        for (CompositeMode mode : {CompositeMode::SourceOver, CompositeMode::Plus}) {
            const Surface s = blended(px, mode);
            for (std::uint32_t x = 0; x < kWidth; ++x)
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(s.target->row_bytes(0)[x * 4 + c], level(x))
                        << "pixel " << x << " channel " << c << " mode " << static_cast<int>(mode);
        }
        const Surface copied = blended(px, CompositeMode::Copy);
        for (std::uint32_t x = 0; x < kWidth * 4; ++x)
            ASSERT_EQ(copied.target->row_bytes(0)[x], 0) << x;
    }
}

TEST(FaintBlend, ALittleBrighterStillCounts) {
    // 0.7 of a step on a black pixel rounds up to one step: over, add and copy alike.
    const float s = 0.7f / 255.0f;
    for (CompositeMode mode :
         {CompositeMode::SourceOver, CompositeMode::Plus, CompositeMode::Copy}) {
        const Surface out = blended({s, s, s, s}, mode);
        for (std::uint32_t x : {0u, 256u}) {  // level 0, in the wide and the narrow loops
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(out.target->row_bytes(0)[x * 4 + c], 1)
                    << "pixel " << x << " mode " << static_cast<int>(mode);
        }
        // A mid-level byte under over: 255·s + d·(1 − s) = d + 0.7 − 0.7·d/255 rounds to
        // d + 1 while that exceeds d + ½.
        if (mode == CompositeMode::SourceOver) {
            for (std::uint32_t x : {1u, 257u}) EXPECT_EQ(out.target->row_bytes(0)[x * 4], 42) << x;
        }
    }
    // Nor is a value below zero faint, however small: a negative alpha keeps more than all
    // of the target, 41 · 1.1 = 45.1.
    const Surface negative = blended({0.0f, 0.0f, 0.0f, -0.1f}, CompositeMode::SourceOver);
    for (std::uint32_t x : {1u, 257u}) EXPECT_EQ(negative.target->row_bytes(0)[x * 4], 45) << x;
}

}  // namespace
}  // namespace nivora
