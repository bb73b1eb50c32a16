/*
 * Tests the fireworks simulation: seeding from a clock reading, building a show, stepping it,
 * launching volleys, bursting rockets, splitting and crackling stars, fading flashes and
 * finishing. The exact tests copy the show's generator state before a step, then replay its draws
 * with replay and unit in the same order and check each particle field with exact float equality.
 * Ending with equal generator states proves the step drew neither more nor fewer values. Helpers
 * build a show that never launches and hand-placed rockets and stars, so one behaviour is tested
 * at a time.
 */
#include "fireworks/fireworks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/pi.h"

namespace nivora {
namespace {

// A 1920 by 1080 screen in pixels; launch positions, rise heights and the off-screen tests all
// scale with these two values.
constexpr float kWidth = 1920.0f;
constexpr float kHeight = 1080.0f;
// One 60 Hz frame: the step the finale test takes, and the extra slack it allows in a gap between
// volleys.
constexpr float kFrame = 1.0f / 60.0f;

// A value in [lo, hi) drawn the way the show draws it, for replaying its generator.
float replay(XorShift64& rng, float lo, float hi) {
    // Consumes exactly one draw from rng, so a replay stays aligned only if it makes the same
    // calls in the same order as the show; for example lo -30, hi 30 and a unit of 0.75 give 15.
    return lo + rng.unit() * (hi - lo);
}

// A show that never launches by itself, for placing particles by hand.
Fireworks quiet_show(float scale = 1.0f) {
    // A duration of 0 leaves no time before the end in which to launch, as
    // LaunchesOnlyBeforeTheEnd shows for 0.15 s; the fixed seed keeps hand-built tests repeatable.
    return make_fireworks(kWidth, kHeight, scale, 0.0f, 12345);
}

// prev equals the position, so the first step starts with no streak; life and max_life of 6 are
// what new_rockets looks for, gravity 1 is the full pull and vx is left at its default.
FireworkParticle rocket_at(float x, float y, float vy, BurstKind kind, float power = 1.0f) {
    FireworkParticle p;
    p.x = p.prev_x = x;
    p.y = p.prev_y = y;
    p.vy = vy;
    p.life = p.max_life = 6.0f;
    p.gravity = 1.0f;
    p.power = power;
    p.kind = static_cast<std::uint8_t>(kind);
    return p;
}

// A slow-falling star with drag 1.6, gravity 0.55 and a fixed colour; tests change vx, drag,
// gravity, splits or glitter afterwards as each case needs.
FireworkParticle star_at(float x, float y, float vy, float life) {
    FireworkParticle p;
    p.x = p.prev_x = x;
    p.y = p.prev_y = y;
    p.vy = vy;
    p.life = p.max_life = life;
    p.gravity = 0.55f;
    p.drag = 1.6f;
    p.power = 1.0f;
    p.r = 0.3f;
    p.g = 0.75f;
    p.b = 1.0f;
    return p;
}

// Rockets launched in the step just taken: still at full life less one step.
int new_rockets(const Fireworks& s, float dt) {
    // Exact float comparison: a rocket launched this step has had dt taken from 6.0 once, e.g.
    // 5.85 after a 0.15 s step, while older rockets have lost more. With dt 0 any rocket still at
    // life 6 matches, hand-placed ones included.
    return static_cast<int>(std::count_if(s.particles.begin(), s.particles.end(), [&](auto& p) {
        return p.is_rocket() && p.life == 6.0f - dt;
    }));
}

TEST(FireworksSeed, ComesFromTheWallClockAndIsNeverEven) {
    using std::chrono::nanoseconds;
    // A zero reading gives a zero product, and setting the low bit turns it into 1, so the seed is
    // never zero.
    EXPECT_EQ(fireworks_seed(nanoseconds(0)), 1u);
    // The multiplier is already odd, so setting the low bit leaves one times it unchanged.
    EXPECT_EQ(fireworks_seed(nanoseconds(1)), 0x9e3779b97f4a7c15ULL);
    EXPECT_EQ(fireworks_seed(nanoseconds(2)), (2 * 0x9e3779b97f4a7c15ULL) | 1);
    // 2024-12-31 23:59:50 UTC: the product wraps around 64 bits.
    const std::int64_t ns = 1'735'689'590LL * 1'000'000'000LL + 123'456'789LL;
    EXPECT_EQ(fireworks_seed(nanoseconds(ns)),
              (static_cast<std::uint64_t>(ns) * 0x9e3779b97f4a7c15ULL) | 1);
    // A negative reading is turned into its unsigned 64-bit value before the multiply.
    EXPECT_EQ(fireworks_seed(nanoseconds(-1)), 0x8ff34785799e5cbdULL);
}

TEST(Fireworks, NewShowIsEmptyAndWaitsForItsFirstVolley) {
    // Arguments are width, height, scale, duration in seconds and seed, as the fields checked
    // below show.
    const Fireworks s = make_fireworks(kWidth, kHeight, 1.5f, 60.0f, 77);
    EXPECT_TRUE(s.particles.empty());
    EXPECT_TRUE(s.flashes.empty());
    EXPECT_EQ(s.bursts, 0u);
    EXPECT_EQ(s.glitter_bursts, 0u);
    EXPECT_EQ(s.rng.state, 77u);
    EXPECT_EQ(s.t, 0.0f);
    EXPECT_EQ(s.next_launch, 0.15f);
    EXPECT_EQ(s.duration, 60.0f);
    EXPECT_EQ(s.scale, 1.5f);
    EXPECT_FALSE(fireworks_finished(s));
}

TEST(Fireworks, SameSeedAndStepsGiveTheSameShow) {
    Fireworks a = make_fireworks(kWidth, kHeight, 1.25f, 20.0f, 0x1234567);
    Fireworks b = make_fireworks(kWidth, kHeight, 1.25f, 20.0f, 0x1234567);
    Fireworks other = make_fireworks(kWidth, kHeight, 1.25f, 20.0f, 0x1234569);
    // A separate generator for step sizes, so drawing dt never touches either show's state.
    XorShift64 dts(99);
    bool differed = false;
    for (int i = 0; i < 1800; ++i) {
        // Uneven frames, some of them empty, as the loop delivers them.
        const float dt = i % 17 == 0 ? 0.0f : replay(dts, 0.0f, 0.05f);
        EXPECT_EQ(step_fireworks(a, dt), step_fireworks(b, dt));
        step_fireworks(other, dt);
        // A nearby seed must produce different particles at some step, so the seed really drives
        // the show.
        differed = differed || other.particles != a.particles;
        if (i % 100 == 0) {
            ASSERT_EQ(a.particles, b.particles) << "step " << i;
            ASSERT_EQ(a.flashes, b.flashes) << "step " << i;
        }
    }
    EXPECT_EQ(a.particles, b.particles);
    EXPECT_EQ(a.flashes, b.flashes);
    EXPECT_EQ(a.bursts, b.bursts);
    EXPECT_EQ(a.glitter_bursts, b.glitter_bursts);
    EXPECT_EQ(a.rng.state, b.rng.state);
    EXPECT_GT(a.bursts, 10u);
    EXPECT_TRUE(differed);
}

TEST(Fireworks, FirstVolleyComesWhenTimeFirstReachesItsStart) {
    // Step sizes whose single-precision sums meet 0.15 together with the countdown to
    // the first launch.
    for (float dt : {0.15f, 0.01f, 0.02f, 0.03f, 0.0375f}) {
        Fireworks s = make_fireworks(kWidth, kHeight, 1.0f, 60.0f, 5);
        int steps = 0;
        // Steps until the first particle appears, capped at 100 so a missing launch fails instead
        // of looping forever.
        while (s.particles.empty() && steps < 100) {
            step_fireworks(s, dt);
            ++steps;
        }
        // With the next check this proves the launch came on the first step whose time reached
        // 0.15, not a step late; dt 0.0375 gets there after four steps, the time before being
        // 0.1125.
        EXPECT_GE(s.t, 0.15f) << "dt " << dt;
        EXPECT_LT(s.t - dt, 0.15f) << "dt " << dt;
        EXPECT_GE(new_rockets(s, dt), 1) << "dt " << dt;
    }
}

TEST(Fireworks, VolleyTakesItsDrawsInOrder) {
    const float scale = 1.5f;
    const float dt = 0.15f;
    for (bool finale : {false, true}) {
        for (std::uint64_t seed = 1; seed <= 12; ++seed) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " finale " << finale);
            Fireworks s =
                make_fireworks(kWidth, kHeight, scale, 60.0f, seed * 0x9e3779b97f4a7c15ULL | 1);
            // Time 50 is past 48 s, where the finale test expects finale volleys.
            if (finale) s.t = 50.0f;
            // A copy of the generator taken before the step; the code below must draw exactly what
            // the step draws.
            XorShift64 rng(s.rng.state);
            step_fireworks(s, dt);

            const float u = rng.unit();
            // The first draw sets the volley size: 3 + floor(3u) in the finale, so 3 to 5,
            // otherwise 2 when u < 0.3 and 1 when not. u of 0.5 gives 4 in the finale and 1
            // otherwise.
            const int count = finale ? 3 + static_cast<int>(3.0f * u) : (u < 0.3f ? 2 : 1);
            ASSERT_EQ(new_rockets(s, dt), count);
            struct Launch {
                float power, f, a, vx;
                std::uint8_t kind;
            };
            std::vector<Launch> launches;
            // Each rocket takes five draws in this order: power, horizontal launch fraction,
            // height fraction, one of four kinds, sideways speed.
            for (int i = 0; i < count; ++i) {
                Launch l{};
                l.power = replay(rng, 0.55f, 1.20f);
                l.f = replay(rng, 0.12f, 0.88f);
                l.a = replay(rng, 0.10f, 0.42f);
                l.kind = static_cast<std::uint8_t>(4.0f * rng.unit());
                l.vx = replay(rng, -30.0f, 30.0f) * scale;
                launches.push_back(l);
            }
            // The interval draw comes after every rocket's five draws: 0.22 to 0.45 s in the
            // finale, 0.55 to just under 1.30 s otherwise.
            EXPECT_EQ(s.next_launch, finale ? 0.22f + rng.unit() * (0.45f - 0.22f)
                                            : 0.55f + rng.unit() * 0.74999994f);

            for (int i = 0; i < count; ++i) {
                const FireworkParticle& p = s.particles[i];
                const Launch& l = launches[i];
                EXPECT_EQ(p.kind, l.kind);
                EXPECT_EQ(p.power, l.power);
                EXPECT_EQ(p.vx, l.vx);  // no drag on a rocket
                EXPECT_EQ(p.prev_x, l.f * kWidth);
                EXPECT_EQ(p.prev_y, kHeight + 5.0f);
                // The climb runs from the bottom to a fraction a of the height below the top,
                // lowered by 12% of the height per unit of power under 1.2; a of 0.2 and power 1.2
                // give 1080 - 216 = 864 pixels.
                const float rise = kHeight - kHeight * l.a - kHeight * 0.12f * (1.2f - l.power);
                // 520 is twice the gravity of 260 * scale, so this is the upward speed that
                // gravity brings to rest after exactly rise pixels; one step of gravity has
                // already been added.
                EXPECT_EQ(p.vy, -std::sqrt(rise * 520.0f * scale) + 260.0f * scale * dt);
                // y grows downward, so the start 5 pixels below the screen plus a negative vy
                // moves the rocket up.
                EXPECT_EQ(p.y, kHeight + 5.0f + p.vy * dt);
                // The new velocity moves it, then it wobbles by a fixed amount per step.
                EXPECT_EQ(p.x, (l.f * kWidth + p.vx * dt) + 0.3f * scale * std::sin(0.05f * p.y));
                EXPECT_EQ(p.size, 2.0f * scale * l.power);
                EXPECT_EQ(p.life, 6.0f - dt);
                EXPECT_EQ(p.max_life, 6.0f);
                EXPECT_EQ((Rgb{p.r, p.g, p.b}), kRocketGold);
            }
            // Then three trail sparks per rocket at its new position, each drawing vx, vy
            // and life.
            ASSERT_EQ(s.particles.size(), static_cast<std::size_t>(count * 4));
            // Sparks follow all the rockets, three per rocket in rocket order, so spark i belongs
            // to rocket i / 3; their draws come after the interval draw.
            for (int i = 0; i < count * 3; ++i) {
                const FireworkParticle& spark = s.particles[count + i];
                const FireworkParticle& rocket = s.particles[i / 3];
                EXPECT_TRUE(spark.trail);
                EXPECT_EQ(spark.kind, kStarKind);
                EXPECT_EQ(spark.x, rocket.x);
                EXPECT_EQ(spark.y, rocket.y);
                EXPECT_EQ(spark.prev_x, rocket.x);  // moved only from the next step on
                EXPECT_EQ(spark.power, rocket.power);
                EXPECT_EQ(spark.size, 1.1f * scale * rocket.power);
                EXPECT_EQ(spark.vx, replay(rng, -25.0f, 25.0f) * scale);
                EXPECT_EQ(spark.vy, replay(rng, 20.0f, 90.0f) * scale);
                EXPECT_EQ(spark.life, replay(rng, 0.25f, 0.60f));
            }
            EXPECT_EQ(s.rng.state, rng.state);
        }
    }
}

TEST(Fireworks, BurstTakesItsDrawsInOrder) {
    const float scale = 1.25f;
    const float power = 0.9f;
    const float p = power * scale;
    int singles = 0;
    int doubles = 0;
    for (std::uint64_t seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Fireworks s =
            make_fireworks(kWidth, kHeight, scale, 0.0f, seed * 0x9e3779b97f4a7c15ULL | 1);
        // At scale 1.25 the burst threshold is 31.25 px/s upward, so a rocket at -10 bursts on its
        // first step.
        s.particles.push_back(rocket_at(600.0f, 400.0f, -10.0f, BurstKind::Peony, power));
        XorShift64 rng(s.rng.state);
        // A zero step still emits the rocket's trail and bursts it, so every draw below belongs to
        // this one step.
        step_fireworks(s, 0.0f);

        for (int i = 0; i < 9; ++i) rng.unit();  // the rocket's three trail sparks
        // Two palette picks, each floor(8u) over eight colours: the outer ring's colour and, in a
        // double peony, the inner ring's.
        const auto i1 = static_cast<std::size_t>(8.0f * rng.unit());
        const auto i2 = static_cast<std::size_t>(8.0f * rng.unit());
        // Base star speed in [380, 520) times power times scale.
        const float w = replay(rng, 380.0f, 520.0f) * p;
        ASSERT_EQ(s.flashes.size(), 1u);
        EXPECT_EQ(s.flashes[0].radius, replay(rng, 110.0f, 170.0f) * p);
        // A draw under 0.35 makes a double peony; the counters below require both outcomes among
        // the sixteen seeds.
        const bool single = rng.unit() >= 0.35f;
        (single ? singles : doubles)++;

        // Skips the three trail sparks; the rocket itself no longer appears in the list after
        // bursting.
        const std::vector<FireworkParticle> stars(s.particles.begin() + 3, s.particles.end());
        ASSERT_EQ(stars.size(), single ? 150u : 170u);
        for (std::size_t i = 0; i < stars.size(); ++i) {
            // Only in a double do stars from index 110 on form the inner ring, so a double has 110
            // outer and 60 inner stars.
            const bool inner = i >= 110 && !single;
            const float speed = inner ? 0.5f * w : w;
            // z and theta pick a uniform point on a sphere; the star moves along its projection on
            // the screen, of length sqrt(1 - z*z), so the burst looks like a sphere seen from the
            // front.
            const float z = replay(rng, -1.0f, 1.0f);
            const float theta = replay(rng, 0.0f, kTwoPi);
            const float m = replay(rng, 0.9f, 1.05f);
            // Each star draws in the fixed order z, theta, m, life, flicker; the life range
            // depends on the ring and on single or double.
            const float life = inner ? replay(rng, 1.2f, 1.7f)
                                     : (single ? replay(rng, 1.6f, 2.3f) : replay(rng, 1.5f, 2.2f));
            const bool flicker = rng.unit() < 0.25f;
            const FireworkParticle& star = stars[i];
            ASSERT_EQ(star.vx, std::cos(theta) * std::sqrt(1.0f - z * z) * m * speed) << i;
            ASSERT_EQ(star.vy, std::sin(theta) * std::sqrt(1.0f - z * z) * m * speed) << i;
            ASSERT_EQ(star.life, life) << i;
            ASSERT_EQ(star.flicker, flicker) << i;
            ASSERT_EQ(star.size, (inner ? 1.9f : 2.1f) * p) << i;
            ASSERT_EQ((Rgb{star.r, star.g, star.b}), BURST_PALETTE[inner ? i2 : i1]) << i;
        }
        EXPECT_EQ(s.rng.state, rng.state);
    }
    EXPECT_GT(singles, 0);
    EXPECT_GT(doubles, 0);
}

TEST(Fireworks, ParticlesMoveWithTheirNewVelocity) {
    const float scale = 1.5f;
    const float dt = 0.05f;
    Fireworks s = quiet_show(scale);
    FireworkParticle star = star_at(100.0f, 200.0f, -50.0f, 2.0f);
    star.vx = 100.0f;
    star.drag = 2.4f;
    s.particles.push_back(star);
    step_fireworks(s, dt);
    ASSERT_EQ(s.particles.size(), 1u);
    const FireworkParticle& p = s.particles[0];
    // Drag decays speed exponentially: exp(-0.12) is about 0.887, so vx drops from 100 to about
    // 88.7, and gravity of 0.55 * 390 * 0.05 is added to vy after the drag.
    const float k = std::exp(-2.4f * dt);
    const float vx = 100.0f * k;
    const float vy = -50.0f * k + 0.55f * (260.0f * scale) * dt;
    EXPECT_EQ(p.vx, vx);
    EXPECT_EQ(p.vy, vy);
    // Position moves with the velocity after drag and gravity; prev keeps the start for drawing
    // the streak.
    EXPECT_EQ(p.x, 100.0f + vx * dt);
    EXPECT_EQ(p.y, 200.0f + vy * dt);
    EXPECT_EQ(p.prev_x, 100.0f);
    EXPECT_EQ(p.prev_y, 200.0f);
    EXPECT_EQ(p.life, 2.0f - dt);
}

TEST(Fireworks, SplitPiecesFlyDiagonallyToTheStar) {
    Fireworks s = quiet_show();
    FireworkParticle star = star_at(300.0f, 300.0f, 0.0f, 0.05f);
    star.vx = 100.0f;
    star.gravity = 0.0f;
    star.splits = true;
    star.power = 0.8f;
    s.particles.push_back(star);
    step_fireworks(s, 0.05f);  // life reaches exactly 0: it splits
    ASSERT_EQ(s.particles.size(), 4u);
    // Pieces leave at 230 px/s per unit of power, 184 here at scale 1.
    const float speed = 230.0f * 0.8f;
    for (int k = 0; k < 4; ++k) {
        // Directions 45, 135, 225 and 315 degrees; the star's own 100 px/s sideways motion is not
        // carried into the pieces.
        const float dir = (kPi / 4.0f) + static_cast<float>(k) * (kPi / 2.0f);
        EXPECT_FLOAT_EQ(s.particles[k].vx, std::cos(dir) * speed) << k;
        EXPECT_FLOAT_EQ(s.particles[k].vy, std::sin(dir) * speed) << k;
        EXPECT_EQ((Rgb{s.particles[k].r, s.particles[k].g, s.particles[k].b}),
                  (Rgb{star.r, star.g, star.b}));
    }
    ASSERT_EQ(s.flashes.size(), 1u);
    // Each split makes a small flash whose radius is 35 per unit of power.
    EXPECT_EQ(s.flashes[0].radius, 35.0f * 0.8f);
}

TEST(Fireworks, LaunchesOnlyBeforeTheEnd) {
    struct Case {
        float duration;
        bool launches;
    };
    // A 0.15 s show ends on the very step its first volley falls due, and nothing launches then;
    // 0.3 s leaves room for it.
    for (const Case c : {Case{0.15f, false}, Case{0.3f, true}}) {
        Fireworks s = make_fireworks(kWidth, kHeight, 1.0f, c.duration, 8);
        step_fireworks(s, 0.15f);
        EXPECT_EQ(!s.particles.empty(), c.launches) << c.duration;
    }
}

TEST(Fireworks, RocketBurstsOnceItHasSlowedDown) {
    struct Case {
        float scale, vy;
        bool bursts;
    };
    // The threshold on upward speed is 25 * scale: at scale 1, -25 bursts and -25.5 keeps
    // climbing; at scale 2 the line moves to -50, and a rocket already falling always bursts.
    const Case cases[] = {
        {1.0f, -25.0f, true},  {1.0f, -25.5f, false}, {2.0f, -49.0f, true},
        {2.0f, -51.0f, false}, {1.0f, 30.0f, true},  // already falling
    };
    for (const Case& c : cases) {
        Fireworks s = quiet_show(c.scale);
        s.particles.push_back(rocket_at(500.0f, 300.0f, c.vy, BurstKind::Peony));
        step_fireworks(s, 0.0f);
        EXPECT_EQ(s.bursts, c.bursts ? 1u : 0u) << c.scale << " " << c.vy;
        EXPECT_EQ(s.flashes.size(), c.bursts ? 1u : 0u) << c.scale << " " << c.vy;
    }
}

TEST(Fireworks, FinaleIsDenserAndLaunchesStopAtTheEnd) {
    struct Volley {
        float t;
        int rockets;
        float next_launch;
    };
    int finale_sizes[6] = {};
    for (std::uint64_t seed : {11u, 12u}) {
        Fireworks s = make_fireworks(kWidth, kHeight, 1.0f, 60.0f, seed);
        std::vector<Volley> volleys;
        std::uint64_t bursts = 0;
        std::uint64_t glitter = 0;
        // Runs 15 s past the 60 s duration so the last stars can burn out before
        // fireworks_finished is checked.
        while (s.t < 75.0f) {
            const StepSounds sounds = step_fireworks(s, kFrame);
            // The counters only grow, by what the step reports.
            EXPECT_EQ(s.bursts, bursts + sounds.bangs);
            EXPECT_EQ(s.glitter_bursts, glitter + sounds.crackles);
            EXPECT_LE(s.glitter_bursts, s.bursts);
            bursts = s.bursts;
            glitter = s.glitter_bursts;
            if (const int n = new_rockets(s, kFrame); n > 0)
                volleys.push_back({s.t, n, s.next_launch});
        }
        ASSERT_FALSE(volleys.empty());
        EXPECT_GT(glitter, 0u);
        EXPECT_LT(volleys.back().t, 60.0f);
        for (std::size_t i = 0; i < volleys.size(); ++i) {
            const Volley& v = volleys[i];
            // Volleys after 48 s are held to the finale's limits, earlier ones to the normal 1 to
            // 2 rockets and 0.55 to 1.30 s wait.
            if (v.t > 48.0f) {
                EXPECT_GE(v.rockets, 3);
                EXPECT_LE(v.rockets, 5);
                EXPECT_GE(v.next_launch, 0.22f);
                EXPECT_LT(v.next_launch, 0.45f);
                ++finale_sizes[v.rockets];
                if (i > 0 && volleys[i - 1].t > 48.0f) {
                    const float gap = v.t - volleys[i - 1].t;
                    EXPECT_GE(gap, 0.22f - 1e-4f);
                    // A gap may exceed the drawn interval by up to one frame, since a volley fires
                    // on the first step whose time reaches it; 1e-4 absorbs rounding in the summed
                    // times.
                    EXPECT_LE(gap, 0.45f + kFrame + 1e-4f);
                }
            } else {
                EXPECT_GE(v.rockets, 1);
                EXPECT_LE(v.rockets, 2);
                EXPECT_GE(v.next_launch, 0.55f);
                EXPECT_LT(v.next_launch, 1.30f);
            }
        }
        EXPECT_TRUE(fireworks_finished(s)) << "still burning 15 s after the last launch";
        // A finished show only keeps counting time.
        const std::uint64_t state = s.rng.state;
        step_fireworks(s, kFrame);
        EXPECT_TRUE(s.particles.empty());
        EXPECT_TRUE(s.flashes.empty());
        EXPECT_EQ(s.rng.state, state);
    }
    // Across both seeds, each finale size from 3 to 5 must occur at least once.
    EXPECT_GT(finale_sizes[3], 0);
    EXPECT_GT(finale_sizes[4], 0);
    EXPECT_GT(finale_sizes[5], 0);
}

TEST(Fireworks, ZeroStepStillFiresADueVolleyAndBurstsStalledRockets) {
    Fireworks s = make_fireworks(kWidth, kHeight, 1.0f, 60.0f, 31);
    // Makes the volley due now, so even a step of zero length must fire it while time stays at 0.
    s.next_launch = 0.0f;
    step_fireworks(s, 0.0f);
    const int launched = new_rockets(s, 0.0f);
    EXPECT_GE(launched, 1);
    EXPECT_EQ(s.t, 0.0f);
    // Each rocket left a trail point, hence three sparks.
    EXPECT_EQ(s.particles.size(), static_cast<std::size_t>(launched * 4));
    EXPECT_GT(s.next_launch, 0.0f);

    Fireworks q = quiet_show();
    q.particles.push_back(rocket_at(500.0f, 300.0f, -10.0f, BurstKind::Willow));
    const StepSounds sounds = step_fireworks(q, 0.0f);
    // Sounds list bangs and then crackles: one bang, and no crackle for a willow.
    EXPECT_EQ(sounds, (StepSounds{1, 0}));
    EXPECT_EQ(q.bursts, 1u);
    ASSERT_EQ(q.flashes.size(), 1u);
    EXPECT_EQ(q.flashes[0].age, 0.0f);
    EXPECT_EQ(q.particles.size(), 3u + 130u);  // trail sparks, then the willow
}

TEST(Fireworks, RocketsThatDoNotBurstVanishQuietly) {
    struct Case {
        const char* name;
        FireworkParticle rocket;
    };
    // Climbing fast with life about to run out, so age alone ends it before it ever slows enough
    // to burst.
    FireworkParticle burnt_out = rocket_at(400.0f, 600.0f, -900.0f, BurstKind::Glitter);
    burnt_out.life = 0.01f;
    const Case cases[] = {
        {"six seconds over", burnt_out},
        {"below the screen", rocket_at(400.0f, kHeight + 100.0f, -600.0f, BurstKind::Crossette)},
    };
    for (const Case& c : cases) {
        Fireworks s = quiet_show();
        s.particles.push_back(c.rocket);
        const StepSounds sounds = step_fireworks(s, 0.05f);
        EXPECT_EQ(sounds, StepSounds{}) << c.name;
        EXPECT_EQ(s.bursts, 0u) << c.name;
        EXPECT_TRUE(s.flashes.empty()) << c.name;
        // Only trail sparks may remain: no rocket and no burst star.
        EXPECT_TRUE(std::none_of(s.particles.begin(), s.particles.end(), [](auto& p) {
            return p.is_rocket() || !p.trail;
        })) << c.name;
    }
}

TEST(Fireworks, StarsLeavingDownwardNeitherSplitNorCrackle) {
    struct Case {
        bool splits, glitter;
        float y, life;
        std::size_t born;  // particles made when it ends
        std::size_t flashes;
    };
    // Burning out splits a star into four pieces with one flash, or crackles it into three sparks
    // with none; a star 39 px below the screen and falling leaves with nothing made.
    const Case cases[] = {
        {true, false, 500.0f, 0.01f, 4, 1},  // a crossette star burning out splits
        {false, true, 500.0f, 0.01f, 3, 0},  // a glitter star burning out crackles
        {false, true, 500.0f, 0.05f, 3, 0},  // life ending exactly at 0 counts
        {true, false, kHeight + 39.0f, 1.0f, 0, 0}, {false, true, kHeight + 39.0f, 1.0f, 0, 0},
    };
    for (const Case& c : cases) {
        Fireworks s = quiet_show();
        FireworkParticle star = star_at(300.0f, c.y, 200.0f, c.life);
        star.splits = c.splits;
        star.glitter = c.glitter;
        s.particles.push_back(star);
        step_fireworks(s, 0.05f);
        EXPECT_EQ(s.particles.size(), c.born) << "y " << c.y << " splits " << c.splits;
        EXPECT_EQ(s.flashes.size(), c.flashes) << "y " << c.y << " splits " << c.splits;
    }
}

TEST(Fireworks, EachBurstKindMakesItsStars) {
    struct Case {
        BurstKind kind;
        std::size_t stars_lo, stars_hi;
        float size;  // per unit of power·scale
        float drag, gravity;
        bool splits, glitter;
    };
    const Case cases[] = {
        {BurstKind::Peony, 150, 170, 2.1f, 2.4f, 0.55f, false, false},
        {BurstKind::Willow, 130, 130, 1.7f, 2.0f, 0.32f, false, false},
        {BurstKind::Crossette, 16, 16, 2.6f, 1.6f, 0.55f, true, false},
        {BurstKind::Glitter, 160, 160, 1.5f, 2.4f, 0.45f, false, true},
    };
    const float scale = 1.25f;
    const float power = 0.8f;
    const float p = power * scale;
    for (const Case& c : cases) {
        Fireworks s = quiet_show(scale);
        s.particles.push_back(rocket_at(700.0f, 300.0f, -10.0f, c.kind, power));
        const StepSounds sounds = step_fireworks(s, 0.0f);
        const bool glitter = c.kind == BurstKind::Glitter;
        EXPECT_EQ(sounds, (StepSounds{1, glitter ? 1u : 0u}));
        ASSERT_EQ(s.flashes.size(), 1u);
        EXPECT_GE(s.flashes[0].radius, 110.0f * p);
        EXPECT_LT(s.flashes[0].radius, 170.0f * p);

        std::vector<FireworkParticle> stars(s.particles.begin() + 3, s.particles.end());
        EXPECT_GE(stars.size(), c.stars_lo);
        EXPECT_LE(stars.size(), c.stars_hi);
        // Top speed: the largest base speed 520 times power·scale times the largest multiplier
        // 1.05, plus a tiny relative allowance for rounding.
        const float speed_limit = 520.0f * p * 1.05f * 1.0001f;
        for (const FireworkParticle& star : stars) {
            EXPECT_EQ(star.kind, kStarKind);
            // Every star starts at the burst point, where the flash sits.
            EXPECT_EQ(star.x, s.flashes[0].x);
            EXPECT_EQ(star.prev_y, star.y);
            EXPECT_EQ(star.power, power);
            EXPECT_EQ(star.drag, c.drag);
            EXPECT_EQ(star.gravity, c.gravity);
            EXPECT_EQ(star.splits, c.splits);
            EXPECT_EQ(star.glitter, c.glitter);
            EXPECT_EQ(star.max_life, star.life);
            EXPECT_LE(std::hypot(star.vx, star.vy), speed_limit);
        }
        // The first star of each kind has the nominal size (a double peony's inner
        // ring is smaller).
        EXPECT_EQ(stars.front().size, c.size * p);
        if (c.kind == BurstKind::Willow) {
            EXPECT_EQ((Rgb{stars[0].r, stars[0].g, stars[0].b}), kRocketGold);
        }
        if (glitter) {
            EXPECT_EQ((Rgb{stars[0].r, stars[0].g, stars[0].b}), kGlitterColor);
        }
        if (c.kind == BurstKind::Peony) {
            const auto flickering =
                std::count_if(stars.begin(), stars.end(), [](auto& x) { return x.flicker; });
            EXPECT_GT(flickering, 10);
            EXPECT_LT(flickering, 80);
        }
    }
}

TEST(Fireworks, CrossettesSplitAndGlitterCrackles) {
    const float power = 0.9f;
    for (BurstKind kind : {BurstKind::Crossette, BurstKind::Glitter}) {
        Fireworks s = quiet_show();
        s.particles.push_back(rocket_at(900.0f, 400.0f, -10.0f, kind, power));
        step_fireworks(s, 0.0f);
        // Drops the rocket's trail sparks so only burst stars are counted and aged.
        std::erase_if(s.particles, [](auto& p) { return p.trail; });
        const std::size_t stars = s.particles.size();
        s.flashes.clear();
        // Age the stars to a hair before their end, then end them all in one step.
        float shortest = 10.0f;
        float longest = 0.0f;
        for (auto& p : s.particles) {
            shortest = std::min(shortest, p.life);
            longest = std::max(longest, p.life);
        }
        // With life 0.001 and a 0.01 s step every star ends in the same step, so outcomes can be
        // counted per star.
        for (auto& p : s.particles) p.life = 0.001f;
        step_fireworks(s, 0.01f);
        if (kind == BurstKind::Crossette) {
            EXPECT_GE(shortest, 0.55f);
            EXPECT_LT(longest, 0.75f);
            // Each crossette star becomes four pieces and one flash of its own.
            ASSERT_EQ(s.particles.size(), stars * 4);
            ASSERT_EQ(s.flashes.size(), stars);
            EXPECT_EQ(s.flashes[0].radius, 35.0f * power);
            for (const auto& p : s.particles) {
                EXPECT_NEAR(std::hypot(p.vx, p.vy), 230.0f * power, 0.01f);
                EXPECT_FALSE(p.splits);
                EXPECT_GE(p.life, 0.8f);
                EXPECT_LT(p.life, 1.1f);
                EXPECT_EQ(p.size, 1.9f * power);
            }
            // The four pieces fly at right angles to each other.
            const auto& a = s.particles[0];
            const auto& b = s.particles[1];
            EXPECT_NEAR(a.vx * b.vx + a.vy * b.vy, 0.0f, 0.5f);
        } else {
            // Each glitter star becomes three white crackle sparks with drag 6 and no flash.
            ASSERT_EQ(s.particles.size(), stars * 3);
            EXPECT_TRUE(s.flashes.empty());
            for (const auto& p : s.particles) {
                EXPECT_EQ((Rgb{p.r, p.g, p.b}), kCrackleWhite);
                EXPECT_FALSE(p.glitter);
                EXPECT_GE(p.life, 0.08f);
                EXPECT_LT(p.life, 0.18f);
                EXPECT_EQ(p.drag, 6.0f);
            }
        }
    }
}

TEST(Fireworks, FlashesFadeAfterAThirdOfASecond) {
    Fireworks s = quiet_show();
    // Flashes are given as x, y, age and radius; only age changes as they are stepped.
    s.flashes.push_back({10.0f, 10.0f, 0.0f, 100.0f});
    s.flashes.push_back({20.0f, 20.0f, 0.2f, 100.0f});
    s.flashes.push_back({30.0f, 30.0f, 0.35f, 100.0f});
    s.flashes.push_back({40.0f, 40.0f, 0.3499f, 100.0f});
    step_fireworks(s, 0.0f);  // 0.35 is the end of a flash's life
    // Age 0.35 is removed while 0.3499 survives, so a flash goes once its age reaches 0.35.
    ASSERT_EQ(s.flashes.size(), 3u);
    EXPECT_EQ(s.flashes[2].x, 40.0f);
    s.flashes.pop_back();
    // Ages go from 0 and 0.2 to 0.1 and 0.3, both still alive.
    step_fireworks(s, 0.1f);
    ASSERT_EQ(s.flashes.size(), 2u);
    step_fireworks(s, 0.1f);  // the second reaches 0.4
    ASSERT_EQ(s.flashes.size(), 1u);
    EXPECT_EQ(s.flashes[0].x, 10.0f);
    // The last flash reaches 0.35 on this step and goes.
    step_fireworks(s, 0.15f);  // 0.35: gone
    EXPECT_TRUE(s.flashes.empty());
    // A quiet show with no particles and no flashes left counts as finished.
    EXPECT_TRUE(fireworks_finished(s));
}

}  // namespace
}  // namespace nivora
