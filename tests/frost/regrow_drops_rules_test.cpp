// The frost's regrowth noise and the placement of its melt drops, worked out in the
// test from their hashing rules: hash(v) = ((v ^ v >> 31) × 0xBF58476D1CE4E5B9) >> 40,
// coordinates spread with M1 = 0x9E3779B97F4A7C15 and M2 = 0xC2B2AE3D27D4EB4F.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "frost/frost.h"

namespace nivora {
namespace {

// kM1 mixes a column or x coordinate and kM2 a row or y coordinate in the regrowth noise. The drop
// rule below uses them both ways round.
constexpr std::uint64_t kM1 = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kM2 = 0xC2B2AE3D27D4EB4Full;

// The fold is XORed in after the shift-mix and before the multiply. Shifting the 64-bit product
// right by 40 leaves 24 bits, so every result is below 2^24.
std::uint64_t hash(std::uint64_t v, std::uint64_t fold = 0) {
    return (((v ^ (v >> 31)) ^ fold) * 0xBF58476D1CE4E5B9ull) >> 40;
}
// Scales the 24-bit hash by 2^-24, giving a value in [0, 1) that never reaches 1.
float unit(std::uint64_t v, std::uint64_t fold = 0) {
    return static_cast<float>(hash(v, fold)) * 5.9604645e-8f;
}
// Widens through int64 so a negative coordinate sign-extends before the multiply. For example, -1
// becomes all ones, and the product wraps modulo 2^64.
std::uint64_t spread(std::int32_t v, std::uint64_t m) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(v)) * m;
}
// Smoothstep: smooth(0) = 0 and smooth(1) = 1 with zero slope at both ends, and smooth(0.5) = 0.5.
float smooth(float x) {
    return x * x * (3.0f - 2.0f * x);
}

float regrow_by_rule(std::uint64_t seed, float x, float y) {
    const std::uint64_t s = seed ^ 5u;
    // Floor, not truncation, keeps a negative position in the lattice cell below it; x = -1 gives
    // gx = -1, not 0.
    const auto gx = static_cast<std::int32_t>(std::floor(x / 18.0f));
    const auto gy = static_cast<std::int32_t>(std::floor(y / 18.0f));
    const float fx = x / 18.0f - static_cast<float>(gx), fy = y / 18.0f - static_cast<float>(gy);
    // Each lattice corner gets a value in [-1, 1) from the seed and both spread coordinates.
    auto v = [&](std::int32_t i, std::int32_t j) {
        return 2.0f * unit(s ^ spread(i, kM1) ^ spread(j, kM2)) - 1.0f;
    };
    const float top = v(gx, gy) + (v(gx + 1, gy) - v(gx, gy)) * smooth(fx);
    const float bottom = v(gx, gy + 1) + (v(gx + 1, gy + 1) - v(gx, gy + 1)) * smooth(fx);
    // n can approach -1 or 1, so 0.5 + 0.85n spans about -0.35 to 1.35 before the clamp to [0.02,
    // 0.98].
    const float n = top + (bottom - top) * smooth(fy);
    return std::clamp(0.5f + 0.85f * n, 0.02f, 0.98f);
}

TEST(FrostRegrowNoise, EveryCellFollowsTheValueNoiseOfItsCentre) {
    for (const std::uint64_t seed : {0x1234ABCDull, 0x10010ull, ~0ull}) {
        const FrostState st = new_frost_state(160, 96, 1.0f, seed);
        ASSERT_EQ(st.regrow.size(), std::size_t{st.cols} * st.rows);
        for (std::uint32_t r = 0; r < st.rows; ++r) {
            for (std::uint32_t c = 0; c < st.cols; ++c) {
                // Samples each cell at its centre, 4c + 2 and 4r + 2. Cell (0, 0) samples (2, 2),
                // which lies in lattice cell (0, 0) with fx = fy = 2/18.
                const float want = regrow_by_rule(seed, 4.0f * c + 2.0f, 4.0f * r + 2.0f);
                ASSERT_NEAR(st.regrow[r * st.cols + c], want, 1e-6f)
                    << "seed " << seed << " cell " << c << "," << r;
            }
        }
    }
}

TEST(FrostDropPlacement, ADropLandsOnTheStrokeWhereTheHashesSay) {
    struct Case {
        float scale;
        FrostPoint from, to;
        std::uint64_t seed;
    };
    const Case cases[] = {
        {1.0f, {100.5f, 200.25f}, {180.5f, 210.25f}, 0x5EEDull},
        {1.5f, {300.0f, 40.0f}, {180.0f, 140.0f}, 0xABCDEF12345ull},
    };
    for (const Case& c : cases) {
        FrostState st = new_frost_state(640, 480, c.scale, c.seed);
        const float r = 28.0f * c.scale;
        // Freezing first gives the stroke frost to melt, and the two steps make one stroke from
        // `from` to `to`.
        freeze(st, 0.125f);
        step(st, 1.0f, c.from);
        step(st, 1.0f, c.to);
        const float dx = c.to.x - c.from.x, dy = c.to.y - c.from.y;
        // The strokes must be long enough for a drop. The first case is about 80.6 against 2.5 ×
        // 28 = 70, and the second about 156.2 against 2.5 × 42 = 105.
        ASSERT_GE(std::sqrt(dx * dx + dy * dy), 2.5f * r);
        ASSERT_EQ(st.drops.size(), 1u);

        const std::uint64_t q = spread(static_cast<std::int32_t>(c.to.x), kM1);
        // The 0 * kM2 term is zero, so only q and the seed feed the fraction a along the stroke,
        // folded with 0x63.
        const float a = unit(0 * kM2 ^ q ^ c.seed, 0x63);
        const float qx = c.from.x + a * dx, qy = c.from.y + a * dy;
        const auto i = static_cast<std::int32_t>(qx), j = static_cast<std::int32_t>(qy);
        // The size draw uses i + 3 under kM1, so b differs from the jitter draw w at the same
        // point.
        const float b = unit(spread(j, kM2) ^ c.seed ^ spread(i + 3, kM1));
        const float w = unit(c.seed ^ spread(j, kM1) ^ spread(i, kM2));
        const MeltDrop& drop = st.drops[0];
        // (2w - 1) × r / 2 shifts the drop sideways by up to half the radius either way.
        EXPECT_FLOAT_EQ(drop.x, qx + (2.0f * w - 1.0f) * r / 2.0f);
        EXPECT_FLOAT_EQ(drop.size, c.scale * (1.3f + b));
        // It has already run down for this step: 4 s of life, less one tick.
        const float run = (std::fabs(std::sin(3.0f * 4.0f)) * 0.25f + 0.35f) * 1.0f * c.scale;
        // The drop starts 0.9 r below the point on the stroke and has already run down by one
        // step.
        EXPECT_FLOAT_EQ(drop.y, qy + 0.9f * r + run);
        EXPECT_FLOAT_EQ(drop.life, 4.0f - 1.0f / 60.0f);
    }
}

}  // namespace
}  // namespace nivora
