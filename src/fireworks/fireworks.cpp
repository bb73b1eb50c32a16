/*
 * Simulates a seeded fireworks show. step_fireworks first clears the scratch lists and may launch
 * a volley of rockets. It then moves every particle, recording rocket trail points, apexes, split
 * stars and burnt-out glitter stars in the scratch lists. Only after removing dead particles does
 * it turn those records into new particles and flashes, so particles created in a step are first
 * moved in the next one. Every random value comes from the show's one generator in a fixed order,
 * so reordering any draw changes every later show.
 */
#include "fireworks/fireworks.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/pi.h"

namespace nivora {
namespace {

// A value in [lo, hi) from one generator step. The width hi − lo is a float, as the
// look of a show depends on the exact bits (e.g. [0.55, 1.30) scales u by 0.74999994).
float uniform(XorShift64& rng, float lo, float hi) {
    // Exactly one generator step per value, whatever the range.
    const float u = rng.unit();
    return lo + u * (hi - lo);
}

// floor(n·u) for a small n, from one generator step.
std::uint32_t uniform_index(XorShift64& rng, std::uint32_t n) {
    const float u = rng.unit();
    // The min keeps the index below n even if float rounding makes n·u reach n; for n = 4 and u =
    // 0.6 it gives floor(2.4) = 2.
    return std::min(static_cast<std::uint32_t>(static_cast<float>(n) * u), n - 1);
}

// prev is set to the position, so a new particle has a zero-length motion streak until its first
// step; max_life keeps the starting life for fades, and kind stays kStarKind unless the caller
// changes it.
FireworkParticle spark(float x, float y, float vx, float vy, float life, Rgb color, float size,
                       float drag, float gravity, float power) {
    FireworkParticle p;
    p.x = x;
    p.y = y;
    p.prev_x = x;
    p.prev_y = y;
    p.vx = vx;
    p.vy = vy;
    p.life = life;
    p.max_life = life;
    p.r = color.r;
    p.g = color.g;
    p.b = color.b;
    p.size = size;
    p.drag = drag;
    p.gravity = gravity;
    p.power = power;
    return p;
}

void launch_volley(Fireworks& s) {
    // The finale is the last fifth of the launch period; with a 60 s duration it starts after 48
    // s.
    const bool finale = s.t > 0.8f * s.duration;
    const float u = s.rng.unit();
    int rockets = 0;
    if (finale) {
        // 3 + floor(3u) gives 3, 4 or 5 rockets for u below 1/3, below 2/3 or above; the min
        // guards against 3u rounding up to 3.
        rockets = 3 + std::min(static_cast<int>(3.0f * u), 2);
    } else {
        rockets = u < 0.3f ? 2 : 1;
    }
    for (int i = 0; i < rockets; ++i) {
        // The five draws per rocket come in this order: power, horizontal position, apex height,
        // kind and drift.
        const float power = uniform(s.rng, 0.55f, 1.20f);
        const float f = uniform(s.rng, 0.12f, 0.88f);
        const float a = uniform(s.rng, 0.10f, 0.42f);
        const auto kind = static_cast<std::uint8_t>(uniform_index(s.rng, 4));
        const float vx = uniform(s.rng, -30.0f, 30.0f) * s.scale;
        // The speed that gravity 260·scale brings to rest near a·height from the top,
        // lower for weaker rockets.
        const float rise = s.height - s.height * a - s.height * 0.12f * (1.2f - power);
        const float vy = -std::sqrt(rise * 520.0f * s.scale);
        // The rocket starts 5 px below the bottom edge with no drag and full gravity. If it has
        // not stalled within its 6 s life, the life check removes it.
        FireworkParticle rocket = spark(f * s.width, s.height + 5.0f, vx, vy, 6.0f, kRocketGold,
                                        2.0f * s.scale * power, 0.0f, 1.0f, power);
        rocket.kind = kind;
        s.particles.push_back(rocket);
    }
    // The interval is assigned, not added, so whatever the countdown overshot below zero is
    // dropped.
    s.next_launch = finale ? uniform(s.rng, 0.22f, 0.45f) : uniform(s.rng, 0.55f, 1.30f);
}

// Stars on a sphere, seen from the front: a uniformly random direction projected on
// the screen, so the burst looks round and denser towards its rim.
struct Sphere {
    int count;
    float speed;
    // Each star's speed is the sphere speed times a factor drawn from [factor_lo, factor_hi).
    float factor_lo, factor_hi;
    float life_lo, life_hi;
    // When set, about a quarter of the stars flicker.
    bool flicker_draw;
    Rgb color;
    float size, drag, gravity;
    bool glitter;
};

void add_sphere(Fireworks& s, float x, float y, float power, const Sphere& sp) {
    for (int i = 0; i < sp.count; ++i) {
        // A uniform z in [−1, 1) with a uniform angle gives a uniform direction on the sphere.
        // Dropping z leaves a screen speed factor of √(1−z²); z = 0.8 makes a star move at 60 % of
        // full speed.
        const float z = uniform(s.rng, -1.0f, 1.0f);
        const float theta = uniform(s.rng, 0.0f, kTwoPi);
        const float m = uniform(s.rng, sp.factor_lo, sp.factor_hi);
        const float life = uniform(s.rng, sp.life_lo, sp.life_hi);
        // The && skips the draw when flicker_draw is false, so such a sphere takes four draws per
        // star, not five.
        const bool flicker = sp.flicker_draw && s.rng.unit() < 0.25f;
        const float radial = std::sqrt(1.0f - z * z);
        const float vx = std::cos(theta) * radial * m * sp.speed;
        const float vy = std::sin(theta) * radial * m * sp.speed;
        FireworkParticle p =
            spark(x, y, vx, vy, life, sp.color, sp.size, sp.drag, sp.gravity, power);
        p.flicker = flicker;
        p.glitter = sp.glitter;
        s.particles.push_back(p);
    }
}

void burst(Fireworks& s, const FireworksScratch::Burst& b) {
    // p scales sizes and speeds, while the stars still receive the unscaled power.
    const float p = b.power * s.scale;
    // Both palette indices, the speed and the flash radius are drawn for every burst, even when a
    // kind ignores them.
    const std::uint32_t i1 = uniform_index(s.rng, 8);
    const std::uint32_t i2 = uniform_index(s.rng, 8);
    float w = uniform(s.rng, 380.0f, 520.0f);
    const float flash_radius = uniform(s.rng, 110.0f, 170.0f);

    const auto kind = static_cast<BurstKind>(b.kind);
    Rgb color = BURST_PALETTE[i1];
    if (kind == BurstKind::Willow) color = kRocketGold;
    if (kind == BurstKind::Glitter) color = kGlitterColor;

    // The flash is pushed at age 0 and is aged by dt later in the same step.
    s.flashes.push_back(BurstFlash{b.x, b.y, 0.0f, flash_radius * p});
    w = w * p;

    switch (kind) {
        case BurstKind::Peony: {
            const float u = s.rng.unit();
            // With probability 0.65 the burst is one sphere of 150 stars; otherwise it is 110
            // stars plus an inner sphere of 60 at half speed in the second colour.
            if (u >= 0.35f) {
                add_sphere(
                    s, b.x, b.y, b.power,
                    {150, w, 0.9f, 1.05f, 1.6f, 2.3f, true, color, 2.1f * p, 2.4f, 0.55f, false});
            } else {
                add_sphere(
                    s, b.x, b.y, b.power,
                    {110, w, 0.9f, 1.05f, 1.5f, 2.2f, true, color, 2.1f * p, 2.4f, 0.55f, false});
                add_sphere(s, b.x, b.y, b.power,
                           {60, 0.5f * w, 0.9f, 1.05f, 1.2f, 1.7f, true, BURST_PALETTE[i2],
                            1.9f * p, 2.4f, 0.55f, false});
            }
            break;
        }
        case BurstKind::Willow:
            add_sphere(s, b.x, b.y, b.power,
                       {130, 0.8f * w, 0.9f, 1.05f, 3.4f, 4.6f, false, color, 1.7f * p, 2.0f, 0.32f,
                        false});
            break;
        case BurstKind::Crossette: {
            const float speed = 0.8f * w;
            // The 16 stars are evenly spaced, 22.5° apart, each jittered by up to ±0.1 rad, and
            // short-lived. Their splits flag makes each one split into four when it burns out.
            for (int i = 0; i < 16; ++i) {
                const float jitter = uniform(s.rng, -0.1f, 0.1f);
                const float life = uniform(s.rng, 0.55f, 0.75f);
                const float dir = static_cast<float>(i) / 16.0f * kTwoPi + jitter;
                FireworkParticle star =
                    spark(b.x, b.y, std::cos(dir) * speed, std::sin(dir) * speed, life, color,
                          2.6f * p, 1.6f, 0.55f, b.power);
                star.splits = true;
                s.particles.push_back(star);
            }
            break;
        }
        case BurstKind::Glitter:
            add_sphere(s, b.x, b.y, b.power,
                       {160, 0.85f * w, 0.85f, 1.05f, 1.8f, 2.6f, false, color, 1.5f * p, 2.4f,
                        0.45f, true});
            break;
    }
}

void split(Fireworks& s, const FireworksScratch::Split& sp) {
    // The four fragments leave at 45°, 135°, 225° and 315° from the star's last heading; a star
    // moving right (vy = 0) sends them out diagonally.
    const float phi0 = std::atan2(sp.vy, sp.vx) + kPi / 4.0f;
    const float speed = 230.0f * s.scale * sp.power;
    const Rgb color{sp.r, sp.g, sp.b};
    for (int k = 0; k < 4; ++k) {
        const float life = uniform(s.rng, 0.8f, 1.1f);
        const float dir = phi0 + static_cast<float>(k) * (kPi / 2.0f);
        s.particles.push_back(spark(sp.x, sp.y, std::cos(dir) * speed, std::sin(dir) * speed, life,
                                    color, 1.9f * s.scale * sp.power, 2.4f, 0.55f, sp.power));
    }
    s.flashes.push_back(BurstFlash{sp.x, sp.y, 0.0f, 35.0f * s.scale * sp.power});
}

void crackle(Fireworks& s, const FireworksScratch::Crackle& c) {
    // Three short-lived white sparks with heavy drag (6) mark each burnt-out glitter star.
    for (int i = 0; i < 3; ++i) {
        const float theta = uniform(s.rng, 0.0f, kTwoPi);
        const float speed = uniform(s.rng, 30.0f, 80.0f) * s.scale * c.power;
        const float life = uniform(s.rng, 0.08f, 0.18f);
        s.particles.push_back(spark(c.x, c.y, std::cos(theta) * speed, std::sin(theta) * speed,
                                    life, kCrackleWhite, 1.2f * s.scale * c.power, 6.0f, 0.55f,
                                    c.power));
    }
}

}  // namespace

std::uint64_t fireworks_seed(std::chrono::nanoseconds since_epoch) {
    // A clock before 1970 maps to one fixed seed.
    if (since_epoch.count() < 0) return 0x8ff34785799e5cbdULL;
    const auto nanos = static_cast<std::uint64_t>(since_epoch.count());
    // The product wraps modulo 2^64, and the |1 makes the seed odd, so the xorshift state is never
    // zero.
    return (nanos * 0x9e3779b97f4a7c15ULL) | 1;
}

Fireworks make_fireworks(float width, float height, float scale, float duration,
                         std::uint64_t seed) {
    Fireworks s;
    s.rng = XorShift64(seed);
    s.width = width;
    s.height = height;
    s.scale = scale;
    s.duration = duration;
    s.t = 0.0f;
    s.next_launch = 0.15f;
    return s;
}

StepSounds step_fireworks(Fireworks& s, float dt) {
    FireworksScratch& scratch = s.scratch;
    // clear keeps each list's capacity, so steady stepping stops allocating.
    scratch.trail_points.clear();
    scratch.bursts.clear();
    scratch.splits.clear();
    scratch.crackles.clear();

    s.t += dt;
    // Time advances first; no volley is launched once t reaches duration.
    if (s.t < s.duration) {
        s.next_launch -= dt;
        if (s.next_launch <= 0.0f) launch_volley(s);
    }

    const float gravity = 260.0f * s.scale;
    const float rocket_stall = -25.0f * s.scale;
    // Stars of one burst share their drag, so e^(−drag·dt) is worked out once per run of
    // equal drags; the result is the same bits as computing it per particle.
    float k_drag = std::numeric_limits<float>::quiet_NaN();
    float k = 1.0f;
    for (FireworkParticle& p : s.particles) {
        p.prev_x = p.x;
        p.prev_y = p.y;
        if (p.drag != k_drag) {
            k_drag = p.drag;
            k = std::exp(-p.drag * dt);
        }
        p.vx = p.vx * k;
        // The velocity is updated before the position (semi-implicit Euler). Gravity is positive
        // because y grows downwards.
        p.vy = p.vy * k + p.gravity * gravity * dt;
        p.x += p.vx * dt;
        p.y += p.vy * dt;
        p.life -= dt;
        if (p.is_rocket()) {
            // The wobble is per step, not per second: a rocket shivers the same at any dt.
            p.x += 0.3f * s.scale * std::sin(0.05f * p.y);
            scratch.trail_points.push_back({p.x, p.y, p.power});
            // vy climbs towards zero as the rocket slows, so it bursts once it is slower than
            // 25·scale px/s upwards. Its life is set to 0 so the erase below removes it.
            if (p.vy >= rocket_stall) {
                scratch.bursts.push_back({p.x, p.y, p.kind, p.power});
                p.life = 0.0f;
            }
        }
        // The split keeps the star's final position and velocity, which the split uses for its
        // fragment directions.
        if (p.splits && p.life <= 0.0f) {
            scratch.splits.push_back({p.x, p.y, p.vx, p.vy, p.r, p.g, p.b, p.power});
        }
        if (p.glitter && p.life <= 0.0f) scratch.crackles.push_back({p.x, p.y, p.power});
    }

    // A particle that falls 40 px below the bottom edge is removed while still alive.
    const float floor_y = s.height + 40.0f;
    // std::erase_if on a vector keeps the order of what remains, so particles stay in creation
    // order.
    std::erase_if(s.particles,
                  [&](const FireworkParticle& p) { return p.life <= 0.0f || p.y >= floor_y; });

    // Three gold sparks per trail point, drifting downwards. Spawning them after the erase keeps
    // them from being moved in this step.
    for (const auto& tp : scratch.trail_points) {
        for (int i = 0; i < 3; ++i) {
            const float vx = uniform(s.rng, -25.0f, 25.0f) * s.scale;
            const float vy = uniform(s.rng, 20.0f, 90.0f) * s.scale;
            const float life = uniform(s.rng, 0.25f, 0.60f);
            FireworkParticle p = spark(tp.x, tp.y, vx, vy, life, kRocketGold,
                                       1.1f * s.scale * tp.power, 3.0f, 0.55f, tp.power);
            p.trail = true;
            s.particles.push_back(p);
        }
    }

    StepSounds sounds;
    // Sounds are counted from the apex records before any star is created.
    sounds.bangs = scratch.bursts.size();
    for (const auto& b : scratch.bursts) {
        if (b.kind == static_cast<std::uint8_t>(BurstKind::Glitter)) ++sounds.crackles;
    }
    s.bursts += sounds.bangs;
    s.glitter_bursts += sounds.crackles;

    // Bursts, then splits, then crackles: this order fixes the generator draws.
    for (const auto& b : scratch.bursts) burst(s, b);
    for (const auto& sp : scratch.splits) split(s, sp);
    for (const auto& c : scratch.crackles) crackle(s, c);

    for (BurstFlash& f : s.flashes) f.age += dt;
    // With dt = 1/60 a flash survives 21 steps; it reaches age 0.35 on the 21st and is removed
    // then.
    std::erase_if(s.flashes, [](const BurstFlash& f) { return f.age >= 0.35f; });
    return sounds;
}

bool fireworks_finished(const Fireworks& s) {
    // All three conditions are needed: time past duration, no particles and no flashes.
    return s.t >= s.duration && s.particles.empty() && s.flashes.empty();
}

}  // namespace nivora
