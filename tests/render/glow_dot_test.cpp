// The soft dot's pixels, worked out by hand from its curve through (0, 1.0),
// (0.32, 0.90), (0.60, 0.28), (1.0, 0.0) at r = min(distance of the pixel centre from
// the middle ÷ (n ÷ 2), 1), every byte round(v × 255).
#include <gtest/gtest.h>

#include "render/glow_dot.h"

namespace nivora {
namespace {

// One hand-worked pixel of an n × n dot: column i and row j, the byte expected in each of its four
// channels, and the working that the failure message prints beside it.
struct Pixel {
    std::uint32_t n, i, j;
    std::uint8_t value;
    const char* why;
};

const Pixel kPixels[] = {
    {2, 0, 0, 52, "r = 0.7071 on the last segment: 0.28 − 0.28 × 0.1071 ÷ 0.4 = 0.2050"},
    {2, 1, 1, 52, "the same by symmetry"},
    {4, 1, 1, 211, "r = 0.3536 on the middle segment: 0.9 − 0.62 × 0.0336 ÷ 0.28 = 0.8257"},
    {4, 0, 0, 0, "the corner is past the rim"},
    {4, 0, 1, 37, "r = 0.7906: 0.28 − 0.28 × 0.1906 ÷ 0.4 = 0.1466"},
    {5, 2, 2, 255, "the centre"},
    {5, 2, 1, 184, "r = 0.4: 0.9 − 0.62 × 0.08 ÷ 0.28 = 0.7229"},
    {5, 2, 0, 36, "r = 0.8: 0.28 − 0.28 × 0.2 ÷ 0.4 = 0.14"},
    {5, 1, 1, 91, "r = 0.5657: 0.9 − 0.62 × 0.2457 ÷ 0.28 = 0.3560"},
    {8, 3, 3, 241, "r = 0.1768 on the first segment: 1 − 0.1 × 0.1768 ÷ 0.32 = 0.9448"},
    {8, 4, 3, 241, "the same, mirrored"},
};

// glow_dot_pixels is called afresh for every row of kPixels, so n = 2, 4, 5 and 8 are each built
// and checked on their own.
TEST(GlowDot, PixelsFollowTheCurveFromTheCentre) {
    for (const Pixel& p : kPixels) {
        const auto px = glow_dot_pixels(p.n);
        ASSERT_EQ(px.size(), std::size_t{p.n} * p.n * 4);
        // Pixels lie row by row, four bytes each, so (i, j) = (1, 1) of the 4-pixel dot starts at
        // (1 · 4 + 1) · 4 = 20.
        const std::size_t at = (std::size_t{p.j} * p.n + p.i) * 4;
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(px[at + c], p.value)
                << "n " << p.n << " (" << p.i << "," << p.j << ") " << p.why << ", byte " << c;
    }
}

// Sides 0, 1 and 2 all come out as 2, while 3 and 17 are kept as asked.
TEST(GlowDot, SmallDotsShareATwoPixelBitmap) {
    EXPECT_EQ(glow_dot_side(0), 2u);
    EXPECT_EQ(glow_dot_side(1), 2u);
    EXPECT_EQ(glow_dot_side(2), 2u);
    EXPECT_EQ(glow_dot_side(3), 3u);
    EXPECT_EQ(glow_dot_side(17), 17u);
}

}  // namespace
}  // namespace nivora
