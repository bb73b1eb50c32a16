#pragma once
// The main loop's side of the live wallpaper: starting the wallpaper thread, telling it
// whether to show and whether to draw at all, and joining it once it has faded out.
#include <memory>
#include <thread>
#include <vector>

#include "platform/displays.h"
#include "wallpaper/wallpaper.h"

namespace nivora {

struct LoopState;
struct Ports;

// The running wallpaper thread with its shared control.
struct WallpaperThread {
    WallpaperControl control;
    std::thread thread;
};

struct WallpaperLoop {
    std::unique_ptr<WallpaperThread> handle;  // from the thread's start until it is joined
};

// Starts the thread when the setting is on and none exists (start-up, once a second).
void start_wallpaper_if_on(LoopState& state, Ports& ports);
// After the Wallpaper command flipped the setting: fade out, fade back in, or start.
void wallpaper_setting_changed(LoopState& state, Ports& ports);
// Stops and joins a thread that was told to hide and has faded out completely.
void join_faded_wallpaper(LoopState& state);
// active: false only while every display is covered by a window.
void set_wallpaper_active(LoopState& state);
// Stops and joins the thread at the end of the run.
void stop_wallpaper(LoopState& state);
bool wallpaper_running(const LoopState& state);

// Starts a wallpaper thread for these displays on the platform.
std::unique_ptr<WallpaperThread> start_wallpaper_thread(WallpaperPlatform& platform,
                                                        std::vector<MonitorInfo> monitors,
                                                        bool development);

}  // namespace nivora
