#pragma once
// The main loop's side of the live wallpaper: starting the wallpaper thread, telling it
// whether to show and whether to draw at all, handing it new displays, and letting it
// go once it has faded out. The main thread never waits on the wallpaper thread: that
// thread lives among the shell's windows, and a hung shell may hold it for a while.
#include <future>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "base/geometry.h"
#include "base/time.h"
#include "platform/displays.h"
#include "wallpaper/wallpaper.h"

namespace nivora {

struct MonitorSlot;
struct Ports;

// The running wallpaper thread with its shared control.
struct WallpaperThread {
    WallpaperControl control;
    std::thread thread;
    std::future<void> finished;  // ready once the thread body has returned
};

struct WallpaperLoop {
    std::unique_ptr<WallpaperThread> handle;  // from the thread's start until it is let go
    // Threads told to stop that have not finished yet; joined once they have.
    std::vector<std::unique_ptr<WallpaperThread>> leaving;
    // The displays the thread was last given, and whether the system reported a display
    // change since: the next rebuild of the slots hands the new displays over.
    std::vector<MonitorInfo> handed;
    bool displays_changed = false;
    // How long the end of the run waits for leaving threads before it gives up on them.
    Duration shutdown_grace = seconds(2);
};

// Starts the thread when the setting is on and none exists (start-up, once a second).
void start_wallpaper_if_on(WallpaperLoop& wallpaper, bool on, const std::vector<MonitorSlot>& slots,
                           Ports& ports, bool development);
// After the Wallpaper command flipped the setting to `on`: fade out, fade back in, or
// start.
void wallpaper_setting_changed(WallpaperLoop& wallpaper, bool on,
                               const std::vector<MonitorSlot>& slots, Ports& ports,
                               bool development);
// Tells a thread that was told to hide and has faded out completely to stop, and joins
// the threads that have finished; it never waits.
void join_faded_wallpaper(WallpaperLoop& wallpaper);
// After the slots were made again: new displays, or a display change the system
// reported, go to the thread, which then builds its windows again.
void hand_displays_to_wallpaper(WallpaperLoop& wallpaper, const std::vector<MonitorSlot>& slots);

// The wallpaper can be seen: the session is in front of someone, the displays are on,
// and some display's work area is not wholly under one window of the last window scan.
// Without displays nothing is known to be covered.
bool wallpaper_can_be_seen(bool session_hidden, bool displays_off,
                           std::span<const RectD> work_areas, std::span<const WindowRect> windows);
// active: whether the wallpaper can be seen, whatever the snow does; `windows` are those
// of the last window scan.
void set_wallpaper_active(WallpaperLoop& wallpaper, const std::vector<MonitorSlot>& slots,
                          std::span<const WindowRect> windows);
// The window scan is needed for the wallpaper alone (it runs while snow is hidden too).
bool wallpaper_needs_window_scan(const WallpaperLoop& wallpaper);

// Stops every wallpaper thread at the end of the run; waits for them at most
// `shutdown_grace` in all, then leaves the rest to the end of the process.
void stop_wallpaper(WallpaperLoop& wallpaper);
bool wallpaper_running(const WallpaperLoop& wallpaper);
// What the running thread last found keeps the wallpaper from showing; none without one.
WallpaperBlock wallpaper_block(const WallpaperLoop& wallpaper);

// Starts a wallpaper thread for these displays on the platform.
std::unique_ptr<WallpaperThread> start_wallpaper_thread(WallpaperPlatform& platform,
                                                        std::vector<MonitorInfo> monitors,
                                                        bool development);

}  // namespace nivora
