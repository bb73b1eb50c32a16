#pragma once
// The scene description: one line per star, lamp and chimney of the photo, positions as
// fractions of the photo's size. Reading it also takes the per-light and per-star
// random draws, in line order, from the scene's generator.
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/geometry.h"
#include "base/rng.h"

namespace nivora {

inline constexpr float kPhotoWidth = 2560.0f;
inline constexpr float kPhotoHeight = 1440.0f;

struct SceneLight {
    float x = 0, y = 0;  // photo px
    float rate = 1.0f;   // [0.5, 1.6)
    float phase = 0.0f;  // [0, 6.28)
    float size = 1.0f;
    bool foreground = false;  // one of the near lamps, on the cottage in the foreground
};

struct SceneStar {
    float x = 0, y = 0;
    float b = 0.5f;
    float phase = 0.0f;
};

struct SceneDescription {
    std::vector<SceneLight> lights;
    std::vector<SceneStar> stars;
    std::vector<PointF> chimneys;
};

// The lights of the foreground cottage.
constexpr bool is_near_light(float x, float y) {
    return x < 1100.0f && y > 480.0f && y < 1180.0f;
}

// Lines end at LF (a CR before it is dropped) and split at white space. A line of fewer
// than four words is skipped; words 2..4 are x, y, b, a word that does not parse (or a
// position beyond what a float holds in pixels) counting as 0; word 1 picks "star", "light" or
// "chimney", anything else is skipped.
SceneDescription parse_scene_text(std::string_view text, XorShift64& rng);

}  // namespace nivora
