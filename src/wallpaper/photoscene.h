#pragma once
// The photo scene: one still night photograph of a snowy village made alive. Over the
// picture the lit windows and garlands glow and breathe, some flare in a short glint,
// waves of brightness run along the lights, the stars twinkle, smoke rises from the
// cottage chimney, the river's reflections ripple, and now and then Santa's sleigh
// crosses in front of the moon. Positions are photo pixels; `view` maps them to the
// screen. One scene per monitor, drawn on any Canvas.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/result.h"
#include "base/rng.h"
#include "render/canvas.h"
#include "render/image_codec.h"
#include "wallpaper/santa.h"
#include "wallpaper/scene_text.h"

namespace nivora {

// Where the animation's photo-space features are in this photo.
inline constexpr RectF kWaterRect{1730.0f, 1015.0f, 2470.0f, 1351.0f};  // 740 × 336
inline constexpr float kSmokeLeft = 200.0f;  // smoke bitmap at x 200..800

struct LightGlint {
    std::uint64_t light = 0;
    float age = 0, duration = 1, angle = 0, size = 1;
};

struct LightWave {
    float x0 = 0, direction = 1, speed = 500, width = 100, age = 0;
};

struct SmokePuff {
    float x = 0, y = 0, size = 7, life = 1, drift = 10;
};

// Decodes an embedded picture: to 8-bit grey, or to straight RGBA. The portable build
// decodes with stb; Windows passes its WIC decoder.
using ImageDecoder = Result<DecodedImage> (*)(std::span<const std::uint8_t> bytes, bool grey);

struct SceneAssets {
    std::span<const std::uint8_t> photo;   // JPEG, 2560 × 1440
    std::span<const std::uint8_t> lights;  // PNG, grey: white where lamplight shows
    std::span<const std::uint8_t> water;   // PNG, grey: white over the river
    std::span<const std::uint8_t> text;    // the scene description
    ImageDecoder decode = &decode_image;
};

// The assets compiled into the program.
SceneAssets embedded_scene_assets();

// The crop: photo px → screen px for a monitor of this size. The photo covers the screen;
// what is cut off is chosen so the cottage and the moon stay in view.
struct SceneView {
    float scale = 1.0f;
    float crop_x = 0.0f, crop_y = 0.0f;  // photo px cut off on the left and at the top
    Matrix3x2 matrix() const {
        return Matrix3x2{scale, 0.0f, 0.0f, scale, -crop_x * scale, -crop_y * scale};
    }
};
SceneView scene_view(float width, float height);

// Coverage a of a generated sprite at (x, y) in [−1, 1]².
float glow_coverage(float x, float y);
float star_coverage(float x, float y);
float flare_coverage(float x, float y);
// The N × N premultiplied BGRA8 sprite of `coverage` in colour c (white-hot core).
std::vector<std::uint8_t> sprite_pixels(std::uint32_t n, Color c, float (*coverage)(float, float));

// A grey mask resampled bilinearly onto a region of the photo (x0, y0, w, h): alpha of an
// otherwise black premultiplied BGRA8 image of w × h.
std::vector<std::uint8_t> resample_mask(const DecodedImage& grey, std::int32_t x0, std::int32_t y0,
                                        std::uint32_t w, std::uint32_t h);

// The largest wave brightness at photo x, 0 without waves.
float wave_value(const std::vector<LightWave>& waves, float x);

struct PhotoScene {
    std::vector<SceneLight> lights;
    std::vector<SceneStar> stars;
    std::vector<LightGlint> glints;
    std::vector<LightWave> waves;
    std::vector<PointF> chimneys;
    std::vector<SmokePuff> smoke;
    SantaState santa;
    XorShift64 rng;
    SceneView view;
    float wave_timer = 1.5f;

    std::unique_ptr<Bitmap> photo, lights_layer, glow, flare, star;
    std::unique_ptr<Bitmap> smoke_bitmap, water_bitmap, water_mask;
    std::unique_ptr<Effect> water_effect, smoke_blur;
    SleighShapes sleigh;

    // What never changes between frames is resampled to the screen once: the photo and
    // the lights layer as the view shows them, so a frame copies them pixel for pixel.
    std::unique_ptr<Bitmap> screen_photo, screen_lights;
    std::vector<RectF> light_tiles;  // screen squares where the lights layer is not empty
    // Every pixel of the screen photo is opaque, so copying it over a whole target of its
    // size leaves nothing of what was there: the frame need not be cleared first.
    bool screen_photo_opaque = false;
    // The whole frame at full strength while a fade runs, drawn onto the screen at the
    // fade's opacity; released when the fade is over.
    std::unique_ptr<Bitmap> faded_frame;
    RectF glow_used, flare_used, star_used;  // the sprites' non-transparent texels
};

struct SceneOptions {
    std::uint32_t width = 1920, height = 1080;  // monitor pixels
    std::uint64_t seed = 1;
    bool quick_santa = false;  // SNOW_SANTA is set
};

// Builds the scene for one monitor: decodes the assets, makes the layers, sprites and
// bitmaps with `canvas`, reads the description. Any failure returns the error.
Result<std::unique_ptr<PhotoScene>> create_photo_scene(Canvas& canvas, const SceneAssets& assets,
                                                       const SceneOptions& options);

// Steps the scene by dt seconds and draws one whole frame into the canvas's target at
// time T (seconds since the wallpaper started) and fade 0..1. The fade dims the finished
// picture as one layer: every pixel's opacity is the fade times its opacity at fade 1.
Result<void> photo_scene_frame(PhotoScene& scene, Canvas& canvas, float T, float dt, float fade);

// The simulation part of a frame (glints, waves, smoke), exposed for tests.
void step_scene(PhotoScene& scene, float T, float dt);

}  // namespace nivora
