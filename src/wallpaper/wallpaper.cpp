#include "wallpaper/wallpaper.h"

#include <algorithm>
#include <cmath>

#include "base/numeric.h"

namespace nivora {

namespace {

struct WallpaperScene {
    std::unique_ptr<WallpaperSurface> surface;
    std::unique_ptr<PhotoScene> scene;  // made with the surface's canvas: dropped first
};

// Gives the desktop back its own wallpaper: the window goes, the shell repaints, and
// only then are the device objects released.
void drop_surface(WallpaperHost& host, std::unique_ptr<WallpaperSurface>& surface) {
    surface->destroy_window();
    host.restore_wallpaper();
    surface.reset();
}

float seconds_between(Instant from, Instant to) { return static_cast<float>(to_seconds(to - from)); }

}  // namespace

Instant next_wallpaper_deadline(Instant deadline, Instant now) {
    deadline += kWallpaperFrame;
    if (deadline + kWallpaperFrame < now) deadline = now;
    return deadline;
}

float step_wallpaper_fade(float fade, bool shown, float dt) {
    const float target = shown ? 1.0f : 0.0f;
    fade += (target - fade) * (1.0f - std::exp(-dt / kWallpaperFadeSeconds));
    if (std::abs(target - fade) < 0.001f) fade = target;
    return fade;
}

std::uint32_t wallpaper_level(float fade) { return round_sat<std::uint32_t>(255.0f * fade); }

std::uint64_t wallpaper_seed(std::optional<std::uint64_t> unix_nanos) { return unix_nanos.value_or(5); }

void run_wallpaper(WallpaperHost& host, const WallpaperControl& control,
                   const std::vector<MonitorInfo>& monitors, const WallpaperRunOptions& options) {
    if (!host.find_desktop_layer()) {
        if (options.development) host.diagnostic("[wallpaper] no desktop layer");
        return;
    }
    const std::uint64_t seed = wallpaper_seed(host.unix_nanos());

    std::vector<WallpaperScene> scenes;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        auto surface = host.create_surface(monitors[i]);
        if (!surface) {
            if (options.development) host.diagnostic("[wallpaper] " + surface.error().describe());
            continue;
        }
        SceneOptions so;
        so.width = (*surface)->width();
        so.height = (*surface)->height();
        so.seed = seed + i;
        so.quick_santa = options.quick_santa;
        auto scene = create_photo_scene((*surface)->canvas(), options.assets, so);
        if (!scene) {
            drop_surface(host, *surface);
            if (options.development) host.diagnostic("[wallpaper] scene " + scene.error().describe());
            continue;
        }
        scenes.push_back(WallpaperScene{std::move(*surface), std::move(*scene)});
    }

    const Instant start = host.now();
    Instant previous = start, deadline = start;
    float fade = 0.0f;
    while (!control.stop->load(std::memory_order_relaxed) && !scenes.empty()) {
        host.pump_messages();
        deadline = next_wallpaper_deadline(deadline, host.now());
        host.sleep_until(deadline);
        const Instant now = host.now();
        const float dt = std::min(seconds_between(previous, now), 0.1f);
        previous = now;
        fade = step_wallpaper_fade(fade, control.shown->load(std::memory_order_relaxed), dt);
        control.level->store(wallpaper_level(fade), std::memory_order_relaxed);
        if (!control.active->load(std::memory_order_relaxed)) {
            // Every display is covered: nothing would be seen. Look again shortly.
            host.sleep_until(host.now() + kWallpaperInactiveNap);
            continue;
        }
        const float T = seconds_between(start, now);
        for (WallpaperScene& s : scenes) {
            const Result<void> drawn = photo_scene_frame(*s.scene, s.surface->canvas(), T, dt, fade);
            if (drawn) {
                (void)s.surface->present();
            } else if (options.development) {
                host.diagnostic("[wallpaper] frame " + drawn.error().describe());
            }
        }
        host.frame_done(dt * 1000.0f, seconds_between(now, host.now()) * 1000.0f);
    }
    for (WallpaperScene& s : scenes) {
        s.scene.reset();
        drop_surface(host, s.surface);
    }
}

}  // namespace nivora
