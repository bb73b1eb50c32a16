// Every burst kind, the rocket trail and the sparks of splits and crackles, replayed
// from the show's generator with the ranges and constants of their rules: speeds,
// lives, sizes, drag and gravity, and the order of the draws.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/pi.h"
#include "fireworks/fireworks.h"

namespace nivora {
namespace {

// Redraws one value the way the show does, lo + unit·(hi − lo), advancing the generator by one
// step; calling it in the show's order reproduces each number and leaves the same state behind.
float replay(XorShift64& rng, float lo, float hi) {
    return lo + rng.unit() * (hi - lo);
}

// The position equals the previous one so the rocket has not moved yet; power is carried into the
// trail sparks and stars and scales their sizes and speeds, as the tests below check.
FireworkParticle stalled_rocket(BurstKind kind, float power) {
    FireworkParticle p;
    p.x = p.prev_x = 640.0f;
    p.y = p.prev_y = 360.0f;
    p.vy = -10.0f;  // slower than 25·scale: it bursts in the next step
    p.life = p.max_life = 6.0f;
    p.gravity = 1.0f;
    p.power = power;
    p.kind = static_cast<std::uint8_t>(kind);
    return p;
}

struct Shot {
    Fireworks show;
    XorShift64 replay_rng;  // the generator as it was before the step
};

// A quiet show on a 1280×720 monitor at `scale` in which one rocket bursts at dt = 0.
Shot burst_of(BurstKind kind, float scale, float power, std::uint64_t seed) {
    Shot shot{make_fireworks(1280.0f, 720.0f, scale, 0.0f, seed), XorShift64(1)};
    shot.show.particles.push_back(stalled_rocket(kind, power));
    // Copied after the rocket is pushed and before the step, so it holds the state the burst
    // starts drawing from.
    shot.replay_rng = shot.show.rng;
    step_fireworks(shot.show, 0.0f);
    return shot;
}

// Speeds come from products with sines and cosines and are compared within a few ulps; life, drag,
// gravity and color must match exactly.
void expect_star(const FireworkParticle& star, float vx, float vy, float life, float size,
                 float drag, float gravity, Rgb color, std::size_t i) {
    EXPECT_FLOAT_EQ(star.vx, vx) << i;
    EXPECT_FLOAT_EQ(star.vy, vy) << i;
    EXPECT_EQ(star.life, life) << i;
    EXPECT_EQ(star.max_life, life) << i;
    EXPECT_FLOAT_EQ(star.size, size) << i;
    EXPECT_EQ(star.drag, drag) << i;
    EXPECT_EQ(star.gravity, gravity) << i;
    EXPECT_EQ((Rgb{star.r, star.g, star.b}), color) << i;
}

TEST(RocketTrail, ThreeGoldSparksPerStepDrawnInOrder) {
    const float scale = 1.5f, power = 0.7f;
    Shot shot = burst_of(BurstKind::Willow, scale, power, 0x51u);
    XorShift64& rng = shot.replay_rng;
    const auto& particles = shot.show.particles;
    ASSERT_GE(particles.size(), 3u);
    // Each spark takes three draws in the order vx, vy, life; the speeds scale with scale but life
    // does not, and the size here is 1.1·1.5·0.7 = 1.155.
    for (std::size_t i = 0; i < 3; ++i) {
        const float vx = replay(rng, -25.0f, 25.0f) * scale;
        const float vy = replay(rng, 20.0f, 90.0f) * scale;
        const float life = replay(rng, 0.25f, 0.60f);
        const FireworkParticle& p = particles[i];
        EXPECT_TRUE(p.trail) << i;
        // The first flash marks where the rocket burst, so every spark must start at its x.
        EXPECT_EQ(p.x, shot.show.flashes.at(0).x) << i;  // at the rocket's last place
        expect_star(p, vx, vy, life, 1.1f * scale * power, 3.0f, 0.55f, kRocketGold, i);
        EXPECT_EQ(p.power, power) << i;
    }
}

// The burst's four opening draws; returns the star speed w·P.
float replay_opening(XorShift64& rng, float p, std::size_t& i1) {
    // Nine draws: three for each of the three trail sparks.
    for (int i = 0; i < 9; ++i) rng.unit();  // the trail sparks
    // unit is below 1, so 8·unit picks a palette index from 0 to 7; the crossette test colors its
    // stars with it.
    i1 = static_cast<std::size_t>(8.0f * rng.unit());
    rng.unit();  // the second palette index
    // p is power·scale, so with power 0.9 and scale 1.25 the speed lies between 427.5 and 585.
    const float w = replay(rng, 380.0f, 520.0f) * p;
    rng.unit();  // the flash radius
    return w;
}

TEST(BurstKinds, WillowIsSlowGoldAndLongLived) {
    const float scale = 1.25f, power = 0.9f, p = power * scale;
    Shot shot = burst_of(BurstKind::Willow, scale, power, 0x1234567u);
    std::size_t i1 = 0;
    const float w = replay_opening(shot.replay_rng, p, i1);
    const std::vector<FireworkParticle> stars(shot.show.particles.begin() + 3,
                                              shot.show.particles.end());
    ASSERT_EQ(stars.size(), 130u);
    for (std::size_t i = 0; i < stars.size(); ++i) {
        XorShift64& rng = shot.replay_rng;
        // Four draws per star: z in [−1, 1], angle, speed factor, life; sqrt(1 − z²) projects a
        // point of a sphere onto the screen, so stars near the poles move slowly.
        const float z = replay(rng, -1.0f, 1.0f);
        const float theta = replay(rng, 0.0f, kTwoPi);
        const float m = replay(rng, 0.9f, 1.05f);
        const float life = replay(rng, 3.4f, 4.6f);
        const float radial = std::sqrt(1.0f - z * z);
        // Willow uses 0.8 of w and a size of 1.7·p, here 1.7·1.125 = 1.9125.
        expect_star(stars[i], std::cos(theta) * radial * m * 0.8f * w,
                    std::sin(theta) * radial * m * 0.8f * w, life, 1.7f * p, 2.0f, 0.32f,
                    kRocketGold, i);
        EXPECT_FALSE(stars[i].flicker || stars[i].glitter || stars[i].splits) << i;
    }
    // Matching end states prove the burst draws nothing beyond the replayed values.
    EXPECT_EQ(shot.show.rng.state, shot.replay_rng.state);
}

TEST(BurstKinds, GlitterIsAPaleSphereThatCrackles) {
    const float scale = 1.0f, power = 1.1f, p = power * scale;
    Shot shot = burst_of(BurstKind::Glitter, scale, power, 0xABCDEFu);
    std::size_t i1 = 0;
    const float w = replay_opening(shot.replay_rng, p, i1);
    const std::vector<FireworkParticle> stars(shot.show.particles.begin() + 3,
                                              shot.show.particles.end());
    ASSERT_EQ(stars.size(), 160u);
    for (std::size_t i = 0; i < stars.size(); ++i) {
        XorShift64& rng = shot.replay_rng;
        const float z = replay(rng, -1.0f, 1.0f);
        const float theta = replay(rng, 0.0f, kTwoPi);
        const float m = replay(rng, 0.85f, 1.05f);
        const float life = replay(rng, 1.8f, 2.6f);
        const float radial = std::sqrt(1.0f - z * z);
        // Glitter differs from willow only in numbers and color: 0.85 of w, life 1.8 to 2.6, size
        // 1.5·p, drag 2.4 and gravity 0.45, plus the glitter flag.
        expect_star(stars[i], std::cos(theta) * radial * m * 0.85f * w,
                    std::sin(theta) * radial * m * 0.85f * w, life, 1.5f * p, 2.4f, 0.45f,
                    kGlitterColor, i);
        EXPECT_TRUE(stars[i].glitter) << i;
        EXPECT_FALSE(stars[i].flicker || stars[i].splits) << i;
    }
    EXPECT_EQ(shot.show.rng.state, shot.replay_rng.state);
}

TEST(BurstKinds, CrossetteIsAFlatRingOfSixteenThatSplit) {
    const float scale = 2.0f, power = 0.6f, p = power * scale;
    Shot shot = burst_of(BurstKind::Crossette, scale, power, 0x77u);
    std::size_t i1 = 0;
    const float w = replay_opening(shot.replay_rng, p, i1);
    const std::vector<FireworkParticle> stars(shot.show.particles.begin() + 3,
                                              shot.show.particles.end());
    ASSERT_EQ(stars.size(), 16u);
    for (std::size_t i = 0; i < stars.size(); ++i) {
        XorShift64& rng = shot.replay_rng;
        // Only two draws per star and no z, so the ring stays flat: sixteen directions 22.5°
        // apart, each moved by up to 0.1 radian either way.
        const float jitter = replay(rng, -0.1f, 0.1f);
        const float life = replay(rng, 0.55f, 0.75f);
        const float dir = static_cast<float>(i) / 16.0f * kTwoPi + jitter;
        expect_star(stars[i], std::cos(dir) * 0.8f * w, std::sin(dir) * 0.8f * w, life, 2.6f * p,
                    1.6f, 0.55f, BURST_PALETTE[i1], i);
        EXPECT_TRUE(stars[i].splits) << i;
        EXPECT_FALSE(stars[i].flicker || stars[i].glitter) << i;
    }
    EXPECT_EQ(shot.show.rng.state, shot.replay_rng.state);
}

TEST(BurstSparks, SplitStarsAndCrackleSparksTakeTheirRanges) {
    const float scale = 1.5f, power = 0.8f;
    for (const bool splits : {true, false}) {
        Fireworks s = make_fireworks(1280.0f, 720.0f, scale, 0.0f, 0x99u);
        FireworkParticle star;
        star.x = star.prev_x = 500.0f;
        star.y = star.prev_y = 300.0f;
        star.vx = 40.0f;
        star.vy = 30.0f;
        // A life of 0.01 ends within the step of 0.02, so the star is replaced by its pieces and
        // the particle counts below hold only them.
        star.life = star.max_life = 0.01f;
        star.power = power;
        star.r = 0.3f;
        star.g = 0.75f;
        star.b = 1.0f;
        star.splits = splits;
        star.glitter = !splits;
        s.particles.push_back(star);
        // Copied before the step so the pieces' draws can be replayed from the same state.
        XorShift64 rng = s.rng;
        step_fireworks(s, 0.02f);
        if (splits) {
            ASSERT_EQ(s.particles.size(), 4u);
            for (std::size_t k = 0; k < 4; ++k) {
                // A split piece draws only its life; the final state check shows its direction
                // takes no draw. Its speed is 230·scale·power, here 230·1.2 = 276.
                const float life = replay(rng, 0.8f, 1.1f);
                const FireworkParticle& piece = s.particles[k];
                EXPECT_EQ(piece.life, life) << k;
                EXPECT_FLOAT_EQ(piece.size, 1.9f * scale * power) << k;
                EXPECT_EQ(piece.drag, 2.4f) << k;
                EXPECT_EQ(piece.gravity, 0.55f) << k;
                // The speed is rebuilt from its two components, so it is compared within 0.01
                // rather than exactly.
                EXPECT_NEAR(std::hypot(piece.vx, piece.vy), 230.0f * scale * power, 0.01f) << k;
            }
            EXPECT_FLOAT_EQ(s.flashes.at(0).radius, 35.0f * scale * power);
        } else {
            ASSERT_EQ(s.particles.size(), 3u);
            for (std::size_t k = 0; k < 3; ++k) {
                // A crackle spark takes three draws: angle, speed from 30 to 80 times scale·power,
                // and life.
                const float theta = replay(rng, 0.0f, kTwoPi);
                const float speed = replay(rng, 30.0f, 80.0f) * scale * power;
                const float life = replay(rng, 0.08f, 0.18f);
                expect_star(s.particles[k], std::cos(theta) * speed, std::sin(theta) * speed, life,
                            1.2f * scale * power, 6.0f, 0.55f, kCrackleWhite, k);
            }
        }
        EXPECT_EQ(s.rng.state, rng.state);
    }
}

TEST(BurstSparks, TrailSparksAndSplitStarsMoveWithTheirOwnDragAndGravity) {
    // One step of 0.05 s for a spark made with each kind's drag and gravity factor.
    struct Case {
        float drag, gravity;
    };
    // The three drags match the trail sparks (3.0), split pieces (2.4) and crackle sparks (6.0)
    // above, all with gravity 0.55.
    for (const Case c : {Case{3.0f, 0.55f}, Case{2.4f, 0.55f}, Case{6.0f, 0.55f}}) {
        const float scale = 1.25f, dt = 0.05f;
        Fireworks s = make_fireworks(1280.0f, 720.0f, scale, 0.0f, 5);
        FireworkParticle p;
        p.x = p.prev_x = 100.0f;
        p.y = p.prev_y = 100.0f;
        p.vx = 50.0f;
        p.vy = 60.0f;
        p.life = p.max_life = 0.5f;
        p.drag = c.drag;
        p.gravity = c.gravity;
        s.particles.push_back(p);
        step_fireworks(s, dt);
        // Drag damps the velocity by exp(−drag·dt) before gravity adds gravity·260·scale·dt to vy,
        // so the gravity term is not damped. For drag 3: k = e^−0.15 ≈ 0.861, vx ≈ 43.04 and vy ≈
        // 51.64 + 0.55·260·1.25·0.05 = 51.64 + 8.94 ≈ 60.58.
        const float k = std::exp(-c.drag * dt);
        EXPECT_FLOAT_EQ(s.particles.at(0).vx, 50.0f * k) << c.drag;
        EXPECT_FLOAT_EQ(s.particles.at(0).vy, 60.0f * k + c.gravity * 260.0f * scale * dt)
            << c.drag;
    }
}

}  // namespace
}  // namespace nivora

namespace nivora {
namespace {

TEST(BurstKinds, ADoublePeonysStarsNeitherGlitterNorSplit) {
    int doubles = 0;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        // The | 1 makes every seed odd, so none is zero.
        Shot shot = burst_of(BurstKind::Peony, 1.0f, 1.0f, seed * 0x9e3779b97f4a7c15ull | 1);
        const std::size_t stars = shot.show.particles.size() - 3;
        // A double peony shows as 170 stars; at least one of the twelve seeds must give one, so
        // the flag checks cover a double too.
        if (stars == 170) ++doubles;
        for (std::size_t i = 3; i < shot.show.particles.size(); ++i) {
            EXPECT_FALSE(shot.show.particles[i].glitter) << seed << " " << i;
            EXPECT_FALSE(shot.show.particles[i].splits) << seed << " " << i;
        }
    }
    EXPECT_GT(doubles, 0);
}

}  // namespace
}  // namespace nivora
