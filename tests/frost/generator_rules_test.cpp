// Rules of the frost pattern worked out in the test: the wavy clear centre (coverage
// 0.72, waves 0.1·sin(3a + s) and 0.07·sin(7a + 2.3s) on the ellipse 0.9nx² + ny²), and
// a nucleus's draws: its aim, its length, the fern-or-needle choice (fern below 0.8)
// and the look and wobble of the stem's first step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "base/pi.h"
#include "frost/frostgen.h"

namespace nivora {
namespace {

float by_rule_margin(float hn, std::uint64_t seed, float x, float y) {
    const float s = static_cast<float>(seed % 1000);
    const float nx = (x - 960.0f) / 960.0f;
    const float ny = (y - hn / 2.0f) / (hn / 2.0f);
    const float r = std::sqrt(0.9f * nx * nx + ny * ny);
    const float a = std::atan2(ny, nx);
    return r - (0.72f + 0.1f * std::sin(3.0f * a + s) + 0.07f * std::sin(7.0f * a + 2.3f * s));
}

TEST(FrostClearCentre, IsAWavyEllipseTurnedByTheSeed) {
    struct Point {
        float x, y;
    };
    const Point points[] = {{1440, 540}, {960, 100},  {300, 900}, {1700, 200},
                            {960, 540},  {1200, 700}, {100, 540}, {960, 1079}};
    for (const std::uint64_t seed : {0ull, 7ull, 1234ull, 999'999ull}) {
        const FrostGen gen = make_frost_gen(1080.0f, seed);
        for (const Point& p : points) {
            EXPECT_NEAR(clear_margin(gen, p.x, p.y), by_rule_margin(1080.0f, seed, p.x, p.y), 2e-6f)
                << "seed " << seed << " at " << p.x << "," << p.y;
        }
    }
    // The middle is clear whatever the seed; the corners never are.
    const FrostGen gen = make_frost_gen(1080.0f, 42);
    EXPECT_LT(clear_margin(gen, 960.0f, 540.0f), 0.0f);
    EXPECT_GT(clear_margin(gen, 1.0f, 1.0f), 0.0f);
}

struct NucleusReplay {
    bool grows = false;
    bool fern = false;
    float width = 0, brightness = 0, t = 0, end_x = 0, end_y = 0;
};

// What the rule makes of a left-edge nucleus, drawing from `rng` as the generator does.
NucleusReplay replay_nucleus(const FrostGen& gen, XorShift64 rng, float x0, float y0,
                             bool corner = false, bool shortened = false) {
    auto normal = [&] {
        const float u1 = std::max(rng.unit(), 1e-7f);
        const float u2 = rng.unit();
        return std::sqrt(-2.0f * std::log(u1)) * std::cos(kTwoPi * u2);
    };
    const float hn = gen.height;
    const float tx = 576.0f + 768.0f * rng.unit();
    const float ty = (0.3f + 0.4f * rng.unit()) * hn;
    const float theta = std::atan2(ty - y0, tx - x0) + 0.45f * normal();
    float d = 60.0f;
    for (; d < 800.0f; d += 10.0f) {
        const float px = x0 + d * std::cos(theta), py = y0 + d * std::sin(theta);
        if (px < 0 || px >= 1920.0f || py < 0 || py >= hn || clear_margin(gen, px, py) < 0.0f)
            break;
    }
    const float cap = corner ? 480.0f + 170.0f * rng.unit() : 260.0f + 260.0f * rng.unit();
    const float f = corner ? 0.85f + 0.2f * rng.unit() : 0.65f + 0.4f * rng.unit();
    const float length = std::min(d * f, cap) * (shortened ? 0.45f : 1.0f);
    NucleusReplay out;
    if (length < 40.0f) return out;
    out.grows = true;
    const float choice = rng.unit();
    const float t0 = 0.1f + 0.35f * rng.unit();
    out.fern = choice < 0.8f;
    const float w = out.fern ? 2.8f + rng.unit() : 1.8f;
    out.brightness = out.fern ? 0.62f + 0.38f * rng.unit() : 0.42f;
    // The stem: 2.5-unit steps, then its own normal draw and three more before it grows.
    const int n = std::max(static_cast<int>(std::floor(length / 2.5f)), 2);
    const float h = length / static_cast<float>(n);
    const float z = normal();
    const float turn = 0.0012f * z * h * 0.5f;
    out.width = w + 0.35f;  // no fade on the first step
    out.t = t0 + h / 1100.0f;
    out.end_x = x0 + h * std::cos(theta + turn);
    out.end_y = y0 + h * std::sin(theta + turn);
    return out;
}

TEST(FrostNucleusRules, FernOrNeedleAndTheFirstStepFollowTheDraws) {
    int ferns = 0, needles = 0;
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        FrostGen gen = make_frost_gen(1080.0f, seed);
        const float y0 = 200.0f + static_cast<float>(seed % 7) * 100.0f;
        const NucleusReplay want = replay_nucleus(gen, gen.rng, 1.0f, y0);
        grow_nucleus(gen, FrostNucleus{1.0f, y0, false});
        if (!want.grows) {
            EXPECT_TRUE(gen.segments.empty()) << seed;
            continue;
        }
        ASSERT_FALSE(gen.segments.empty()) << seed;
        const FrostSegment& first = gen.segments[0];
        (want.fern ? ferns : needles)++;
        EXPECT_EQ(first.kind, want.fern ? 0 : 1) << seed;
        EXPECT_FLOAT_EQ(first.width, want.width) << seed;
        EXPECT_FLOAT_EQ(first.brightness, want.brightness) << seed;
        EXPECT_FLOAT_EQ(first.t, want.t) << seed;
        EXPECT_EQ(first.x0, 1.0f) << seed;
        EXPECT_EQ(first.y0, y0) << seed;
        EXPECT_NEAR(first.x1, want.end_x, 1e-3f) << seed;
        EXPECT_NEAR(first.y1, want.end_y, 1e-3f) << seed;
        // A fern paints the density grid; a needle does not.
        const bool painted =
            std::any_of(gen.density.begin(), gen.density.end(), [](float v) { return v > 0; });
        EXPECT_EQ(painted, want.fern) << seed;
    }
    EXPECT_GT(ferns, 150);
    EXPECT_GT(needles, 20);
}

TEST(FrostNucleusRules, CornerNucleiReachFurther) {
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        FrostGen gen = make_frost_gen(1080.0f, seed);
        const NucleusReplay want = replay_nucleus(gen, gen.rng, 3.0f, 4.0f, true);
        grow_nucleus(gen, FrostNucleus{3.0f, 4.0f, true});
        ASSERT_EQ(gen.segments.empty(), !want.grows) << seed;
        if (!want.grows) continue;
        EXPECT_FLOAT_EQ(gen.segments[0].t, want.t) << seed;  // t0 + h ÷ 1100: h from L
        EXPECT_NEAR(gen.segments[0].x1, want.end_x, 1e-3f) << seed;
    }
}

TEST(FrostNucleusRules, DenseFrostAheadStopsOrShortensANucleus) {
    // With every density cell at v, the 36 cells around a point hold 36v ÷ 2304 = v ÷ 64.
    struct Case {
        float density;
        bool grows, shortened;
    };
    const Case cases[] = {
        {0.21f, true, false}, {0.23f, true, true}, {0.34f, true, true}, {0.36f, false, false}};
    for (const Case& c : cases) {
        for (std::uint64_t seed = 1; seed <= 20; ++seed) {
            FrostGen gen = make_frost_gen(1080.0f, seed);
            std::fill(gen.density.begin(), gen.density.end(), c.density * 64.0f);
            // Away from the border, so that every cell around the points ahead exists.
            const NucleusReplay want =
                replay_nucleus(gen, gen.rng, 200.0f, 300.0f, false, c.shortened);
            grow_nucleus(gen, FrostNucleus{200.0f, 300.0f, false});
            if (!c.grows || !want.grows) {
                EXPECT_TRUE(gen.segments.empty()) << c.density << " seed " << seed;
                continue;
            }
            ASSERT_FALSE(gen.segments.empty()) << c.density << " seed " << seed;
            EXPECT_FLOAT_EQ(gen.segments[0].t, want.t) << c.density << " seed " << seed;
        }
    }
}

}  // namespace
}  // namespace nivora

namespace nivora {
namespace {

TEST(FrostSprinkles, DotsComeFromSprinklesAndRimeInTheirProportions) {
    // Dots come only from the 9000 edge sprinkles (45 % of them) and the 4 × 2600 corner
    // rime candidates (25 %); almost none of either lies near the clear centre. So a
    // pattern holds about 9000 × 0.45 + 10400 × 0.25 = 6650 dots (a spread of about
    // 65), sprinkle dots 1.2 to 4.4 units wide and rime dots 1.6 to 5.2.
    for (const std::uint64_t seed : {3ull, 77ull, 2024ull}) {
        const auto segments = generate_frost(1920.0f, 1080.0f, seed);
        std::size_t dots = 0, narrow = 0, wide = 0;
        for (const FrostSegment& s : segments) {
            if (s.x0 != s.x1 || s.y0 != s.y1) continue;
            ++dots;
            EXPECT_EQ(s.kind, 0);
            EXPECT_GE(s.width, 1.2f);
            EXPECT_LT(s.width, 5.2f);
            narrow += s.width < 1.6f;
            wide += s.width >= 4.4f;
        }
        EXPECT_GT(dots, 6650u - 300u) << seed;
        EXPECT_LT(dots, 6650u + 300u) << seed;
        // Below 1.6 only sprinkle dots: 4050 × 0.4 ÷ 3.2 ≈ 506; from 4.4 only rime dots:
        // 2600 × 0.8 ÷ 3.6 ≈ 578.
        EXPECT_GT(narrow, 506u - 90u) << seed;
        EXPECT_LT(narrow, 506u + 90u) << seed;
        EXPECT_GT(wide, 578u - 90u) << seed;
        EXPECT_LT(wide, 578u + 90u) << seed;
    }
}

}  // namespace
}  // namespace nivora
