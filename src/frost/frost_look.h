#pragma once
// How the frosted glass looks: the strokes, the embossing light, the haze and the glow of
// the growing front, and how the expensive work is cut into bands. Every length is in
// pixels at scale 1 unless it says otherwise. The painter's bookkeeping of what is out
// of date derives every reach it uses from these, so that a change of look here needs no
// other edit.
#include <cstdint>

#include "render/canvas.h"
#include "render/geometry.h"

namespace nivora::frost_look {

// A colour at a strength: the premultiplied colour × strength, the alpha the strength.
// Worked in double and rounded once, so that each channel is the float nearest the
// product.
struct Tint {
    double red, green, blue;
    double strength;
};

// The strokes: white with a touch of blue. Plain needles (kind 1) are fainter and a
// little wider than the ferns.
inline constexpr Color kStrokeColor{0.9f, 0.95f, 1.0f, 1.0f};
inline constexpr float kNeedleOpacity = 0.42f;
inline constexpr float kNeedleWidening = 1.15f;
// The arrival lines are this much wider than their strokes, so that the reveal covers
// the strokes' anti-aliased rims.
inline constexpr float kArrivalWidening = 0.6f;

// The growth shown by the tables: a stroke fades in over this much growth time either
// side of the progress, and the front lights the strokes of the last kFrontLength.
inline constexpr float kRevealSoftness = 0.002f;
inline constexpr float kFrontLength = 0.012f;

// The embossing: the pattern blurred into a height map (deviation × scale) and lit from
// the upper left by a cool light, diffuse and specular.
inline constexpr float kHeightBlur = 0.9f;
inline constexpr float kSurfaceScale = 1.4f;  // × scale
inline constexpr float kLightAzimuth = 225.0f;
inline constexpr float kLightElevation = 50.0f;
inline constexpr float kSpecularExponent = 24.0f;
inline constexpr Tint kLight{0.88, 0.92, 0.98, 1.0};
inline constexpr Tint kDiffuseStrong{kLight.red, kLight.green, kLight.blue, 0.68};
inline constexpr Tint kDiffuseFaint{kLight.red, kLight.green, kLight.blue, 0.42};
inline constexpr Tint kSpecular{1.0, 1.0, 1.0, 0.9};

// The haze around the crystals: the revealed pattern blurred twice (deviation × scale),
// far out faint and close in stronger, in one bluish tint.
inline constexpr double kHazeRed = 0.55, kHazeGreen = 0.65, kHazeBlue = 0.85;
inline constexpr float kHazeFarBlur = 20.0f;
inline constexpr float kHazeNearBlur = 5.0f;
inline constexpr Tint kHazeFar{kHazeRed, kHazeGreen, kHazeBlue, 0.07};
inline constexpr Tint kHazeNear{kHazeRed, kHazeGreen, kHazeBlue, 0.16};

// The growing front glows: its image blurred (deviation × scale) and added.
inline constexpr float kFrontGlowBlur = 1.6f;

// The melt drops and their glints.
inline constexpr Color kDropColor{0.88f, 0.95f, 1.0f, 0.9f};
inline constexpr Color kHighlightColor{1.0f, 1.0f, 1.0f, 0.9f};

// A Gaussian blur of a deviation reaches less than four deviations.
constexpr float gaussian_reach(float deviation) {
    return 4.0f * deviation;
}

// The lighting and the haze are worked one band of the width per frame. A band's wide
// rectangle reaches beyond its narrow one as far as the far haze's blur does at scale 1:
// it feeds the blurs and the lighting near the band's edges.
inline constexpr std::uint32_t kBands = 3;
inline constexpr std::int32_t kBandMargin = static_cast<std::int32_t>(gaussian_reach(kHazeFarBlur));

}  // namespace nivora::frost_look
