/*
 * Tests how snow particles move, split, land and expire, using a flake-free field so only the
 * particles each test pushes are in play. Each test builds its own field or particle array and
 * steps it with update_particles, update_particles_clearing, crumb_burst or spawn_drips at a tick
 * of 1. The checks cover the particle-count caps on bursts and splitting, mass kept between
 * fragments and ground snow, landing on the floor and on surface edges, and the lifetimes of
 * crumbs, drips and clumps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "snow/field.h"

namespace nivora {
namespace {

// A 600×400 field with no flakes, so particles can be watched alone.
SnowField quiet_field() {
    SnowField f = make_snow_field(600.0f, 400.0f, 1.0f, 77);
    f.flakes.clear();
    return f;
}

// Builds a clump falling at 1 px per tick; every other field keeps SnowParticle's default, and
// tests override vx, vy or life where they need sideways, rising or fading clumps.
SnowParticle clump(float x, float y, float size, float mass, bool fragment = false) {
    SnowParticle p;
    p.x = x;
    p.y = y;
    p.vy = 1.0f;
    p.size = size;
    p.mass = mass;
    p.fragment = fragment;
    p.kind = SnowParticleKind::Clump;
    return p;
}

// Landing adds crumbs beside the fragments, so tests count by kind rather than by array size.
std::size_t count_kind(const SnowField& f, SnowParticleKind kind) {
    return static_cast<std::size_t>(std::count_if(f.particles.begin(), f.particles.end(),
                                                  [&](const auto& p) { return p.kind == kind; }));
}

// Sums a profile's heights so a test can check how much of a clump's mass was left as snow.
float total(const DriftProfile& p) {
    return std::accumulate(p.heights.begin(), p.heights.end(), 0.0f);
}

TEST(CrumbBurst, NeverRaisesTheArrayAbove220) {
    struct Case {
        std::size_t present;
        int count;
        std::size_t added;
    };
    // Each case is {present, requested, expected added}: 218 present with 5 requested adds only 2
    // and reaches 220, 230 present adds none and is not trimmed, and a request of 0 adds nothing.
    const Case cases[] = {{0, 5, 5}, {218, 5, 2}, {220, 5, 0}, {230, 1, 0}, {10, 0, 0}};
    for (const Case& c : cases) {
        std::vector<SnowParticle> particles(c.present);
        XorShift64 rng(4);
        crumb_burst(particles, rng, 10.0f, 20.0f, 0.5f, c.count);
        EXPECT_EQ(particles.size(), c.present + c.added) << c.present << " " << c.count;
        for (std::size_t i = c.present; i < particles.size(); ++i) {
            const SnowParticle& p = particles[i];
            EXPECT_EQ(p.kind, SnowParticleKind::Crumb);
            // Every new crumb must start within 3 px of x 10, move upward at least 0.2 px per
            // tick, have size of at least 0.8 and full life.
            EXPECT_LE(std::abs(p.x - 10.0f), 3.0f);
            EXPECT_LT(p.vy, -0.2f + 1e-6f);
            EXPECT_GE(p.size, 0.8f);
            EXPECT_EQ(p.life, 1.0f);
        }
    }
}

TEST(ClumpLanding, WholeClumpSplitsIntoFragmentsBySize) {
    struct Case {
        float size;
        std::size_t fragments;
    };
    // Fragment count grows with clump size: 0.8 gives 3, 1.0 gives 4, 2.5 gives 6, and both 3.4
    // and 3.6 give 7.
    const Case cases[] = {{1.0f, 4}, {0.8f, 3}, {2.5f, 6}, {3.4f, 7}, {3.6f, 7}};
    for (const Case& c : cases) {
        SnowField f = quiet_field();
        // Starting at y 399.5 and falling 1 px per tick, the clump crosses the floor at 400 within
        // the single tick.
        f.particles.push_back(clump(300.0f, 399.5f, c.size, 2.0f));
        update_particles(f, 1.0f);
        std::size_t fragments = 0;
        float fragment_mass = 0.0f;
        for (const SnowParticle& p : f.particles) {
            if (p.kind != SnowParticleKind::Clump) continue;
            EXPECT_TRUE(p.fragment);
            EXPECT_LT(p.vy, 0.0f);
            // Fragments restart at y 399, just above the floor, and head upward.
            EXPECT_EQ(p.y, 399.0f);
            ++fragments;
            fragment_mass += p.mass;
        }
        EXPECT_EQ(fragments, c.fragments) << c.size;
        EXPECT_NEAR(fragment_mass, 1.2f, 1e-5f) << c.size;    // 60 % flies on
        EXPECT_NEAR(total(f.ground), 0.8f, 1e-5f) << c.size;  // 40 % stays
        EXPECT_GE(count_kind(f, SnowParticleKind::Crumb), 4u) << c.size;
        EXPECT_LE(count_kind(f, SnowParticleKind::Crumb), 6u) << c.size;
    }
}

TEST(ClumpLanding, FragmentGivesAllItsSnowAndOneCrumb) {
    SnowField f = quiet_field();
    // A clump already marked as a fragment does not split again: all 0.5 of its mass goes to the
    // ground and it leaves a single crumb.
    f.particles.push_back(clump(300.0f, 399.5f, 1.0f, 0.5f, true));
    update_particles(f, 1.0f);
    ASSERT_EQ(f.particles.size(), 1u);
    EXPECT_EQ(f.particles[0].kind, SnowParticleKind::Crumb);
    EXPECT_NEAR(total(f.ground), 0.5f, 1e-6f);
}

TEST(ClumpLanding, SplitsWithoutCrumbsWhenTheArrayIsCrowded) {
    SnowField f = quiet_field();
    // 219 crumbs high above the ground, then the clump: 220 in all.
    for (int i = 0; i < 219; ++i) {
        SnowParticle c;
        c.kind = SnowParticleKind::Crumb;
        c.x = 50.0f;
        c.y = 10.0f;
        f.particles.push_back(c);
    }
    f.particles.push_back(clump(300.0f, 399.5f, 1.0f, 1.0f));
    update_particles(f, 1.0f);
    // With 220 particles present, the clump still splits into 4 fragments, but no crumbs are
    // added, so the 219 placed crumbs are the only ones left.
    EXPECT_EQ(count_kind(f, SnowParticleKind::Clump), 4u);
    EXPECT_EQ(count_kind(f, SnowParticleKind::Crumb), 219u);
}

TEST(ClumpLanding, NoSplittingFrom340Particles) {
    SnowField f = quiet_field();
    for (int i = 0; i < 340; ++i) {
        SnowParticle c;
        c.kind = SnowParticleKind::Crumb;
        c.y = 10.0f;
        f.particles.push_back(c);
    }
    // With 341 particles present, even a size 3 clump lands whole: no fragments, and its full mass
    // of 1.0 ends up as ground snow.
    f.particles.push_back(clump(300.0f, 399.5f, 3.0f, 1.0f));
    update_particles(f, 1.0f);
    EXPECT_EQ(count_kind(f, SnowParticleKind::Clump), 0u);
    EXPECT_NEAR(total(f.ground), 1.0f, 1e-6f);
}

TEST(ClumpLanding, RisingClumpPassesThroughSnow) {
    SnowField f = quiet_field();
    std::fill(f.ground.heights.begin(), f.ground.heights.end(), 10.0f);
    SnowParticle c = clump(300.0f, 395.0f, 1.0f, 1.0f);
    c.vy = -3.0f;
    f.particles.push_back(c);
    update_particles(f, 1.0f);
    ASSERT_EQ(f.particles.size(), 1u);
    // The expected y of 392.2 means the clump moved 2.8 px, so vy rose from -3 by 0.2 before the
    // move, and the snow-covered ground did not catch it.
    EXPECT_FLOAT_EQ(f.particles[0].y, 395.0f - 2.8f);
}

TEST(ClumpLanding, LandsOnAWindowEdgeOnlyWhenDroppingOntoIt) {
    SnowField f = quiet_field();
    // The cases below treat this surface's edge as lying at y 200 under x 200.
    const SurfaceSpec surface{"5:0", 100.0, 200.0, 200.0};
    sync_surfaces(f, std::span(&surface, 1));
    struct Case {
        const char* name;
        float y;
        bool lands;
    };
    // A clump at 199.5 falls onto the edge and one already 1 px below it still lands, but one 3 px
    // below falls past.
    const Case cases[] = {
        {"just above the edge", 199.5f, true},
        {"already 1 px below", 201.0f, true},
        {"well below", 203.0f, false},
    };
    for (const Case& c : cases) {
        // Each case copies the field so snow landed in one case cannot show up in the next.
        SnowField g = f;
        g.particles.push_back(clump(200.0f, c.y, 1.0f, 1.0f, true));
        update_particles(g, 1.0f);
        EXPECT_EQ(total(g.surfaces[0].profile) > 0.0f, c.lands) << c.name;
    }
}

TEST(ClumpLanding, LostClumpsAreRemoved) {
    SnowField f = quiet_field();
    // Both clumps start outside the 600 px width, one on each side, and move further out and up,
    // so one tick removes them.
    SnowParticle a = clump(619.5f, 100.0f, 1.0f, 1.0f);
    a.vx = 1.0f;
    a.vy = -5.0f;
    SnowParticle b = clump(-19.5f, 100.0f, 1.0f, 1.0f);
    b.vx = -1.0f;
    b.vy = -5.0f;
    f.particles = {a, b};
    update_particles(f, 1.0f);
    EXPECT_TRUE(f.particles.empty());
}

TEST(Crumb, RisesSlowsAndFadesIn32Ticks) {
    SnowField f = quiet_field();
    SnowParticle c;
    c.kind = SnowParticleKind::Crumb;
    c.x = 100.0f;
    c.y = 100.0f;
    c.vy = -0.5f;
    f.particles.push_back(c);
    update_particles(f, 1.0f);
    EXPECT_LT(f.particles[0].y, 100.0f);
    // After one tick vy is -0.5 × 0.93 + 0.006 = -0.459: damped, then pulled slightly down.
    EXPECT_FLOAT_EQ(f.particles[0].vy, -0.5f * 0.93f + 0.006f);
    // The crumb survives 31 ticks in all and is removed on the 32nd.
    for (int i = 1; i < 31; ++i) update_particles(f, 1.0f);
    ASSERT_EQ(f.particles.size(), 1u);
    update_particles(f, 1.0f);
    EXPECT_TRUE(f.particles.empty());
}

TEST(Drips, StartOnlyEarlyInTheClearOnSnowyEdgesAndWithRoom) {
    struct Case {
        const char* name;
        float clear_time;
        std::size_t present;
        float snow;
        bool drips;
    };
    // Drips need an early clear_time (10 drips, 80 does not), fewer than 70 particles (69 drips,
    // 70 does not) and snow deeper than 1.
    const Case cases[] = {
        {"snowy edge", 10.0f, 0, 5.0f, true},  {"too late", 80.0f, 0, 5.0f, false},
        {"69 present", 10.0f, 69, 5.0f, true}, {"70 present", 10.0f, 70, 5.0f, false},
        {"thin snow", 10.0f, 0, 1.0f, false},
    };
    for (const Case& c : cases) {
        SnowField f = quiet_field();
        const SurfaceSpec surface{"5:0", 100.0, 200.0, 200.0};
        sync_surfaces(f, std::span(&surface, 1));
        std::fill(f.surfaces[0].profile.heights.begin(), f.surfaces[0].profile.heights.end(),
                  c.snow);
        f.clear_time = c.clear_time;
        f.particles.resize(c.present);
        spawn_drips(f);
        const std::size_t drips = count_kind(f, SnowParticleKind::Drip);
        EXPECT_EQ(drips > 0, c.drips) << c.name;
        EXPECT_LE(drips, 3u) << c.name;
        for (const SnowParticle& p : f.particles) {
            if (p.kind != SnowParticleKind::Drip) continue;
            // A drip starts at the snow top: with snow 5 that is 200 − 0.4 × 5 = 198.
            EXPECT_FLOAT_EQ(p.y, 200.0f - 0.4f * c.snow);
            EXPECT_GE(p.trail, 2.0f);
        }
    }
}

TEST(ClearingParticles, FallWithoutDriftingAndExpire) {
    SnowField f = quiet_field();
    SnowParticle drip;
    drip.kind = SnowParticleKind::Drip;
    drip.x = 50.0f;
    drip.y = 10.0f;
    drip.vx = 3.0f;
    SnowParticle lump = clump(80.0f, 10.0f, 1.0f, 1.0f);
    lump.vx = 3.0f;
    lump.life = 1.5f;
    f.particles = {drip, lump};
    update_particles_clearing(f, 1.0f);
    ASSERT_EQ(f.particles.size(), 2u);
    // In clearing mode the drip ignores its vx of 3, and its vy grows from 0 to 0.16 in one tick.
    EXPECT_EQ(f.particles[0].x, 50.0f);
    EXPECT_FLOAT_EQ(f.particles[0].vy, 0.16f);
    EXPECT_FLOAT_EQ(f.particles[1].life, 0.95f);  // capped at 1 before fading
    // The clump's life fades from 1 by 0.05 per tick, so it reaches zero after 20 ticks.
    for (int i = 0; i < 19; ++i) update_particles_clearing(f, 1.0f);
    // The clump is gone after 20 ticks, the drip lives 34.
    ASSERT_EQ(f.particles.size(), 1u);
    EXPECT_EQ(f.particles[0].kind, SnowParticleKind::Drip);
}

}  // namespace
}  // namespace nivora
