#pragma once
// Paints one snow field into its overlay once per frame: flakes as soft dot sprites
// (streaks while the snow is being switched off), the drifts on window edges and on
// the ground as filled outlines, and the debris between them. Drift outlines are
// expensive to tessellate, so each one is kept as a path geometry and rebuilt only
// when its drift changed, and then at most every sixth frame (every frame while the
// snow melts away).
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "base/result.h"
#include "render/canvas.h"
#include "render/glow_dot.h"
#include "snow/field.h"

namespace nivora {

// One cached drift outline: the geometry and the profile version and field frame it
// was built at.
struct DriftGeometry {
    std::unique_ptr<PathGeometry> geometry;
    std::uint64_t version = 0;
    std::uint64_t frame = 0;
};

// Key of the ground drift in the cache; window-edge drifts use their surface key.
inline constexpr const char* kGroundDriftKey = "ground";

// One per overlay, living as long as it. Owns the drift geometries made with the
// overlay's canvas, so it must be dropped before that canvas.
struct SnowPainter {
    std::unordered_map<std::string, DriftGeometry> drifts;
    PathData outline;  // reused while building an outline, so rebuilds do not allocate
};

// Draws the field into `canvas` (between the overlay's begin and end of frame, on a
// target cleared to transparent). Coordinates are physical pixels: the field's logical
// values times its scale. The first failure to make a dot bitmap or a drift geometry
// ends this frame's snow and is returned; the next frame starts again from the same
// cache.
Result<void> draw_snow(SnowPainter& painter, Canvas& canvas, GlowDotCache& dots,
                       const SnowField& field);

// Side in pixels of a flake's sprite: 35 % larger when fully emphasised, never below 2.
std::uint32_t flake_sprite_size(const Flake& flake, float scale);

}  // namespace nivora
