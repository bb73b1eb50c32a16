// The painters' pictures: each simulated from a fixed seed the way the program runs it
// and drawn through the painter's public functions.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "fireworks/fireworks.h"
#include "fireworks/fireworksdraw.h"
#include "fireworks/show.h"
#include "frost/frost.h"
#include "frost/frostdraw.h"
#include "frost/frostgen.h"
#include "menu/menu_paint.h"
#include "menu/menu_panel.h"
#include "menu/snowball.h"
#include "render/glow_dot.h"
#include "scenes/scene_list.h"
#include "snow/field.h"
#include "snow/painter.h"
#include "snow/surfaces.h"
#include "wallpaper/photoscene.h"

namespace nivora {
namespace {

constexpr Color kTransparent{0.0f, 0.0f, 0.0f, 0.0f};

constexpr std::string_view kSnow =
    "snow: the dots are bitmaps drawn at whole pixels and their own size; the drift "
    "outlines and the clumps are antialiased, so their edge pixels may differ";
constexpr std::string_view kFrost =
    "frost: antialiased strokes, blurs and lighting in floating point with each "
    "backend's own kernels, kept in 8 bits between stages (8 levels; stroke edges may "
    "differ)";
constexpr std::string_view kFireworks =
    "fireworks: sprites sampled bilinearly, antialiased flash discs, trails that decay "
    "and bloom through 8-bit images frame after frame (8 levels; edges may differ)";
constexpr std::string_view kCountdown =
    "countdown: a glyph of the system's font on Windows against DejaVu Sans in software, "
    "bloomed; the digit sits in the same place, its shape differs";
constexpr std::string_view kMenu =
    "menu panel: antialiased rounded shapes and text in the system's font on Windows "
    "against DejaVu Sans in software; shapes and colours agree, glyph shapes differ";
constexpr std::string_view kWallpaper =
    "live wallpaper: the photo resampled bilinearly, sprites added, the smoke blurred, "
    "the sleigh's outline antialiased (6 levels; its edges may differ)";

// ---- snow -------------------------------------------------------------------------

// Medium snow after twelve seconds on a 480 × 270 display with one window to settle on.
Result<void> snow(Canvas& canvas) {
    constexpr std::int32_t w = 480, h = 270;
    SnowField field = make_snow_field(w, h, 1.0f, 7);
    set_intensity(field, kIntensityMedium);
    const std::vector<WindowRect> windows = {{0x10010, 120.0, 150.0, 360.0, 240.0}};
    const RectI area{0, 0, w, h};
    const RectD area_d{0.0, 0.0, w, h};
    const std::vector<SurfaceSpec> specs = compute_surfaces(windows, area, area);
    for (int i = 0; i < 12 * 60; ++i) {
        if (i % 15 == 0) sync_surfaces(field, specs);
        update(field, 1.0f, std::nullopt);
        update_emphasis(field, 1.0f, false, 1.0f, PointD{}, area_d, windows);
    }
    GlowDotCache dots;
    SnowPainter painter;
    canvas.begin_draw();
    canvas.set_transform(Matrix3x2::identity());
    canvas.clear(kTransparent);
    const Result<void> drawn = draw_snow(painter, canvas, dots, field);
    const Result<void> ended = canvas.end_draw();
    if (!drawn) return drawn;
    return ended;
}

// ---- frost ------------------------------------------------------------------------

// The frost of a 320 × 200 display grown at "Freeze now" speed to `progress`, a wipe
// across it and the drops it leaves running for half a second.
Result<void> frost(Canvas& canvas, float progress) {
    constexpr std::uint32_t w = 320, h = 200;
    constexpr std::uint64_t seed = 0x10A2B;
    FrostState state = new_frost_state(w, h, 1.0f, seed);
    auto made = FrostPainter::create(canvas, {w, h}, state, 1.0f, seed ^ 0x5EED, {},
                                     [](float fw, float fh, std::uint64_t s) {
                                         return FrostGenerator::ready(generate_frost(fw, fh, s));
                                     });
    if (!made) return std::unexpected(made.error());
    FrostPainter& painter = **made;
    freeze(state, 0.125f);
    auto frame = [&](std::optional<FrostPoint> cursor) -> Result<> {
        step(state, 1.0f, cursor);
        if (state.progress > progress) state.progress = progress;
        return painter.prepare(state, canvas);
    };
    for (int i = 0; state.progress < progress && i < 2000; ++i)
        if (auto r = frame(std::nullopt); !r) return r;
    for (int i = 0; progress >= 1.0f && !painter.is_complete() && i < 100; ++i)
        if (auto r = frame(std::nullopt); !r) return r;
    // A wipe from the upper left towards the middle at 24 px a frame, then the drops run.
    const FrostPoint a{40.0f, 50.0f}, b{220.0f, 120.0f};
    constexpr int kSteps = 8;
    for (int i = 0; i <= kSteps; ++i) {
        const float f = static_cast<float>(i) / kSteps;
        if (auto r = frame(FrostPoint{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f}); !r) return r;
    }
    for (int i = 0; i < 30; ++i)
        if (auto r = frame(std::nullopt); !r) return r;
    canvas.begin_draw();
    canvas.set_transform(Matrix3x2::identity());
    canvas.clear(kTransparent);
    const Result<> drawn = painter.draw(state, canvas);
    const Result<> ended = canvas.end_draw();
    if (!drawn) return drawn;
    return ended;
}

Result<void> frost_growing(Canvas& canvas) {
    return frost(canvas, 0.3f);
}
Result<void> frost_complete(Canvas& canvas) {
    return frost(canvas, 1.0f);
}

// ---- fireworks --------------------------------------------------------------------

constexpr float kStep = 1.0f / 60.0f;
constexpr std::uint32_t kShowW = 480, kShowH = 270;

// The show of a fixed seed stepped to `moment` seconds; the last second is painted
// frame by frame, so the picture carries the trails that screen would show.
Result<void> show_at(Canvas& canvas, float moment) {
    auto painter = create_fireworks_painter(canvas, 1.0f);
    if (!painter) return std::unexpected(painter.error());
    Fireworks show = make_fireworks(static_cast<float>(kShowW), static_cast<float>(kShowH), 1.0f,
                                    kShowDuration, fireworks_seed(std::chrono::nanoseconds(2026)));
    float dim = 0.0f;
    while (show.t + 0.5f * kStep < moment) {
        step_fireworks(show, kStep);
        const bool finished = fireworks_finished(show);
        dim = ease_dim(dim, dim_target(false, finished), kStep);
        if (show.t < moment - 1.0f) continue;
        const Result<> drawn =
            draw_fireworks_frame(*painter, canvas, finished ? nullptr : &show, nullptr, kStep, dim);
        const Result<> ended = canvas.end_draw();
        if (!drawn) return drawn;
        if (!ended) return ended;
    }
    return {};
}

Result<void> fireworks_launch(Canvas& canvas) {
    return show_at(canvas, 0.9f);
}
Result<void> fireworks_burst(Canvas& canvas) {
    return show_at(canvas, 3.2f);
}
Result<void> fireworks_finale(Canvas& canvas) {
    return show_at(canvas, 58.0f);
}

// The countdown's "3" over the undimmed screen, after half a second of its fade.
Result<void> fireworks_countdown(Canvas& canvas) {
    auto painter = create_fireworks_painter(canvas, 1.0f);
    if (!painter) return std::unexpected(painter.error());
    for (int i = 0; i < 3; ++i) {
        const SaluteText digit{"3", SaluteTextKind::Countdown, 0.6f + 0.2f * static_cast<float>(i)};
        const Result<> drawn = draw_fireworks_frame(*painter, canvas, nullptr, &digit, kStep, 0.0f);
        const Result<> ended = canvas.end_draw();
        if (!drawn) return drawn;
        if (!ended) return ended;
    }
    return {};
}

// ---- the menu panel ---------------------------------------------------------------

MenuPanel scene_panel(bool light, float scale) {
    MenuPanel panel;
    panel.light = light;
    panel.scale = scale;
    panel.english = true;
    panel.view.snow_on = true;
    panel.view.frost_on = false;
    panel.view.intensity = 2;
    panel.hover = 1;
    return panel;
}

SizeU panel_size(bool light, float scale) {
    const MenuPanel panel = scene_panel(light, scale);
    return {static_cast<std::uint32_t>(to_pixels(kPanelWidthDips, scale)),
            static_cast<std::uint32_t>(panel_height_pixels(panel))};
}

Result<void> menu(Canvas& canvas, bool light, float scale) {
    const MenuPanel panel = scene_panel(light, scale);
    const SnowballStyle style = light ? SnowballStyle::Outlined : SnowballStyle::Plain;
    auto small = snowball_bitmap(canvas, static_cast<std::uint32_t>(to_pixels(22, scale)), style);
    if (!small) return std::unexpected(small.error());
    auto large = snowball_bitmap(canvas, static_cast<std::uint32_t>(to_pixels(48, scale)), style);
    if (!large) return std::unexpected(large.error());
    return paint_panel(canvas, panel, {small->get(), large->get()});
}

Result<void> menu_dark_100(Canvas& canvas) {
    return menu(canvas, false, 1.0f);
}
Result<void> menu_light_100(Canvas& canvas) {
    return menu(canvas, true, 1.0f);
}
Result<void> menu_dark_150(Canvas& canvas) {
    return menu(canvas, false, 1.5f);
}
Result<void> menu_light_150(Canvas& canvas) {
    return menu(canvas, true, 1.5f);
}

// ---- the live wallpaper -----------------------------------------------------------

// The night village on a 480 × 270 screen at 30 s, with the sleigh passing the moon;
// the last second drawn at 30 frames a second for its sparkles.
Result<void> wallpaper(Canvas& canvas) {
    SceneOptions options;
    options.width = 480;
    options.height = 270;
    options.seed = 1;
    auto made = create_photo_scene(canvas, embedded_scene_assets(), options);
    if (!made) return std::unexpected(made.error());
    PhotoScene& scene = **made;
    constexpr float kDt = 1.0f / 30.0f, kTime = 30.0f, kDrawn = 1.0f;
    scene.santa.timer = 1e9f;
    float t = 0.0f;
    for (; t + kDt <= kTime - kDrawn; t += kDt) step_scene(scene, t, kDt);
    // A forward flight, placed so that when the drawing ends it is nearest the moon.
    SantaFlight flight = start_santa_flight(scene.rng);
    while (!flight.forward) flight = start_santa_flight(scene.rng);
    float target = 0.0f, best = 1e9f;
    for (std::size_t i = 0; i < flight.points.size(); ++i) {
        const float d = std::hypot(flight.points[i].x - 2260.0f, flight.points[i].y - 182.0f);
        if (d < best) {
            best = d;
            target = flight.lengths[i];
        }
    }
    const float speed =
        150.0f * std::max(0.62f * santa_profile(santa_progress(flight, target)), 0.12f) / 0.62f;
    flight.s = std::max(target - speed * (kTime - t), 0.0f);
    scene.santa.flight = flight;
    for (; t + kDt * 0.5f < kTime; t += kDt)
        if (auto r = photo_scene_frame(scene, canvas, t + kDt, kDt, 1.0f); !r) return r;
    return {};
}

// Frost draws its arrival times with the min blend and adds its glow; the fireworks
// tint their dot sprites, light bursts with a radial gradient and decay the trails with
// a copy; the wallpaper adds its lights.
constexpr SceneNeeds kFrostNeeds =
    needs({Facility::Antialiasing, Facility::PrimitiveBlends, Facility::CompositeModes});
constexpr SceneNeeds kShowNeeds = needs({Facility::Antialiasing, Facility::TintedSprites,
                                         Facility::RadialGradients, Facility::CompositeModes});
constexpr SceneNeeds kMenuNeeds = needs({Facility::Antialiasing});
constexpr SceneNeeds kWallpaperNeeds = needs({Facility::Antialiasing, Facility::PrimitiveBlends});

}  // namespace

std::span<const Scene> painter_scenes() {
    // Made on first use: a panel's size comes from the menu's layout, which must not be
    // asked before its own statics exist.
    static const std::vector<Scene> scenes = {
        {"snow", {480, 270}, {3, 0.03f, kSnow}, needs({Facility::Antialiasing}), &snow},
        {"frost-030", {320, 200}, {8, 0.02f, kFrost}, kFrostNeeds, &frost_growing},
        {"frost-100", {320, 200}, {8, 0.02f, kFrost}, kFrostNeeds, &frost_complete},
        {"fireworks-launch",
         {kShowW, kShowH},
         {8, 0.02f, kFireworks},
         kShowNeeds,
         &fireworks_launch},
        {"fireworks-burst", {kShowW, kShowH}, {8, 0.02f, kFireworks}, kShowNeeds, &fireworks_burst},
        {"fireworks-finale",
         {kShowW, kShowH},
         {8, 0.02f, kFireworks},
         kShowNeeds,
         &fireworks_finale},
        {"fireworks-countdown",
         {kShowW, kShowH},
         {8, 0.06f, kCountdown},
         kShowNeeds,
         &fireworks_countdown},
        {"menu-dark-100", panel_size(false, 1.0f), {3, 0.12f, kMenu}, kMenuNeeds, &menu_dark_100},
        {"menu-light-100", panel_size(true, 1.0f), {3, 0.12f, kMenu}, kMenuNeeds, &menu_light_100},
        {"menu-dark-150", panel_size(false, 1.5f), {3, 0.12f, kMenu}, kMenuNeeds, &menu_dark_150},
        {"menu-light-150", panel_size(true, 1.5f), {3, 0.12f, kMenu}, kMenuNeeds, &menu_light_150},
        {"wallpaper-sleigh", {480, 270}, {6, 0.02f, kWallpaper}, kWallpaperNeeds, &wallpaper},
    };
    return scenes;
}

}  // namespace nivora
