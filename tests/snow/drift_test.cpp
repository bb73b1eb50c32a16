/*
 * Checks drift profiles, which hold a height of snow per column under a per-column capacity, and
 * the operations on them. deposit spreads a landing flake through a kernel, bump adds snow capped
 * at the scale, and relax moves snow downhill on every fourth frame while a settle countdown runs.
 * plough scrapes and throws, melt lowers every column, and dislodge sheds a surface's snow as
 * clumps. Profiles come from fixed-seed generators, so their random shapes repeat between calls.
 * deposit, bump and plough raise version and set settle to 12, which relax later counts down.
 */
#include "snow/drift.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace nivora {
namespace {

// Sum of all column heights, used as the amount of snow a profile holds.
float total(const DriftProfile& p) {
    return std::accumulate(p.heights.begin(), p.heights.end(), 0.0f);
}

// Same seed on every call, so two profiles of equal width come out identical.
DriftProfile ground(std::int32_t n = 100) {
    XorShift64 rng(99);
    return new_profile(n, kGroundScale, false, rng);
}

DriftProfile surface(std::int32_t n = 40) {
    XorShift64 rng(99);
    return new_profile(n, kSurfaceScale, true, rng);
}

TEST(DriftProfile, CapacityStaysInsideItsShapeBounds) {
    const DriftProfile g = ground(700);
    // Ground capacity lies between 0.42 and 1 of its 12 px scale, surface capacity between 0.2 and
    // 1 of 10 px; 1e-4 absorbs float rounding.
    const auto [gmin, gmax] = std::minmax_element(g.capacity.begin(), g.capacity.end());
    EXPECT_GE(*gmin, 0.42f * 12.0f - 1e-4f);
    EXPECT_LE(*gmax, 12.0f + 1e-4f);
    const DriftProfile s = surface(700);
    const auto [smin, smax] = std::minmax_element(s.capacity.begin(), s.capacity.end());
    EXPECT_GE(*smin, 0.2f * 10.0f - 1e-4f);
    EXPECT_LE(*smax, 10.0f + 1e-4f);
    EXPECT_GE(g.phase, 0.0f);
    EXPECT_LT(g.phase, 10.0f);
    // The column count seeds the shape: equal widths give equal capacities.
    EXPECT_EQ(surface(33).capacity, surface(33).capacity);
    const DriftProfile wider = surface(34);
    // Comparing against the first 33 columns of a 34-column profile shows that the width reshapes
    // the whole profile rather than appending one column.
    EXPECT_NE(surface(33).capacity,
              std::vector<float>(wider.capacity.begin(), wider.capacity.end() - 1));
}

TEST(DriftProfile, ColumnLookupSaturatesAndReadsZeroOutside) {
    struct Case {
        float x;
        std::int32_t floor;
    };
    // floor_i32 floors toward minus infinity and saturates at the int32 limits; NaN gives 0 and
    // plus infinity gives the maximum.
    const Case cases[] = {{2.5f, 2}, {-0.5f, -1},           {-3.0f, -3},
                          {0.0f, 0}, {1e12f, 2147483647},   {-1e12f, -2147483647 - 1},
                          {NAN, 0},  {INFINITY, 2147483647}};
    for (const Case& c : cases) EXPECT_EQ(floor_i32(c.x), c.floor) << c.x;
    // Columns are 3 px wide: −0.1 floors to column −1 and 8.9 to column 2.
    EXPECT_EQ(column_at(-0.1f), -1);
    EXPECT_EQ(column_at(8.9f), 2);
    const DriftProfile p = ground(4);
    // Reading a column outside 0 … n−1 returns 0 instead of indexing out of range.
    EXPECT_EQ(column_height(p, -1), 0.0f);
    EXPECT_EQ(column_height(p, 4), 0.0f);
}

TEST(DriftProfile, ProfilesHaveAtLeastOneColumn) {
    XorShift64 rng(5);
    // Zero or negative column counts still give one column.
    EXPECT_EQ(new_profile(0, kSurfaceScale, true, rng).columns(), 1);
    EXPECT_EQ(new_profile(-3, kSurfaceScale, true, rng).columns(), 1);
}

TEST(Deposit, FullColumnTakesNothingAndNearlyFullOneFillsToCapacity) {
    DriftProfile p = ground();
    p.heights[50] = p.capacity[50];
    const DriftProfile before = p;
    EXPECT_FALSE(deposit(p, 50, 5.2f));
    // Whole-profile equality: a refused deposit touches neither heights, version nor settle.
    EXPECT_EQ(p, before);

    p.heights[50] = p.capacity[50] - 0.01f;
    // 5.2 px is offered where only 0.01 fits: the column is filled exactly to capacity and the
    // deposit still counts as a change.
    EXPECT_TRUE(deposit(p, 50, 5.2f));
    EXPECT_EQ(p.heights[50], p.capacity[50]);
    EXPECT_EQ(p.version, before.version + 1);
    EXPECT_EQ(p.settle, 12);
}

TEST(Deposit, KernelIsCutAtTheProfileEdges) {
    struct Case {
        const char* name;
        bool is_surface;
        std::int32_t col;
        std::int32_t first, last;  // columns that receive snow
    };
    // The ground kernel reaches 8 columns each side (42 … 58 around 50) and the surface kernel 3;
    // at the ends, taps beyond the profile are dropped.
    const Case cases[] = {
        {"ground, column 0", false, 0, 0, 8},  {"ground, last column", false, 99, 91, 99},
        {"surface, column 0", true, 0, 0, 3},  {"surface, last column", true, 39, 36, 39},
        {"ground, middle", false, 50, 42, 58},
    };
    for (const Case& c : cases) {
        DriftProfile p = c.is_surface ? surface() : ground();
        ASSERT_TRUE(deposit(p, c.col, 1.0f)) << c.name;
        for (std::int32_t j = 0; j < p.columns(); ++j) {
            const bool receives = j >= c.first && j <= c.last;
            EXPECT_EQ(p.heights[static_cast<std::size_t>(j)] > 0.0f, receives)
                << c.name << " " << j;
        }
        // Weights are symmetric: the outermost receiving tap gets the smallest share.
        const float centre = p.heights[static_cast<std::size_t>(c.col)];
        // Only the centre tap is pinned: a deposit of 1 puts 0.2 there on a surface and about
        // 0.107 on the ground.
        EXPECT_FLOAT_EQ(centre, c.is_surface ? 0.2f : 0.1066794f) << c.name;
    }
    // A full ground kernel adds 0.8 of the amount, a surface kernel 0.8 as well.
    DriftProfile g = ground();
    deposit(g, 50, 1.0f);
    // In the middle every tap lands, so the kernel's full total shows: 0.8 of the amount.
    EXPECT_NEAR(total(g), 0.8f, 1e-5f);
}

TEST(Deposit, ColumnsOutsideTheProfileAreRefused) {
    for (std::int32_t col : {-1, -20, 100, 1000}) {
        DriftProfile p = ground();
        // Out-of-range columns are refused before anything changes; a fresh profile has version 0.
        EXPECT_FALSE(deposit(p, col, 5.2f)) << col;
        EXPECT_EQ(total(p), 0.0f);
        EXPECT_EQ(p.version, 0u);
    }
}

TEST(Bump, CapsAtTheScaleAndSkipsOutsideColumns) {
    DriftProfile p = surface();
    // The bump kernel reaches two columns each side; at column 0 only columns 0 … 2 exist, and
    // each is clamped to the 10 px scale.
    bump(p, 0, 100.0f);
    EXPECT_EQ(p.heights[0], 10.0f);  // capped at scale, not capacity
    EXPECT_EQ(p.heights[1], 10.0f);
    EXPECT_EQ(p.heights[2], 10.0f);
    EXPECT_EQ(p.heights[3], 0.0f);

    DriftProfile q = surface();
    bump(q, 10, 1.0f);
    // Weights 0.12, 0.22, 0.32, 0.22, 0.12 sum to 1, so a bump in the middle keeps all of its
    // amount; the 0.22 follows from the total.
    EXPECT_FLOAT_EQ(q.heights[10], 0.32f);
    EXPECT_FLOAT_EQ(q.heights[8], 0.12f);
    EXPECT_NEAR(total(q), 1.0f, 1e-6f);

    // Entirely outside: nothing changes but the drift still counts as disturbed.
    DriftProfile r = surface();
    bump(r, -10, 1.0f);
    EXPECT_EQ(total(r), 0.0f);
    // A bump lying entirely off the profile still counts as a change: version 1, settle 12.
    EXPECT_EQ(r.version, 1u);
    EXPECT_EQ(r.settle, 12);
}

TEST(Relax, RunsOnEveryFourthFrameWhileSettling) {
    DriftProfile p = ground(3);
    p.heights = {9.0f, 0.0f, 0.0f};
    p.settle = 1;
    const DriftProfile before = p;
    // Frame 5 is not a multiple of 4, so relax does nothing even while settling.
    relax(p, 5.0f, 5);
    EXPECT_EQ(p, before);

    // On frame 8 one run happens: the gap of 9 exceeds the allowed difference of 5 by 4, so 0.15 ×
    // 4 = 0.6 would move, but each pass is capped at 0.006; settle drops from 1 to 0.
    relax(p, 5.0f, 8);
    EXPECT_EQ(p.settle, 0);
    EXPECT_EQ(p.version, before.version + 1);
    // Three passes of at most 0.006 px move from column 0 to column 1.
    EXPECT_FLOAT_EQ(p.heights[0], 9.0f - 3 * 0.006f);
    EXPECT_FLOAT_EQ(p.heights[1], 3 * 0.006f);

    // No more rounds left.
    const DriftProfile after = p;
    // With settle at 0, even a fourth frame leaves the profile as it is.
    relax(p, 5.0f, 12);
    EXPECT_EQ(p, after);
}

TEST(Relax, StopsSettlingWhenNothingMoves) {
    DriftProfile p = ground(10);
    std::fill(p.heights.begin(), p.heights.end(), 3.0f);
    p.settle = 7;
    // Frame 0 is a fourth frame; on a flat profile nothing moves, so settle drops straight from 7
    // to 0 and version stays the same.
    relax(p, 5.0f, 0);
    EXPECT_EQ(p.settle, 0);
    EXPECT_EQ(p.version, 0u);
}

TEST(Relax, MovesSnowDownhillInBothDirections) {
    DriftProfile p = ground(3);
    p.heights = {0.0f, 0.0f, 5.2f};
    p.settle = 12;
    // Only the excess over 5 between neighbours moves, so column 0 never receives any: after three
    // passes columns 0 and 1 differ by just 0.018.
    relax(p, 5.0f, 4);
    // (5.2 − 5) × 0.15 = 0.03 exceeds the 0.006 cap; three passes move it leftwards.
    EXPECT_FLOAT_EQ(p.heights[2], 5.2f - 3 * 0.006f);
    EXPECT_FLOAT_EQ(p.heights[1], 3 * 0.006f);
    EXPECT_EQ(p.heights[0], 0.0f);
    // Snow moved, so the countdown steps down by only one.
    EXPECT_EQ(p.settle, 11);
}

TEST(Plough, ThinSnowIsLeftAlone) {
    DriftProfile p = ground();
    std::fill(p.heights.begin(), p.heights.end(), 0.2f);
    const DriftProfile before = p;
    std::vector<SnowParticle> particles;
    XorShift64 rng(3);
    // Every column holds 0.2 px and a take must be above 0.2, so nothing is scraped.
    plough(p, 50, 4.0f, 500.0f, 150.0f, 3.0f, particles, rng);
    EXPECT_EQ(p, before);
    EXPECT_TRUE(particles.empty());
    // The generator's state is unchanged: a plough that scrapes nothing draws no random values.
    EXPECT_EQ(rng.state, XorShift64(3).state);
}

TEST(Plough, SlowCursorPilesBothSidesFastOnePushesAhead) {
    struct Case {
        const char* name;
        float dx;
        bool left, right;
    };
    // Still and slow strokes, with |dx| up to 0.5, pile on both sides; faster ones pile only on
    // the side dx points to.
    const Case cases[] = {
        {"still", 0.0f, true, true},
        {"slow right", 0.5f, true, true},
        {"right", 6.0f, false, true},
        {"left", -6.0f, true, false},
    };
    for (const Case& c : cases) {
        DriftProfile p = ground();
        // Snow only under the cursor: a 15-column patch, 1 px deep.
        for (int j = 43; j <= 57; ++j) p.heights[static_cast<std::size_t>(j)] = 1.0f;
        std::vector<SnowParticle> particles;
        XorShift64 rng(3);
        plough(p, 50, 4.0f, 500.0f, 150.0f, c.dx, particles, rng);
        // Every column within 7 loses what the cursor could grab (all of 1 px, except the
        // outermost two whose grab is 0.5 px).
        EXPECT_EQ(p.heights[50], 0.0f) << c.name;
        EXPECT_FLOAT_EQ(p.heights[43], 0.5f) << c.name;
        // Columns 40 and 60 lie inside the piles at col ± 8 … 12 and outside the patch, so any
        // snow there was pushed.
        const bool got_left = p.heights[40] > 0.0f;
        const bool got_right = p.heights[60] > 0.0f;
        EXPECT_EQ(got_left, c.left) << c.name;
        EXPECT_EQ(got_right, c.right) << c.name;
        EXPECT_EQ(p.settle, 12) << c.name;
        EXPECT_EQ(p.version, 1u) << c.name;
    }
}

TEST(Plough, ScrapedSnowIsThrownAsClumpsOnceEnoughIsCarried) {
    DriftProfile p = ground();
    std::fill(p.heights.begin(), p.heights.end(), 6.0f);
    std::vector<SnowParticle> particles;
    XorShift64 rng(3);
    plough(p, 50, 4.0f, 500.0f, 150.0f, 12.0f, particles, rng);
    // removed = 4 × (1 + 2 × (7/8 + … + 1/8)) = 32; carry = min(0.65 × 32, 10) = 10.
    float thrown = 0.0f;
    std::size_t clumps = 0;
    for (const SnowParticle& q : particles) {
        if (q.kind != SnowParticleKind::Clump) continue;
        ++clumps;
        thrown += q.mass;
        EXPECT_LT(q.vy, 0.0f);
        EXPECT_GE(q.size, 0.8f);
        EXPECT_LT(q.size, 3.6f);
        EXPECT_FALSE(q.fragment);
    }
    EXPECT_GT(clumps, 0u);
    // Clumps are thrown until less than one smallest clump's 0.6 remains.
    EXPECT_LT(p.carry, 0.6f);
    EXPECT_NEAR(thrown + p.carry, 10.0f, 1e-4f);
}

TEST(Plough, StopsThrowingWhileTooManyClumpsExist) {
    DriftProfile p = ground();
    std::fill(p.heights.begin(), p.heights.end(), 6.0f);
    // A particle vector already at the clump cap blocks every throw.
    std::vector<SnowParticle> particles(kPloughClumpCap, SnowParticle{});
    XorShift64 rng(3);
    plough(p, 50, 4.0f, 500.0f, 150.0f, 12.0f, particles, rng);
    EXPECT_EQ(particles.size(), kPloughClumpCap);
    EXPECT_EQ(p.carry, 10.0f);  // kept for later
}

TEST(Melt, LowersEveryColumnAtAPatchyRate) {
    DriftProfile p = ground(200);
    std::fill(p.heights.begin(), p.heights.end(), 12.0f);
    // Each column loses between 0.55 and 1.45 times scale ÷ 62 per unit of step: about 0.213 to
    // 0.561 px at step 2 with scale 12.
    melt(p, 2.0f, 13.0f);
    for (float h : p.heights) {
        EXPECT_GE(12.0f - h, 0.55f * 12.0f / 62.0f * 2.0f - 1e-5f);
        EXPECT_LE(12.0f - h, 1.45f * 12.0f / 62.0f * 2.0f + 1e-5f);
    }
    EXPECT_FLOAT_EQ(p.melt_level, 0.5f);
    EXPECT_EQ(p.version, 1u);
    for (int i = 0; i < 200; ++i) melt(p, 1.0f, 40.0f);
    // After 200 further melts every column is exactly 0, so heights stop at zero instead of going
    // negative.
    EXPECT_EQ(total(p), 0.0f);
    EXPECT_EQ(p.melt_level, 1.0f);
}

TEST(DriftSurface, ColumnsAndInsetFollowTheWidth) {
    struct Case {
        float width;
        std::int32_t columns;
        float inset;
    };
    // columns = floor((width − 4) ÷ 3), at least 1, and the inset centres them: 85 gives 27
    // columns and (85 − 81) ÷ 2 = 2 px, while 84 gives 26 columns and 3 px.
    const Case cases[] = {{84.0f, 26, 3.0f}, {85.0f, 27, 2.0f}, {86.0f, 27, 2.5f}, {5.0f, 1, 1.0f}};
    for (const Case& c : cases) {
        XorShift64 rng(1);
        const DriftSurface s = new_surface("1:0", 10.0f, 20.0f, c.width, rng);
        EXPECT_EQ(s.profile.columns(), c.columns) << c.width;
        EXPECT_FLOAT_EQ(s.inset, c.inset) << c.width;
        EXPECT_EQ(s.right, 10.0f + c.width);
        // band_bottom lies 16 px below the top of 20.
        EXPECT_EQ(s.band_bottom, 36.0f);
        EXPECT_TRUE(s.profile.is_surface);
        EXPECT_EQ(s.profile.scale, 10.0f);
    }
}

TEST(Dislodge, ShedsOneClumpPerGroupWithEnoughSnow) {
    XorShift64 rng(1);
    // (400 − 4) ÷ 3 = 132 columns, shed in groups of 3.
    DriftSurface s = new_surface("1:0", 100.0f, 200.0f, 400.0f, rng);  // 132 columns, g = 3
    ASSERT_EQ(s.profile.columns(), 132);
    std::fill(s.profile.heights.begin(), s.profile.heights.end(), 1.0f);
    // The first group carries too little snow to shed.
    s.profile.heights[0] = s.profile.heights[1] = s.profile.heights[2] = 0.3f;
    std::vector<SnowParticle> particles;
    dislodge(s, particles, rng);
    // 44 groups, less the thin first one, give 43 clumps.
    EXPECT_EQ(count_clumps(particles), 132u / 3u - 1u);
    const auto first = std::find_if(particles.begin(), particles.end(), [](const auto& p) {
        return p.kind == SnowParticleKind::Clump;
    });
    ASSERT_NE(first, particles.end());
    // The first clump comes from the second group, columns 3 … 5: its centre is 4.5 columns × 3
    // px, plus left and inset.
    EXPECT_FLOAT_EQ(first->x, (3.0f + 1.5f) * 3.0f + 100.0f + s.inset);
    // It starts 1 px above the group's mean height of 1, measured up from the edge's top.
    EXPECT_FLOAT_EQ(first->y, 200.0f - 1.0f - 1.0f);
    EXPECT_FLOAT_EQ(first->mass, 1.0f);  // sum 3 ÷ 3
    EXPECT_FLOAT_EQ(first->size, 0.3f + 1.1f);
}

TEST(Dislodge, StopsAtTheParticleCap) {
    XorShift64 rng(1);
    DriftSurface s = new_surface("1:0", 0.0f, 200.0f, 400.0f, rng);
    std::fill(s.profile.heights.begin(), s.profile.heights.end(), 5.0f);
    // Filling the vector with crumbs to two below kShedCap leaves room for at most two clumps.
    std::vector<SnowParticle> particles(kShedCap - 2, SnowParticle{SnowParticle{}});
    for (auto& p : particles) p.kind = SnowParticleKind::Crumb;
    dislodge(s, particles, rng);
    EXPECT_GE(particles.size(), kShedCap);
    EXPECT_LE(count_clumps(particles), 2u);
}

}  // namespace
}  // namespace nivora
