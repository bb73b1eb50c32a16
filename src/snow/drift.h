#pragma once
// Snowdrifts: a height map of 3 px columns that holds the snow on the ground and on
// window top edges, with how flakes and clumps add to it, how it settles, how the
// cursor ploughs it and how it melts away.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/numeric.h"
#include "base/rng.h"
#include "snow/particles.h"

namespace nivora {

inline constexpr float kColumnWidth = 3.0f;
inline constexpr float kGroundScale = 12.0f;
inline constexpr float kSurfaceScale = 10.0f;

struct DriftProfile {
    std::vector<float> heights;   // one per column, logical px
    std::vector<float> capacity;  // most snow a flake can pile on each column
    std::uint64_t version = 0;    // bumped on every change of the heights
    float scale = 0.0f;           // nominal height; caps bump and push deposits
    float melt_level = 0.0f;      // 0 normally, rising to 1 while clearing
    std::int32_t settle = 0;      // remaining settling rounds
    float carry = 0.0f;           // scraped snow not yet thrown as clumps
    float phase = 0.0f;           // [0, 10): varies the melting pattern
    bool is_surface = false;

    std::int32_t columns() const { return static_cast<std::int32_t>(heights.size()); }
    friend bool operator==(const DriftProfile&, const DriftProfile&) = default;
};

// One window edge carrying snow, in logical px of the field.
struct DriftSurface {
    std::string key;
    DriftProfile profile;
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float band_bottom = 0.0f;  // flakes are caught only above this line
    float inset = 0.0f;        // bare margin at each end; the profile starts at left + inset
    friend bool operator==(const DriftSurface&, const DriftSurface&) = default;
};

// `columns` is raised to 1. Draws one value (the melt phase).
DriftProfile new_profile(std::int32_t columns, float scale, bool is_surface, XorShift64& rng);

// A surface for an edge `width` px wide at (left, top). Draws one value.
DriftSurface new_surface(std::string key, float left, float top, float width, XorShift64& rng);

// Height of a column; columns outside the profile read as 0.
inline float column_height(const DriftProfile& p, std::int32_t col) {
    return col >= 0 && col < p.columns() ? p.heights[static_cast<std::size_t>(col)] : 0.0f;
}

// floor(x) as an integer, saturating, NaN → 0. Done by hand because std::floor is an
// out-of-line call on baseline x86-64, and this runs for every flake every frame.
inline std::int32_t floor_i32(float x) {
    std::int32_t i = saturate_cast<std::int32_t>(x);
    if (static_cast<float>(i) > x && i != std::numeric_limits<std::int32_t>::min()) --i;
    return i;
}

// Column under a position measured from the profile's origin.
inline std::int32_t column_at(float offset) {
    return floor_i32(offset / kColumnWidth);
}

// A landed flake: adds a kernel of snow around `col` if that column has room.
bool deposit(DriftProfile& p, std::int32_t col, float amount);
// A landed clump: adds its snow around `col`, capped at the profile's scale.
void bump(DriftProfile& p, std::int32_t col, float amount);
// Slowly evens out slopes steeper than max_slope; runs on every fourth frame only.
void relax(DriftProfile& p, float max_slope, std::uint64_t frame);
// The cursor scrapes snow around `col`, pushes part of it aside and throws the rest.
void plough(DriftProfile& p, std::int32_t col, float depth, float base, float x, float dx,
            std::vector<SnowParticle>& particles, XorShift64& rng);
// One step of melting while the field clears.
void melt(DriftProfile& p, float step, float clear_time);
// Empties the profile at once (the Clear command).
void clear_profile(DriftProfile& p);
// True when some column is higher than 0.05 px.
bool has_snow(const DriftProfile& p);

// The snow of a surface whose window moved or vanished slides off as clumps.
void dislodge(const DriftSurface& surface, std::vector<SnowParticle>& particles, XorShift64& rng);

}  // namespace nivora
