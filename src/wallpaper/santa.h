#pragma once
// Santa's sleigh: now and then a small dark silhouette drawn by four galloping reindeer
// crosses the night sky of the photo scene in front of the moon, trailing golden
// sparkles. Everything here is in photo pixels; the scene's view maps it to the screen.
#include <memory>
#include <optional>
#include <vector>

#include "base/result.h"
#include "base/rng.h"
#include "render/canvas.h"

namespace nivora {

inline constexpr std::size_t kSantaPathPoints = 361;

struct SantaFlight {
    std::vector<PointF> points;  // the flight path, photo px
    std::vector<float> lengths;  // cumulative arc length at each point, the first 0
    float s = 0.0f;              // distance flown
    float elapsed = 0.0f;        // seconds since the flight began
    bool forward = true;         // false: the path was reversed
};

struct SantaSparkle {
    float x = 0, y = 0;
    float vx = 0, vy = 0;  // px/s
    float age = 0, life = 1;
};

// Where one figure (the sleigh or a reindeer) is: `local` maps its own units to photo px.
struct SantaPose {
    Matrix3x2 local;
    PointF position;  // on the path, photo px (without the bob)
    float scale = 0.0f;
};

// The sleigh's outlines, made once per scene.
struct SleighShapes {
    std::unique_ptr<PathGeometry> body, runners, top;
    StrokeStyle stroke;
};

struct SantaState {
    std::optional<SantaFlight> flight;
    std::vector<SantaSparkle> sparkles;
    float timer = 0.0f;  // seconds until the next flight; frozen during a flight
    bool quick = false;  // SNOW_SANTA: flights every 25 s, the first after 2 s
};

Result<SleighShapes> make_sleigh_shapes(Canvas& canvas);

// The first timer of a scene: 2 s when quick, else a draw in [20, 60).
float first_santa_timer(XorShift64& rng, bool quick);

// A new flight (eleven draws for the path, one for its direction); the caller sets the
// next timer with next_santa_timer right after.
SantaFlight start_santa_flight(XorShift64& rng);
float next_santa_timer(XorShift64& rng, bool quick);

float santa_total_length(const SantaFlight& f);
// Progress from P0 towards P6 (0..1) at distance `s` along the flight's own path.
float santa_progress(const SantaFlight& f, float s);
// Size and speed profile over the progress.
float santa_profile(float p);
// Moves the sleigh on by dt seconds; false once it has reached the end of the path.
bool advance_santa(SantaFlight& f, float dt);
// The figure's pose at look-ahead distance L with vertical offset h (sleigh units).
SantaPose santa_pose(const SantaFlight& f, float look_ahead, float h);

// One frame of the flight inside the scene's main pass: starts flights, moves and draws
// the sleigh, and emits, moves and draws the sparkles (additively, with `glow`). Leaves
// the canvas in source-over blending.
void santa_frame(SantaState& state, XorShift64& rng, Canvas& canvas, const SleighShapes& shapes,
                 const Bitmap& glow, const Matrix3x2& view, float dt, float fade);

}  // namespace nivora
