#pragma once
// The fireworks show as a particle simulation in the pixel space of one monitor.
// Rockets rise from below the bottom edge, wobble, and burst near a random apex into
// one of four star patterns; some stars split or crackle when they burn out, and every
// burst leaves a short glow disc. Pure logic: the owner steps it once per drawn frame
// and reads the counters to know when to ask for a bang or a crackle.
//
// All arithmetic is single precision and every random draw takes exactly one step of
// the show's generator, so a seed and a sequence of steps always replay the same show.
#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

#include "base/rng.h"

namespace nivora {

enum class BurstKind : std::uint8_t { Peony = 0, Willow = 1, Crossette = 2, Glitter = 3 };

struct Rgb {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr std::array<Rgb, 8> BURST_PALETTE = {{
    {1.0f, 0.18f, 0.28f},
    {1.0f, 0.78f, 0.30f},
    {0.30f, 0.75f, 1.0f},
    {0.45f, 1.0f, 0.45f},
    {0.80f, 0.35f, 1.0f},
    {1.0f, 0.50f, 0.15f},
    {0.35f, 1.0f, 0.95f},
    {1.0f, 0.40f, 0.75f},
}};

// Rockets and their trail sparks are gold, glitter stars pale gold, crackle sparks white.
inline constexpr Rgb kRocketGold = {1.0f, 0.72f, 0.32f};
inline constexpr Rgb kGlitterColor = {1.0f, 0.9f, 0.7f};
inline constexpr Rgb kCrackleWhite = {1.0f, 1.0f, 1.0f};

// `kind` of every star and spark; a rocket carries the BurstKind it will burst into.
inline constexpr std::uint8_t kStarKind = 255;

struct FireworkParticle {
    float x = 0.0f;
    float y = 0.0f;
    float prev_x = 0.0f;  // position at the start of the last step: the motion streak
    float prev_y = 0.0f;
    float vx = 0.0f;  // px/s
    float vy = 0.0f;
    float life = 0.0f;  // seconds left
    float max_life = 0.0f;
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float size = 0.0f;     // nominal radius, px
    float drag = 0.0f;     // velocity shrinks by e^(−drag·dt) per step
    float gravity = 0.0f;  // factor on the show's gravity
    float power = 0.0f;    // the rocket's power, passed on to all it creates
    std::uint8_t kind = kStarKind;
    bool splits = false;   // splits into four when it burns out
    bool glitter = false;  // twinkles, crackles when it burns out
    bool flicker = false;  // flickers during the last 45 % of its life
    bool trail = false;    // a rocket-trail spark

    bool is_rocket() const { return kind != kStarKind; }
    friend bool operator==(const FireworkParticle&, const FireworkParticle&) = default;
};

struct BurstFlash {
    float x = 0.0f;
    float y = 0.0f;
    float age = 0.0f;  // seconds
    float radius = 0.0f;
    friend bool operator==(const BurstFlash&, const BurstFlash&) = default;
};

// Per-step lists, kept between steps only so their storage is reused.
struct FireworksScratch {
    struct TrailPoint {
        float x, y, power;
    };
    struct Burst {
        float x, y;
        std::uint8_t kind;
        float power;
    };
    struct Split {
        float x, y, vx, vy, r, g, b, power;
    };
    struct Crackle {
        float x, y, power;
    };
    std::vector<TrailPoint> trail_points;
    std::vector<Burst> bursts;
    std::vector<Split> splits;
    std::vector<Crackle> crackles;
};

struct Fireworks {
    std::vector<FireworkParticle> particles;  // in creation order
    std::vector<BurstFlash> flashes;
    std::uint64_t bursts = 0;          // rockets that reached their apex
    std::uint64_t glitter_bursts = 0;  // of those, bursts of kind Glitter
    XorShift64 rng;
    float width = 0.0f;  // monitor size, px
    float height = 0.0f;
    float scale = 1.0f;        // DPI scale: every speed, size and acceleration is multiplied by it
    float t = 0.0f;            // seconds since the show began
    float duration = 0.0f;     // seconds during which rockets are launched
    float next_launch = 0.0f;  // seconds until the next volley
    FireworksScratch scratch;
};

// Length of the New Year show and of a show started on demand.
inline constexpr float kShowDuration = 60.0f;

// What one step added to the counters: one bang per burst, one crackle per glitter burst.
struct StepSounds {
    std::uint64_t bangs = 0;
    std::uint64_t crackles = 0;
    friend constexpr bool operator==(const StepSounds&, const StepSounds&) = default;
};

// The seed of a show from the wall clock, given as the time since 1970-01-01 UTC.
// A clock before 1970 gets a fixed seed.
std::uint64_t fireworks_seed(std::chrono::nanoseconds since_epoch);

// A new show: no particles, zero counters, first volley after 0.15 s.
Fireworks make_fireworks(float width, float height, float scale, float duration,
                         std::uint64_t seed);

// Advances the show by dt seconds (the loop passes at most 0.05 s) and reports the
// growth of `bursts` and `glitter_bursts`.
StepSounds step_fireworks(Fireworks& show, float dt);

// No more launches and nothing left to draw.
bool fireworks_finished(const Fireworks& show);

}  // namespace nivora
