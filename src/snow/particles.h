#pragma once
// Snow debris: clumps thrown by the cursor or shed by a moved window, the crumbs of
// powder they leave, and melt drips while the snow is being switched off.
#include <cstdint>
#include <vector>

#include "base/rng.h"

namespace nivora {

struct DriftProfile;
struct DriftSurface;

enum class SnowParticleKind : std::uint8_t { Clump = 0, Crumb = 1, Drip = 2 };

struct SnowParticle {
    float x = 0.0f;
    float y = 0.0f;
    float vx = 0.0f;
    float vy = 0.0f;  // positive is downwards
    float size = 0.0f;
    float life = 1.0f;
    float mass = 0.0f;  // snow a clump gives back to the drift it lands on
    float shape_a = 0.0f;
    float shape_b = 0.0f;
    float shade = 0.0f;
    float trail = 0.0f;
    float rotation = 0.0f;
    float spin = 0.0f;
    SnowParticleKind kind = SnowParticleKind::Clump;
    bool fragment = false;  // born from a split; never splits again
    friend bool operator==(const SnowParticle&, const SnowParticle&) = default;
};

// Caps that keep the particle array to a few hundred entries.
inline constexpr std::size_t kCrumbCap = 220;        // crumbs never raise the array above this
inline constexpr std::size_t kPloughClumpCap = 180;  // no throwing while this many clumps exist
inline constexpr std::size_t kShedCap = 261;         // shedding only below this many particles
inline constexpr std::size_t kSplitCap = 340;        // a landing clump splits below this
inline constexpr std::size_t kDripCap = 69;          // drips start only at or below this

// The lumpy shape, tumble and spin every clump gets: six draws.
void set_clump_look(SnowParticle& p, XorShift64& rng);

// Up to `count` crumbs of powder around (x, y), drifting with vx.
void crumb_burst(std::vector<SnowParticle>& particles, XorShift64& rng, float x, float y, float vx,
                 int count);

// Throws the profile's carried snow as clumps from near column `col`.
void throw_plough_clumps(DriftProfile& profile, std::int32_t col, float x, float base, float dx,
                         std::vector<SnowParticle>& particles, XorShift64& rng);

// Drops one clump from the middle of a group of `g` columns starting at `start`.
void shed_clumps(const DriftSurface& surface, std::int32_t start, std::int32_t g, float mean,
                 float sum, std::vector<SnowParticle>& particles, XorShift64& rng);

std::size_t count_clumps(const std::vector<SnowParticle>& particles);

}  // namespace nivora
