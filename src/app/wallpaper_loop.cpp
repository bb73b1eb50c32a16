#include "app/wallpaper_loop.h"

#include <algorithm>

#include "app/loop.h"
#include "base/thread.h"

namespace nivora {

namespace {

void start(LoopState& state, Ports& ports) {
    if (!ports.wallpaper) return;  // a desktop without a wallpaper layer of any kind
    std::vector<MonitorInfo> monitors;
    monitors.reserve(state.slots.size());
    for (const MonitorSlot& slot : state.slots) monitors.push_back(slot.overlay.display);
    state.wallpaper.handle =
        start_wallpaper_thread(*ports.wallpaper, std::move(monitors), state.config.development);
}

}  // namespace

std::unique_ptr<WallpaperThread> start_wallpaper_thread(WallpaperPlatform& platform,
                                                        std::vector<MonitorInfo> monitors,
                                                        bool development) {
    auto handle = std::make_unique<WallpaperThread>();
    WallpaperRunOptions options;
    if (WallpaperImageDecoder decode = platform.decoder()) options.assets.decode = decode;
    options.quick_santa = platform.quick_santa();
    options.development = development;
    // The thread keeps its own references to the control's cells.
    handle->thread = std::thread([&platform, control = handle->control,
                                  monitors = std::move(monitors), options] {
        setup_current_thread("wallpaper");
        std::unique_ptr<WallpaperHost> host = platform.make_host();
        if (host) run_wallpaper(*host, control, monitors, options);
    });
    return handle;
}

void start_wallpaper_if_on(LoopState& state, Ports& ports) {
    if (state.settings.wallpaper && !state.wallpaper.handle) start(state, ports);
}

void wallpaper_setting_changed(LoopState& state, Ports& ports) {
    if (state.wallpaper.handle) {
        state.wallpaper.handle->control.shown->store(state.settings.wallpaper);
    } else if (state.settings.wallpaper) {
        start(state, ports);
    }
}

void join_faded_wallpaper(LoopState& state) {
    WallpaperThread* h = state.wallpaper.handle.get();
    if (!h || h->control.shown->load() || h->control.level->load() != 0) return;
    stop_wallpaper(state);
}

void set_wallpaper_active(LoopState& state) {
    if (!state.wallpaper.handle) return;
    const bool some_uncovered =
        state.slots.empty() ||
        std::any_of(state.covered.begin(), state.covered.end(), [](std::uint8_t c) { return c == 0; }) ||
        state.covered.size() < state.slots.size();
    state.wallpaper.handle->control.active->store(some_uncovered);
}

void stop_wallpaper(LoopState& state) {
    if (!state.wallpaper.handle) return;
    state.wallpaper.handle->control.stop->store(true);
    if (state.wallpaper.handle->thread.joinable()) state.wallpaper.handle->thread.join();
    state.wallpaper.handle.reset();
}

bool wallpaper_running(const LoopState& state) { return state.wallpaper.handle != nullptr; }

}  // namespace nivora
