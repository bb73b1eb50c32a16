#pragma once
// The wallpaper thread: it attaches to the desktop's wallpaper layer, makes a surface
// and a photo scene for every display, and draws them at up to 30 frames a second on a
// 33.3 ms deadline grid, fading in and out as the main thread asks. The main thread
// talks to it only through a `WallpaperControl`.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"
#include "platform/wallpaper_host.h"
#include "wallpaper/photoscene.h"

namespace nivora {

// The displays as the main loop last saw them change: it hands a new list over after a
// display change, and the wallpaper thread builds its windows again for it. The lock is
// held only to copy the list, so neither thread ever waits on the other's work.
class DisplayHandover {
  public:
    void hand_over(std::vector<MonitorInfo> displays);
    // The list handed over after `seen`, which then becomes its number; none when there
    // is nothing newer.
    std::optional<std::vector<MonitorInfo>> take_newer(std::uint32_t& seen);

  private:
    std::mutex lock_;
    std::vector<MonitorInfo> displays_;
    std::uint32_t number_ = 0;
};

// Shared between the main thread and the wallpaper thread, each value in its own cell.
struct WallpaperControl {
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> shown = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<std::atomic<bool>> active = std::make_shared<std::atomic<bool>>(true);
    // round(255 · fade), written by the wallpaper thread.
    std::shared_ptr<std::atomic<std::uint32_t>> level =
        std::make_shared<std::atomic<std::uint32_t>>(0);
    // A `WallpaperBlock`, written by the wallpaper thread after every search for the layer.
    std::shared_ptr<std::atomic<std::uint8_t>> blocked =
        std::make_shared<std::atomic<std::uint8_t>>(0);
    std::shared_ptr<DisplayHandover> displays = std::make_shared<DisplayHandover>();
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

// Why the thread builds its windows again. The shell that owns the wallpaper layer can
// restart (Explorer crashed or was restarted: the layer and every window in it are
// gone), displays come and go, and the graphics device can be lost.
struct ReattachTriggers {
    bool shell_restarted = false;   // "TaskbarCreated": a new shell announced itself
    bool layer_lost = false;        // a window was destroyed or left the layer
    bool displays_changed = false;  // the main loop handed over new displays
    bool device_lost = false;       // a frame or a present found the device gone

    bool any() const { return shell_restarted || layer_lost || displays_changed || device_lost; }
    ReattachTriggers& operator|=(const ReattachTriggers& o);
};

// Re-attaching is slow (every scene is made again): at most one a second.
inline constexpr Duration kReattachInterval = seconds(1);

// A re-attach may start now when the last attach is at least a second old.
bool reattach_allowed(Instant last_attach, Instant now);

// The causes for the log, in this order: "the shell restarted", "a window left the
// layer", "the displays changed", "the device was lost", joined by " and ".
std::string reattach_causes(const ReattachTriggers& t);

// The seed of the thread's scenes: the wall clock in nanoseconds, or 5 without one.
std::uint64_t wallpaper_seed(std::optional<std::uint64_t> unix_nanos);

struct WallpaperRunOptions {
    SceneAssets assets = embedded_scene_assets();
    bool quick_santa = false;
    bool development = false;  // diagnostics to the host
};

// The body of the wallpaper thread; returns when stopped, or at once without a layer
// or without any display it could draw on. While it runs it builds its windows again,
// with a new fade-in, whenever a re-attach trigger fires (at most once a second), and
// logs one line for each re-attach.
void run_wallpaper(WallpaperHost& host, const WallpaperControl& control,
                   const std::vector<MonitorInfo>& monitors, const WallpaperRunOptions& options);

}  // namespace nivora
