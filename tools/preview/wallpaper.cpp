// nivora-preview wallpaper: one frame of the live wallpaper's photo scene for a screen
// size, at a scene time and fade, optionally with Santa's sleigh in flight. The scene is
// simulated up to that time (its smoke, waves and glints) and the last two seconds are
// drawn frame by frame at 30 per second, so trails and sparkles are what the wallpaper
// would show.
#include <cmath>
#include <cstdio>
#include <optional>

#include "commands.h"
#include "paths.h"
#include "render/png.h"
#include "render/software/software_canvas.h"
#include "wallpaper/photoscene.h"

namespace nivora::preview {

namespace {

struct WallpaperOptions {
    std::uint32_t width = 1920, height = 1080;
    float time = 30.0f;
    float fade = 1.0f;
    std::uint64_t seed = 1;
    // Progress of a forward flight at the frame (0..1), or "moon": where it passes the moon.
    std::optional<float> sleigh;
    bool sleigh_at_moon = false;
    std::string out;
};

bool bad(const char* what) {
    std::fprintf(stderr, "wallpaper: %s\n", what);
    return false;
}

bool read_options(const std::vector<std::string_view>& args, WallpaperOptions& o) {
    o.out = option(args, "--out");
    if (o.out.empty()) return bad("--out FILE is required");
    if (const std::string v = option(args, "--size"); !v.empty()) {
        const std::size_t x = v.find('x');
        if (x == std::string::npos || !parse_number(std::string_view(v).substr(0, x), o.width) ||
            !parse_number(std::string_view(v).substr(x + 1), o.height) || o.width < 16 ||
            o.height < 16 || o.width > 8192 || o.height > 8192)
            return bad("--size wants WIDTHxHEIGHT, 16 to 8192 each");
    }
    if (const std::string v = option(args, "--time"); !v.empty()) {
        if (!parse_number(std::string_view(v), o.time) || !(o.time >= 2.0f && o.time <= 36000.0f))
            return bad("--time wants seconds from 2 to 36000");
    }
    if (const std::string v = option(args, "--fade"); !v.empty()) {
        if (!parse_number(std::string_view(v), o.fade) || !(o.fade >= 0.0f && o.fade <= 1.0f))
            return bad("--fade wants a number from 0 to 1");
    }
    if (const std::string v = option(args, "--seed"); !v.empty()) {
        if (!parse_number(std::string_view(v), o.seed)) return bad("--seed wants a whole number");
    }
    if (const std::string v = option(args, "--sleigh"); !v.empty()) {
        if (v == "moon") {
            o.sleigh_at_moon = true;
            o.sleigh = 0.0f;
        } else {
            float p = 0;
            if (!parse_number(std::string_view(v), p) || !(p >= 0.0f && p < 1.0f))
                return bad("--sleigh wants a progress from 0 to 1, or moon");
            o.sleigh = p;
        }
    }
    return true;
}

// A forward flight placed so that after `lead` seconds it is where the options ask.
SantaFlight place_flight(PhotoScene& scene, const WallpaperOptions& o, float lead) {
    SantaFlight f = start_santa_flight(scene.rng);
    while (!f.forward) f = start_santa_flight(scene.rng);
    float target = *o.sleigh * santa_total_length(f);
    if (o.sleigh_at_moon) {
        // The point of the path closest to the moon's centre.
        float best = 1e9f;
        for (std::size_t i = 0; i < f.points.size(); ++i) {
            const float d = std::hypot(f.points[i].x - 2260.0f, f.points[i].y - 182.0f);
            if (d < best) {
                best = d;
                target = f.lengths[i];
            }
        }
    }
    const float speed =
        150.0f * std::max(0.62f * santa_profile(santa_progress(f, target)), 0.12f) / 0.62f;
    f.s = std::max(target - speed * lead, 0.0f);
    return f;
}

}  // namespace

int wallpaper(const std::vector<std::string_view>& args) {
    WallpaperOptions o;
    if (!read_options(args, o)) return 2;
    auto canvas = create_software_canvas({o.width, o.height});
    SceneOptions so;
    so.width = o.width;
    so.height = o.height;
    so.seed = o.seed;
    auto scene = create_photo_scene(*canvas, embedded_scene_assets(), so);
    if (!scene) {
        std::fprintf(stderr, "wallpaper: scene %s\n", scene.error().describe().c_str());
        return 1;
    }
    PhotoScene& s = **scene;
    constexpr float kDt = 1.0f / 30.0f;
    constexpr float kDrawn = 2.0f;
    // No unasked-for sleigh: without --sleigh the flight timer never runs out.
    if (!o.sleigh) s.santa.timer = 1e9f;
    float T = 0.0f;
    const float warm_until = std::max(o.time - kDrawn, 0.0f);
    // The simulation alone up to the drawn stretch, at most the last 40 s of it (older
    // smoke, waves and glints are gone by then).
    T = std::max(warm_until - 40.0f, 0.0f);
    for (; T + kDt <= warm_until; T += kDt) step_scene(s, T, kDt);
    if (o.sleigh) {
        s.santa.flight = place_flight(s, o, o.time - T);
        s.santa.timer = 1e9f;
    }
    Result<void> drawn;
    for (; T + kDt * 0.5f < o.time; T += kDt) {
        drawn = photo_scene_frame(s, *canvas, T + kDt, kDt, o.fade);
        if (!drawn) break;
    }
    if (!drawn) {
        std::fprintf(stderr, "wallpaper: frame %s\n", drawn.error().describe().c_str());
        return 1;
    }
    auto pixels = canvas->target()->read_back();
    if (!pixels) {
        std::fprintf(stderr, "wallpaper: %s\n", pixels.error().describe().c_str());
        return 1;
    }
    if (auto r = write_png_file(o.out, *pixels); !r) {
        std::fprintf(stderr, "wallpaper: %s\n", r.error().describe().c_str());
        return 1;
    }
    const SceneView v = s.view;
    std::printf("%s: %ux%u, scale %.4f, crop %.1f left %.1f top, %zu puffs, %zu sparkles%s\n",
                o.out.c_str(), o.width, o.height, v.scale, v.crop_x, v.crop_y, s.smoke.size(),
                s.santa.sparkles.size(), s.santa.flight ? ", sleigh in flight" : "");
    PathReport paths(args);
    paths.add(*canvas);
    paths.print();
    return 0;
}

namespace {
const Registration registration{
    {"wallpaper",
     "--size WxH --time SECONDS --fade 0..1 [--sleigh PROGRESS|moon] [--seed N] --out FILE\n"
     "      one frame of the live wallpaper's night village",
     &wallpaper}};
}  // namespace

}  // namespace nivora::preview
