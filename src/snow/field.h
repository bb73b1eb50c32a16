#pragma once
// The falling snow of one monitor: flakes, the drifts they build on the ground and on
// window edges, and the debris the cursor and moving windows make of them. Works in
// logical pixels of the monitor's work area and ticks of 1/60 s.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/rng.h"
#include "snow/drift.h"
#include "snow/flake.h"
#include "snow/geometry.h"
#include "snow/particles.h"
#include "snow/surfaces.h"

namespace nivora {

struct SnowField {
    std::vector<Flake> flakes;
    std::vector<SnowParticle> particles;
    DriftProfile ground;
    std::vector<DriftSurface> surfaces;
    std::uint64_t frame = 0;  // updates run
    XorShift64 rng;

    bool cursor_present = false;  // a cursor was given this frame
    bool had_prev_cursor = false;
    PointF prev_cursor;
    PointF cursor;
    float plough_x = 0.0f;  // where the last plough stroke ended

    float width = 0.0f;  // logical px
    float height = 0.0f;
    float scale = 1.0f;
    float clear_time = 0.0f;  // 0 normally; ticks since begin_clear (from 0.001) while clearing
    float intensity = 0.0f;   // flake-count multiplier
    float plough_depth = 4.0f;

    // Spare storage for sync_surfaces, so rescans reuse capacity instead of allocating.
    std::vector<DriftSurface> spare_surfaces;
};

// Intensity multipliers of the three density settings.
inline constexpr float kIntensityLow = 0.5f;
inline constexpr float kIntensityMedium = 1.0f;
inline constexpr float kIntensityHigh = 1.8f;

// A field for an overlay of width_px × height_px physical pixels at the given scale.
// Starts at intensity 1 with the whole population lifted above its place and fading in.
SnowField make_snow_field(float width_px, float height_px, float scale, std::uint64_t seed);

// Number of active flakes for a multiplier on this field (at most 320 × multiplier).
std::uint32_t flake_target(const SnowField& field, float multiplier);

// Retires or revives flakes gradually; spawns only what reviving cannot cover.
void set_intensity(SnowField& field, float multiplier);

// One step of `step` ticks. `cursor` is in physical pixels relative to the overlay, and
// absent when the cursor is not over it.
void update(SnowField& field, float step, std::optional<PointF> cursor);

// Eases every flake's emphasis towards 1, or towards 0 where flakes lie over a window
// (or off the monitor) while snow is drawn over windows. `origin` is the field's (0, 0)
// in virtual-screen physical pixels; rectangles are virtual-screen physical pixels.
void update_emphasis(SnowField& field, float step, bool dim_over_windows, float scale,
                     PointD origin, RectD monitor_rect, std::span<const WindowRect> window_rects);

// Starts the switch-off animation: flakes fall away, drifts melt and drip.
void begin_clear(SnowField& field);
bool is_clearing(const SnowField& field);
// True once the switch-off animation has run its course on this field.
bool is_cleared(const SnowField& field);

// Empties every drift and removes the debris at once; falling flakes are left alone.
void clear_drifts(SnowField& field);

// Replaces the window-edge surfaces by those of a new scan (physical px relative to the
// work area). Edges that stayed within 2 px keep their snow; the snow of the others
// falls off as clumps.
void sync_surfaces(SnowField& field, std::span<const SurfaceSpec> specs);

// Debris motion, used by update: the normal step, and the clearing step with drips.
void update_particles(SnowField& field, float step);
void update_particles_clearing(SnowField& field, float step);
void spawn_drips(SnowField& field);

}  // namespace nivora
