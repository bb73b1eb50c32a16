// The debris rules written out in the test: what the cursor's plough scrapes, pushes
// aside and carries; how a thrown clump is launched, in which order its random values
// are drawn, and how clumps and crumbs fly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/pi.h"
#include "snow/drift.h"
#include "snow/field.h"
#include "snow/particles.h"
#include "snow/surfaces.h"

namespace nivora {
namespace {

// A ground profile of 60 columns with `h` px of snow on every column.
DriftProfile even_ground(float h) {
    // Seeds a fixed generator so new_profile's random shape repeats, then overwrites every height
    // and capacity; capacity 12 sits above every height these tests reach, so random capacities
    // never clip the expectations.
    XorShift64 rng(3);
    DriftProfile p = new_profile(60, 12.0f, false, rng);
    for (float& height : p.heights) height = h;
    for (float& c : p.capacity) c = 12.0f;
    return p;
}

// 180 clumps: the cursor throws nothing more, so the carry stays to be read.
std::vector<SnowParticle> crowded() {
    // The vector holds default-constructed particles; the size check at the end of the slow stroke
    // test, which expects 180 still, shows the plough added none and kept the unthrown share in
    // p.carry.
    return std::vector<SnowParticle>(180, SnowParticle{});
}

TEST(PloughRules, SlowStrokePilesHalfOnEachSideAndCarriesTheRest) {
    // 0.5 px everywhere: every one of the 15 columns col−7 … col+7 gives all of it
    // (take = min(0.5, (1 − |k| ÷ 8) × 4) = 0.5 > 0.2): removed = 7.5.
    DriftProfile p = even_ground(0.5f);
    auto particles = crowded();
    XorShift64 rng(9);
    const float dx = 0.3f;  // not above 0.5: both sides
    // Column 30 at x 90 matches 3 px columns; depth 4 is the scrape depth that the take formula
    // above uses.
    plough(p, 30, 4.0f, 500.0f, 90.0f, dx, particles, rng);

    const float removed = 7.5f;
    // sp is the stroke speed as a fraction of full speed, |dx| ÷ 12: here 0.3 ÷ 12 = 0.025.
    const float sp = 0.3f / 12.0f;
    // With sp 0.025, pushed = (0.65 − 0.00875) × 7.5 ≈ 4.809 px; the pushed and carried fractions
    // add to 0.95 for any sp, so these expectations leave 5 % of the scrape in neither the piles
    // nor the carry.
    const float pushed = (0.65f - 0.35f * sp) * removed;
    for (int k = -7; k <= 7; ++k) EXPECT_EQ(p.heights[30 + k], 0.0f) << k;
    // The five pile weights sum to 1 and land on columns col ± 8 … col ± 12, just past the scraped
    // span; each side gets half of pushed, so column 38 ends at 0.5 + 0.5 × 4.809 × 0.1 ≈ 0.740.
    const float weights[] = {0.1f, 0.22f, 0.3f, 0.22f, 0.16f};
    for (int i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(p.heights[30 + 8 + i], 0.5f + 0.5f * pushed * weights[i]) << i;
        EXPECT_FLOAT_EQ(p.heights[30 - 8 - i], 0.5f + 0.5f * pushed * weights[i]) << i;
    }
    // Thirteen columns away lies beyond the five-column pile, so it keeps exactly 0.5.
    EXPECT_EQ(p.heights[30 + 13], 0.5f);
    EXPECT_EQ(p.heights[30 - 13], 0.5f);
    // Carry = (0.3 + 0.00875) × 7.5 ≈ 2.316, under the 10 px limit.
    EXPECT_FLOAT_EQ(p.carry, (0.3f + 0.35f * sp) * removed);
    EXPECT_EQ(particles.size(), 180u);
}

TEST(PloughRules, FastStrokePushesEverythingAheadAndCarriesMore) {
    DriftProfile p = even_ground(0.5f);
    auto particles = crowded();
    XorShift64 rng(9);
    // At dx −30 the speed fraction saturates at 1, so direction alone picks the side: moving left
    // puts the whole pushed share on columns 22 … 18 and none on 38 … 42.
    for (const float dx : {-30.0f}) {  // past 12 px a step counts as full speed
        plough(p, 30, 4.0f, 500.0f, 90.0f, dx, particles, rng);
        // At full speed the pushed fraction falls to 0.3, so 2.25 px go ahead, all of it on one
        // side instead of half on each.
        const float pushed = (0.65f - 0.35f) * 7.5f;
        const float weights[] = {0.1f, 0.22f, 0.3f, 0.22f, 0.16f};
        for (int i = 0; i < 5; ++i) {
            EXPECT_FLOAT_EQ(p.heights[30 - 8 - i], 0.5f + pushed * weights[i]) << i;
            EXPECT_EQ(p.heights[30 + 8 + i], 0.5f) << i;
        }
        // At full speed carry is 0.65 × 7.5 = 4.875, still below 10, so the std::min does not bite
        // here; the drift tests' 32 px scrape is where the cap shows.
        EXPECT_FLOAT_EQ(p.carry, std::min((0.3f + 0.35f) * 7.5f, 10.0f));
    }
}

TEST(PloughRules, ScrapeTakesLessTowardsTheEndsAndLeavesThinSnow) {
    // 3 px everywhere, depth 4: column col + k gives min(3, (1 − |k| ÷ 8) × 4) when that
    // is above 0.2; at |k| = 7 it is 0.5, at 6 it is 1.0, at 2 it is 3 (all of it).
    DriftProfile p = even_ground(3.0f);
    auto particles = crowded();
    XorShift64 rng(9);
    // dx 0 is a still cursor; only the scraped span is checked, and at |k| = 3 the take is 2.5,
    // leaving 0.5 px.
    plough(p, 30, 4.0f, 500.0f, 90.0f, 0.0f, particles, rng);
    for (int k = -7; k <= 7; ++k) {
        const float take = std::min(3.0f, (1.0f - std::abs(k) / 8.0f) * 4.0f);
        EXPECT_FLOAT_EQ(p.heights[30 + k], 3.0f - take) << k;
    }
}

TEST(ThrownClump, LaunchFollowsTheDrawsInOrder) {
    DriftProfile p = even_ground(2.0f);
    p.carry = 0.6f;  // exactly one clump of the smallest mass
    std::vector<SnowParticle> particles;
    XorShift64 rng(0xC0FFEE);
    // Copying the generator gives a replay with the same sequence, so each value is recomputed in
    // the order throw_plough_clumps must draw it; an extra or reordered draw shifts every later
    // expectation.
    XorShift64 replay = rng;
    const float x = 120.0f, base = 700.0f, dx = 14.0f;
    // Column 40 carries 2 px of snow, which sets the launch height; dx 14 sets the forward speed
    // and the extra lift.
    throw_plough_clumps(p, 40, x, base, dx, particles, rng);

    ASSERT_GE(particles.size(), 1u);
    const SnowParticle& c = particles[0];
    // First draw sets the size: u^1.6 × 2.8 + 0.8 spans 0.8 to 3.6 and favours small clumps; u =
    // 0.5 gives about 0.33 × 2.8 + 0.8 ≈ 1.72.
    const float size = std::pow(replay.unit(), 1.6f) * 2.8f + 0.8f;
    // Second draw picks a whole-column offset from −5 to 5: u = 0.9 gives round(0.8 × 4.9) =
    // round(3.92) = 4, which becomes x = 120 + 12 = 132.
    const float off = std::round((2.0f * replay.unit() - 1.0f) * 4.9f);
    const float u_vx = replay.unit(), u_jitter = replay.unit(), u_vy = replay.unit();
    EXPECT_FLOAT_EQ(c.size, size);
    EXPECT_FLOAT_EQ(c.mass, 0.6f);
    EXPECT_FLOAT_EQ(p.carry, 0.0f);
    EXPECT_FLOAT_EQ(c.x, x + 3.0f * off);
    // y starts 1 px above the snow top: base 700 minus the column's 2 px, minus 1.
    EXPECT_FLOAT_EQ(c.y, base - 2.0f - 1.0f);
    // Forward speed is 25 % to 55 % of dx plus a jitter of up to ±0.9 px.
    EXPECT_FLOAT_EQ(c.vx, (0.25f + 0.3f * u_vx) * dx + (u_jitter - 0.5f) * 1.8f);
    // Upward speed is 2.2 to 5.2 plus an extra lift of min(0.1 × dx, 3), 1.4 here, divided by the
    // square root of the size floored at 1, so clumps larger than 1 get less of it.
    EXPECT_FLOAT_EQ(c.vy, -(2.2f + 3.0f * u_vy) -
                              std::min(14.0f * 0.1f, 3.0f) / std::sqrt(std::max(size, 1.0f)));
    // Shape offsets scale with size ÷ 1.9: a clump of size 1.9 gets offsets within ±0.8.
    EXPECT_FLOAT_EQ(c.shape_a, (replay.unit() - 0.5f) * 1.6f * size / 1.9f);
    EXPECT_FLOAT_EQ(c.shape_b, (replay.unit() - 0.5f) * 1.6f * size / 1.9f);
    EXPECT_FLOAT_EQ(c.shade, 0.5f + 0.4f * replay.unit());
    EXPECT_FLOAT_EQ(c.rotation, kTwoPi * replay.unit());
    // Spin magnitude falls with size, floored at 0.8; the next draw picks its sign.
    float spin = (0.06f + 0.18f * replay.unit()) / std::max(size, 0.8f);
    if (replay.unit() < 0.5f) spin = -spin;
    EXPECT_FLOAT_EQ(c.spin, spin);
    EXPECT_EQ(c.kind, SnowParticleKind::Clump);
    EXPECT_FALSE(c.fragment);

    // Then a crumb with probability one half, from the next draw.
    const bool crumb = replay.unit() < 0.5f;
    ASSERT_EQ(particles.size(), crumb ? 2u : 1u);
    if (crumb) {
        const SnowParticle& k = particles[1];
        EXPECT_EQ(k.kind, SnowParticleKind::Crumb);
        // A crumb starts within ±3 px across and ±1.5 px around 1 px above the clump, and keeps
        // 0.15 of dx.
        EXPECT_FLOAT_EQ(k.x, c.x + (replay.unit() - 0.5f) * 6.0f);
        EXPECT_FLOAT_EQ(k.y, c.y - 1.0f + (replay.unit() - 0.5f) * 3.0f);
        EXPECT_FLOAT_EQ(k.vx, 0.15f * dx + (replay.unit() - 0.5f) * 0.9f);
        EXPECT_FLOAT_EQ(k.vy, -0.2f - 0.6f * replay.unit());
        EXPECT_FLOAT_EQ(k.size, 0.8f + 0.9f * replay.unit());
    }
    // Comparing the next value of both generators proves the throw consumed exactly the draws
    // replayed above.
    EXPECT_EQ(rng.unit(), replay.unit()) << "the throw drew a different number of values";
}

TEST(ThrownClump, MassGrowsWithTheClumpsArea) {
    // With plenty carried, a clump takes max(0.6, (size ÷ 1.9)² × 2.4) of it.
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        DriftProfile p = even_ground(0.0f);
        p.carry = 10.0f;
        std::vector<SnowParticle> particles;
        // Spreading the seeds gives forty different first draws, so the mass rule is checked
        // across many sizes.
        XorShift64 rng(seed * 104729);
        XorShift64 replay = rng;
        throw_plough_clumps(p, 30, 90.0f, 500.0f, 3.0f, particles, rng);
        ASSERT_FALSE(particles.empty());
        const float size = std::pow(replay.unit(), 1.6f) * 2.8f + 0.8f;
        const float r = size / 1.9f;
        // Size 1.9 gives r = 1 and mass 2.4; size 0.8 gives r ≈ 0.42 and about 0.43, raised to the
        // 0.6 floor.
        EXPECT_FLOAT_EQ(particles[0].mass, std::max(0.6f, r * r * 2.4f)) << seed;
        float thrown = 0.0f;
        for (const SnowParticle& c : particles) thrown += c.mass;
        // Mass is conserved: what the clumps took plus what is still carried equals the 10 px at
        // the start.
        EXPECT_NEAR(thrown + p.carry, 10.0f, 1e-4f) << seed;
        // Throwing stops only when the rest cannot pay for one smallest clump.
        EXPECT_LT(p.carry, 0.6f) << seed;
    }
}

TEST(ThrownClump, SeveralSeedsLaunchWithinTheRule) {
    // Over many draws: size in [0.8, 3.6], offset within ±5 columns, upward launch.
    for (std::uint64_t seed = 1; seed < 200; ++seed) {
        DriftProfile p = even_ground(0.0f);
        p.carry = 0.6f;
        std::vector<SnowParticle> particles;
        XorShift64 rng(seed * 7919);
        // dx 0 removes the extra lift, so vy is just −(2.2 + 3u).
        throw_plough_clumps(p, 30, 90.0f, 500.0f, 0.0f, particles, rng);
        ASSERT_FALSE(particles.empty());
        const SnowParticle& c = particles[0];
        EXPECT_GE(c.size, 0.8f);
        EXPECT_LE(c.size, 3.6f);
        // Five columns of 3 px bound the offset at 15 px.
        EXPECT_LE(std::fabs(c.x - 90.0f), 15.0f);
        EXPECT_LE(c.vy, -2.2f);
        // A strict bound: it relies on unit() staying below 1.
        EXPECT_GT(c.vy, -5.2f);
    }
}

// A field with nothing but `particle`, high above the ground.
SnowField field_with(const SnowParticle& particle) {
    // Clearing the flakes leaves only the given particle to move; the ground of this 600 px tall
    // field is at y 600.
    SnowField f = make_snow_field(800.0f, 600.0f, 1.0f, 4);
    f.flakes.clear();
    f.particles = {particle};
    return f;
}

TEST(DebrisFlight, ClumpsFallUnderGravityWithAirDrag) {
    SnowParticle c;
    c.x = 200.0f;
    c.y = 100.0f;
    c.vx = 2.0f;
    c.vy = -3.0f;
    c.spin = 0.1f;
    c.rotation = 1.0f;
    c.size = 1.5f;
    c.kind = SnowParticleKind::Clump;
    for (const float step : {1.0f, 2.0f}) {
        SnowField f = field_with(c);
        update_particles(f, step);
        ASSERT_EQ(f.particles.size(), 1u);
        const SnowParticle& p = f.particles[0];
        // Gravity adds 0.2 per unit of step and drag multiplies vx by 0.99 per unit, so step 2
        // gives vy −2.6 and vx ≈ 1.9602.
        const float vy = -3.0f + 0.2f * step;
        const float vx = 2.0f * std::pow(0.99f, step);
        EXPECT_FLOAT_EQ(p.vy, vy) << step;
        EXPECT_FLOAT_EQ(p.vx, vx) << step;
        // Rotation advances by spin × step.
        EXPECT_FLOAT_EQ(p.rotation, 1.0f + 0.1f * step) << step;
        // Position moves by the already updated velocity: x = 200 + 1.9602 × 2 ≈ 203.92.
        EXPECT_FLOAT_EQ(p.x, 200.0f + vx * step) << step;
        EXPECT_FLOAT_EQ(p.y, 100.0f + vy * step) << step;
    }
}

TEST(DebrisFlight, CrumbsAndDripsDragFallSlowlyAndFadeIn32Ticks) {
    for (const auto kind : {SnowParticleKind::Crumb, SnowParticleKind::Drip}) {
        SnowParticle c;
        c.x = 200.0f;
        c.y = 100.0f;
        c.vx = 1.0f;
        c.vy = -0.5f;
        c.kind = kind;
        const float step = 2.0f;
        SnowField f = field_with(c);
        update_particles(f, step);
        ASSERT_EQ(f.particles.size(), 1u);
        // Crumbs and drips share one rule here: drag 0.93 per unit of step on both axes, then
        // gravity 0.006 per unit; step 2 gives k ≈ 0.8649, vx ≈ 0.865 and vy ≈ −0.420.
        const float k = std::pow(0.93f, step);
        const float vx = 1.0f * k, vy = -0.5f * k + 0.006f * step;
        EXPECT_FLOAT_EQ(f.particles[0].vx, vx);
        EXPECT_FLOAT_EQ(f.particles[0].vy, vy);
        EXPECT_FLOAT_EQ(f.particles[0].x, 200.0f + vx * step);
        EXPECT_FLOAT_EQ(f.particles[0].y, 100.0f + vy * step);
        // Life drops by step ÷ 32, to 0.9375 after step 2.
        EXPECT_FLOAT_EQ(f.particles[0].life, 1.0f - step / 32.0f);
    }
}

TEST(DebrisFlight, ASlowlyFallingClumpLandsAndAFragmentGivesOneCrumb) {
    // vy −0.1 becomes 0.1 after a tick: falling, however slowly, so it lands. A fragment
    // gives all its snow back and one crumb thrown at 0.2 of its speed.
    SnowParticle c;
    c.x = 300.0f;
    // 0.05 px above the ground at 600; after the tick vy is 0.1 and y is 600.05, past the ground.
    c.y = 599.95f;
    c.vx = 2.0f;
    c.vy = -0.1f;
    c.size = 1.0f;
    c.mass = 0.5f;
    c.fragment = true;
    c.kind = SnowParticleKind::Clump;
    SnowField f = field_with(c);
    // Landing draws come from the field's own generator, so a copy taken before the update replays
    // them.
    XorShift64 rng = f.rng;
    update_particles(f, 1.0f);
    ASSERT_EQ(f.particles.size(), 1u);
    const SnowParticle& k = f.particles[0];
    EXPECT_EQ(k.kind, SnowParticleKind::Crumb);
    const float vx = 2.0f * 0.99f;
    EXPECT_FLOAT_EQ(k.x, 300.0f + vx + (rng.unit() - 0.5f) * 6.0f);
    // The crumb starts around 599, 1 px above the ground.
    EXPECT_FLOAT_EQ(k.y, 599.0f + (rng.unit() - 0.5f) * 3.0f);
    // A fragment's crumb keeps 0.2 of the clump's speed, against 0.15 for crumbs of a whole
    // landing clump.
    EXPECT_FLOAT_EQ(k.vx, 0.2f * vx + (rng.unit() - 0.5f) * 0.9f);
}

TEST(ClearingDebris, DripsFallFasterAndLastLongerThanTheRest) {
    SnowParticle drip;
    drip.kind = SnowParticleKind::Drip;
    drip.y = 100.0f;
    drip.vy = 0.2f;
    SnowParticle crumb;
    crumb.kind = SnowParticleKind::Crumb;
    crumb.y = 100.0f;
    crumb.vy = 0.5f;
    crumb.life = 1.3f;  // above 1: counts as 1
    SnowField f = field_with(drip);
    f.particles.push_back(crumb);
    const float step = 2.0f;
    // The clearing update uses its own constants and no drag on vy: drips gain 0.16 per unit of
    // step and fade over 34, crumbs gain 0.2 and fade over 20.
    update_particles_clearing(f, step);
    ASSERT_EQ(f.particles.size(), 2u);
    EXPECT_FLOAT_EQ(f.particles[0].vy, 0.2f + 0.16f * step);
    EXPECT_FLOAT_EQ(f.particles[0].y, 100.0f + (0.2f + 0.16f * step) * step);
    // After step 2 the drip's life is about 0.941 and the crumb's, starting from its clamped 1, is
    // 0.9.
    EXPECT_FLOAT_EQ(f.particles[0].life, 1.0f - step / 34.0f);
    EXPECT_FLOAT_EQ(f.particles[1].vy, 0.5f + 0.2f * step);
    EXPECT_FLOAT_EQ(f.particles[1].y, 100.0f + (0.5f + 0.2f * step) * step);
    EXPECT_FLOAT_EQ(f.particles[1].life, 1.0f - step / 20.0f);
}

TEST(ClearingDebris, ThreeDripsATryRunFromSnowyColumnsOfTheEdges) {
    SnowField f = make_snow_field(800.0f, 600.0f, 1.0f, 8);
    f.flakes.clear();
    // Key, left, top and width in physical px; at scale 1 the edge spans x 100 … 300 at top 300.
    const SurfaceSpec surface{"9:0", 100.0, 300.0, 200.0};
    sync_surfaces(f, std::span(&surface, 1));
    DriftSurface& s = f.surfaces.at(0);
    for (float& h : s.profile.heights) h = 5.0f;
    f.clear_time = 1.0f;
    XorShift64 rng = f.rng;
    // Each of the three drips replays four draws in order: edge, column, fall speed, trail.
    spawn_drips(f);
    ASSERT_EQ(f.particles.size(), 3u);
    const auto n = static_cast<float>(s.profile.columns());
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        rng.unit();  // which edge: there is one
        // Column = floor(n × u), clamped to the last column for u near 1.
        const float col = std::min(std::floor(n * rng.unit()), n - 1.0f);
        const SnowParticle& d = f.particles[i];
        EXPECT_EQ(d.kind, SnowParticleKind::Drip);
        // Column centre: 3 px per column plus half a column, measured from the left plus the
        // inset.
        EXPECT_FLOAT_EQ(d.x, 3.0f * col + s.left + s.inset + 1.5f);
        // Drips start 0.4 of the 5 px column height above the edge's top.
        EXPECT_FLOAT_EQ(d.y, s.top - 0.4f * 5.0f);
        EXPECT_FLOAT_EQ(d.vy, 0.1f + 0.3f * rng.unit());
        EXPECT_FLOAT_EQ(d.trail, 2.0f + 2.0f * rng.unit());
        EXPECT_EQ(d.size, 1.3f);
    }
}

TEST(DebrisFlight, ALandingClumpBreaksIntoFragmentsDrawnInOrder) {
    SnowParticle c;
    c.x = 300.0f;
    c.y = 599.5f;
    c.vx = 1.0f;
    c.vy = 0.5f;
    c.size = 1.9f;  // floor(1.2 × 1.9) + 3 = 5 fragments
    c.mass = 2.0f;
    c.kind = SnowParticleKind::Clump;
    SnowField f = field_with(c);
    XorShift64 rng = f.rng;
    update_particles(f, 1.0f);

    const float vx = 1.0f * 0.99f;  // the clump's speed when it lands, on the ground at 600
    const float x = 300.0f + vx;
    // 1.9 × 0.5 = 0.95 lies inside [0.7, 1.4], so each fragment is 0.475 to 0.95 in size.
    const float s2 = std::clamp(1.9f * 0.5f, 0.7f, 1.4f);
    // Five fragments plus at least four crumbs.
    ASSERT_GE(f.particles.size(), 5u + 4u);
    for (std::size_t i = 0; i < 5; ++i) {
        const SnowParticle& p = f.particles[i];
        SCOPED_TRACE(i);
        // Each fragment draws, in order: size, x, vx, vy, two shape values, shade, rotation, spin
        // and spin sign.
        EXPECT_FLOAT_EQ(p.size, (0.5f + 0.5f * rng.unit()) * s2);
        EXPECT_FLOAT_EQ(p.x, x + (rng.unit() - 0.5f) * 1.9f);
        EXPECT_EQ(p.y, 599.0f);
        EXPECT_FLOAT_EQ(p.vx, (rng.unit() - 0.5f) * 2.4f + 0.3f * vx);
        EXPECT_FLOAT_EQ(p.vy, -(0.8f + 1.2f * rng.unit()));
        // Fragments share 60 % of the clump's mass: 0.6 × 2 ÷ 5 = 0.24 each.
        EXPECT_FLOAT_EQ(p.mass, 0.6f * 2.0f / 5.0f);
        EXPECT_TRUE(p.fragment);
        EXPECT_FLOAT_EQ(p.shape_a, (rng.unit() - 0.5f) * 1.6f * p.size / 1.9f);
        EXPECT_FLOAT_EQ(p.shape_b, (rng.unit() - 0.5f) * 1.6f * p.size / 1.9f);
        EXPECT_FLOAT_EQ(p.shade, 0.5f + 0.4f * rng.unit());
        EXPECT_FLOAT_EQ(p.rotation, kTwoPi * rng.unit());
        float spin = (0.06f + 0.18f * rng.unit()) / std::max(p.size, 0.8f);
        if (rng.unit() < 0.5f) spin = -spin;
        EXPECT_FLOAT_EQ(p.spin, spin);
    }
    // One draw after all the fragments sets 4 to 6 crumbs.
    const std::size_t crumbs = 4 + static_cast<std::size_t>(std::floor(3.0f * rng.unit()));
    ASSERT_EQ(f.particles.size(), 5u + crumbs);
    for (std::size_t i = 5; i < f.particles.size(); ++i) {
        const SnowParticle& k = f.particles[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(k.kind, SnowParticleKind::Crumb);
        EXPECT_FLOAT_EQ(k.x, x + (rng.unit() - 0.5f) * 6.0f);
        EXPECT_FLOAT_EQ(k.y, 599.0f + (rng.unit() - 0.5f) * 3.0f);
        EXPECT_FLOAT_EQ(k.vx, 0.15f * vx + (rng.unit() - 0.5f) * 0.9f);
        EXPECT_FLOAT_EQ(k.vy, -0.2f - 0.6f * rng.unit());
        EXPECT_FLOAT_EQ(k.size, 0.8f + 0.9f * rng.unit());
    }
    // 40 % of the mass stays in the ground.
    float ground = 0.0f;
    for (float h : f.ground.heights) ground += h;
    // The 1.2 in fragments and the 0.8 left in the ground account for the clump's mass of 2.
    EXPECT_NEAR(ground, 0.4f * 2.0f, 1e-5f);
}

}  // namespace
}  // namespace nivora
