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

float seconds_between(Instant from, Instant to) {
    return static_cast<float>(to_seconds(to - from));
}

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

std::uint32_t wallpaper_level(float fade) {
    return round_sat<std::uint32_t>(255.0f * fade);
}

std::uint64_t wallpaper_seed(std::optional<std::uint64_t> unix_nanos) {
    return unix_nanos.value_or(5);
}

void DisplayHandover::hand_over(std::vector<MonitorInfo> displays) {
    std::lock_guard<std::mutex> hold(lock_);
    displays_ = std::move(displays);
    ++number_;
}

std::optional<std::vector<MonitorInfo>> DisplayHandover::take_newer(std::uint32_t& seen) {
    std::lock_guard<std::mutex> hold(lock_);
    if (number_ == seen) return std::nullopt;
    seen = number_;
    return displays_;
}

ReattachTriggers& ReattachTriggers::operator|=(const ReattachTriggers& o) {
    shell_restarted = shell_restarted || o.shell_restarted;
    layer_lost = layer_lost || o.layer_lost;
    displays_changed = displays_changed || o.displays_changed;
    device_lost = device_lost || o.device_lost;
    return *this;
}

bool reattach_allowed(Instant last_attach, Instant now) {
    return now - last_attach >= kReattachInterval;
}

std::string reattach_causes(const ReattachTriggers& t) {
    std::string out;
    auto add = [&](bool on, const char* what) {
        if (!on) return;
        if (!out.empty()) out += " and ";
        out += what;
    };
    add(t.shell_restarted, "the shell restarted");
    add(t.layer_lost, "a window left the layer");
    add(t.displays_changed, "the displays changed");
    add(t.device_lost, "the device was lost");
    return out;
}

namespace {

// A surface and a scene for every display that can have them; the others are skipped
// (and said so in the development profile).
std::vector<WallpaperScene> attach(WallpaperHost& host, const std::vector<MonitorInfo>& monitors,
                                   std::uint64_t seed, const WallpaperRunOptions& options) {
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
            if (options.development)
                host.diagnostic("[wallpaper] scene " + scene.error().describe());
            continue;
        }
        scenes.push_back(WallpaperScene{std::move(*surface), std::move(*scene)});
    }
    return scenes;
}

// Looks for the layer and tells the main loop what the menu should say about it.
bool find_layer(WallpaperHost& host, const WallpaperControl& control) {
    const bool found = host.find_desktop_layer();
    const WallpaperBlock why = found ? WallpaperBlock::None : host.why_no_layer();
    control.blocked->store(static_cast<std::uint8_t>(why), std::memory_order_relaxed);
    return found;
}

void drop_scenes(WallpaperHost& host, std::vector<WallpaperScene>& scenes) {
    for (WallpaperScene& s : scenes) {
        s.scene.reset();
        drop_surface(host, s.surface);
    }
    scenes.clear();
}

}  // namespace

void run_wallpaper(WallpaperHost& host, const WallpaperControl& control,
                   const std::vector<MonitorInfo>& monitors, const WallpaperRunOptions& options) {
    if (!find_layer(host, control)) {
        if (options.development) host.diagnostic("[wallpaper] no desktop layer");
        return;
    }
    const std::uint64_t seed = wallpaper_seed(host.unix_nanos());
    std::vector<MonitorInfo> displays = monitors;
    std::uint32_t displays_seen = 0;
    std::vector<WallpaperScene> scenes = attach(host, displays, seed, options);

    const Instant start = host.now();
    Instant previous = start, deadline = start, last_attach = start;
    float fade = 0.0f;
    // Triggers that fired while a re-attach had to wait for the rate limit, or while
    // the layer was not there to attach to.
    ReattachTriggers pending;
    // Without scenes the thread only stays to re-attach (the shell may come back).
    while (!control.stop->load(std::memory_order_relaxed) && (!scenes.empty() || pending.any())) {
        host.pump_messages();

        if (host.shell_restarted()) pending.shell_restarted = true;
        if (auto fresh = control.displays->take_newer(displays_seen)) {
            displays = std::move(*fresh);
            pending.displays_changed = true;
        }
        for (const WallpaperScene& s : scenes)
            if (!s.surface->attached()) pending.layer_lost = true;
        if (pending.any() && reattach_allowed(last_attach, host.now())) {
            last_attach = host.now();
            drop_scenes(host, scenes);
            if (find_layer(host, control)) {
                scenes = attach(host, displays, seed, options);
                // Displays that all fail (a device still resetting) are tried again.
                if (!scenes.empty() || displays.empty()) {
                    host.write_log("wallpaper: re-attached after " + reattach_causes(pending) +
                                   ", " + std::to_string(scenes.size()) + " of " +
                                   std::to_string(displays.size()) + " displays");
                    pending = {};
                    // A new shell's announcement that came while the windows were being
                    // made is answered by them; a layer that went meanwhile shows at once.
                    host.pump_messages();
                    (void)host.shell_restarted();
                }
                // The new windows fade in as the first ones did.
                fade = 0.0f;
                control.level->store(0, std::memory_order_relaxed);
            }
        }

        deadline = next_wallpaper_deadline(deadline, host.now());
        host.sleep_until(deadline);
        const Instant now = host.now();
        const float dt = std::min(seconds_between(previous, now), 0.1f);
        previous = now;
        fade = step_wallpaper_fade(fade, control.shown->load(std::memory_order_relaxed), dt);
        control.level->store(wallpaper_level(fade), std::memory_order_relaxed);
        if (!control.active->load(std::memory_order_relaxed) || scenes.empty()) {
            // Nothing would be seen, or there is nothing to draw on: look again shortly.
            host.sleep_until(host.now() + kWallpaperInactiveNap);
            continue;
        }
        const float T = seconds_between(start, now);
        for (WallpaperScene& s : scenes) {
            const Result<void> drawn =
                photo_scene_frame(*s.scene, s.surface->canvas(), T, dt, fade);
            if (drawn) {
                if (!s.surface->present() && s.surface->device_lost()) pending.device_lost = true;
            } else {
                if (s.surface->device_lost()) pending.device_lost = true;
                if (options.development)
                    host.diagnostic("[wallpaper] frame " + drawn.error().describe());
            }
        }
        host.frame_done(dt * 1000.0f, seconds_between(now, host.now()) * 1000.0f);
    }
    drop_scenes(host, scenes);
}

}  // namespace nivora
