#pragma once
// One falling snowflake and how a new one is drawn from the field's generator.
#include "base/pi.h"
#include "base/rng.h"

namespace nivora {

struct Flake {
    float x = 0.0f;
    float y = 0.0f;
    float depth = 0.0f;       // [0, 1): nearer flakes are bigger, faster and brighter
    float size = 0.0f;        // radius measure for drawing
    float fall_speed = 0.0f;  // px per tick before sway and push
    float vx = 0.0f;          // extra velocity from the cursor push
    float vy = 0.0f;
    float phase = 0.0f;  // sway phase
    float sway_freq = 0.0f;
    float sway_amp = 0.0f;
    float alpha = 0.0f;     // base opacity
    float catch_up = 0.0f;  // extra distance still to fall quickly (start-up lift)
    float clear_delay = 0.0f;
    float clear_fade = 0.0f;
    float clear_speed = 0.0f;
    float opacity = 1.0f;    // fade-in / fade-out factor
    float emphasis = -1.0f;  // negative: the next emphasis update takes its target at once
    bool retiring = false;   // stopped and fading out after the intensity was lowered
    friend bool operator==(const Flake&, const Flake&) = default;
};

// Seven draws: depth, x, y, fall speed, phase, sway frequency, sway amplitude. With
// `anywhere` the flake may start at any height; otherwise just above the top edge.
inline Flake spawn_flake(XorShift64& rng, float width, float height, bool anywhere) {
    Flake f;
    f.depth = rng.unit();
    f.x = rng.unit() * width;
    const float u3 = rng.unit();
    f.y = anywhere ? u3 * height : -10.0f - 40.0f * u3;
    f.size = 0.35f + 0.95f * (f.depth * f.depth);
    f.fall_speed = 0.15f + 0.34f * f.depth + 0.08f * rng.unit();
    f.phase = kTwoPi * rng.unit();
    f.sway_freq = 0.008f + 0.007f * rng.unit();
    f.sway_amp = (0.6f + 0.7f * f.depth) * (0.18f + 0.22f * rng.unit());
    f.alpha = 0.42f + 0.16f * f.depth;
    return f;
}

}  // namespace nivora
