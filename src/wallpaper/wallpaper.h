#pragma once
// The wallpaper thread: it attaches to the desktop's wallpaper layer, makes a surface
// and a photo scene for every display, and draws them at up to 30 frames a second on a
// 33.3 ms deadline grid, fading in and out as the main thread asks. The main thread
// talks to it only through a `WallpaperControl`.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/time.h"
#include "platform/wallpaper_host.h"
#include "wallpaper/photoscene.h"

namespace nivora {

// Shared between the main thread and the wallpaper thread, each value in its own cell.
struct WallpaperControl {
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> shown = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<std::atomic<bool>> active = std::make_shared<std::atomic<bool>>(true);
    // round(255 · fade), written by the wallpaper thread.
    std::shared_ptr<std::atomic<std::uint32_t>> level = std::make_shared<std::atomic<std::uint32_t>>(0);
};

inline constexpr Duration kWallpaperFrame = std::chrono::nanoseconds(33'333'333);
inline constexpr Duration kWallpaperInactiveNap = millis(200);
inline constexpr float kWallpaperFadeSeconds = 0.42f;

// The next frame deadline after `deadline`: one frame on, or now when that is already
// more than a frame behind (the grid resynchronises instead of catching up).
Instant next_wallpaper_deadline(Instant deadline, Instant now);

// The fade after dt seconds towards 1 (shown) or 0; it snaps to the target within 0.001.
float step_wallpaper_fade(float fade, bool shown, float dt);

// round(255 · fade).
std::uint32_t wallpaper_level(float fade);

// The seed of the thread's scenes: the wall clock in nanoseconds, or 5 without one.
std::uint64_t wallpaper_seed(std::optional<std::uint64_t> unix_nanos);

struct WallpaperRunOptions {
    SceneAssets assets = embedded_scene_assets();
    bool quick_santa = false;
    bool development = false;  // diagnostics to the host
};

// The body of the wallpaper thread; returns when stopped, or at once without a layer
// or without any display it could draw on.
void run_wallpaper(WallpaperHost& host, const WallpaperControl& control,
                   const std::vector<MonitorInfo>& monitors, const WallpaperRunOptions& options);

}  // namespace nivora
