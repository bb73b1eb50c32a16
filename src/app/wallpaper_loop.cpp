/*
 * Manages the wallpaper thread from the main loop without blocking on it. start launches the
 * thread through start_wallpaper_thread, and later calls reach it only through WallpaperControl's
 * cells and the display hand-over. A thread being retired is told to stop and moved to leaving,
 * where join_finished joins it only once its future is ready. stop_wallpaper waits, bounded by
 * shutdown_grace, and detaches any thread still running after that.
 */
#include "app/wallpaper_loop.h"

#include <algorithm>
#include <chrono>

#include "app/monitor_slot.h"
#include "app/monitors.h"
#include "app/signal_flags.h"
#include "base/thread.h"
#include "platform/ports.h"

namespace nivora {

namespace {

void start(WallpaperLoop& w, const std::vector<MonitorSlot>& slots, Ports& ports,
           bool development) {
    if (!ports.wallpaper) return;  // a desktop without a wallpaper layer of any kind
    // The handed displays are recorded so a later layout change can be detected. Any pending
    // change is cleared because the new thread starts from these displays.
    w.handed = slot_displays(slots);
    w.displays_changed = false;
    w.handle = start_wallpaper_thread(*ports.wallpaper, w.handed, development);
}

bool has_finished(const WallpaperThread& t) {
    // A future that is not valid counts as finished. wait_for with zero seconds polls and does not
    // block.
    return !t.finished.valid() ||
           t.finished.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Joins the leaving threads that have finished; a join then returns at once.
void join_finished(WallpaperLoop& w) {
    std::erase_if(w.leaving, [](std::unique_ptr<WallpaperThread>& t) {
        if (!has_finished(*t)) return false;
        // The thread is joined before erase_if destroys it, because destroying a joinable
        // std::thread ends the process.
        if (t->thread.joinable()) t->thread.join();
        return true;
    });
}

// Tells the current thread to stop and lets it finish on its own.
void let_go(WallpaperLoop& w) {
    if (!w.handle) return;
    w.handle->control.stop->store(true);
    // handle is null afterwards, so a new thread may start while this one is still finishing.
    w.leaving.push_back(std::move(w.handle));
}

}  // namespace

std::unique_ptr<WallpaperThread> start_wallpaper_thread(WallpaperPlatform& platform,
                                                        std::vector<MonitorInfo> monitors,
                                                        bool development) {
    auto handle = std::make_unique<WallpaperThread>();
    WallpaperRunOptions options;
    // The decoder is set only when the platform gives one; otherwise the option's default stays.
    if (WallpaperImageDecoder decode = platform.decoder()) options.assets.decode = decode;
    options.quick_santa = platform.quick_santa();
    options.development = development;
    // The promise moves into the thread and is fulfilled after the host is destroyed, so a ready
    // future leaves only the thread's return.
    std::promise<void> done;
    handle->finished = done.get_future();
    // The thread keeps its own references to the control's cells.
    handle->thread =
        std::thread([&platform, control = handle->control, monitors = std::move(monitors), options,
                     done = std::move(done)]() mutable {
            setup_current_thread("wallpaper");
            {
                std::unique_ptr<WallpaperHost> host = platform.make_host();
                // If make_host gives nothing, the thread ends without running the wallpaper.
                if (host) run_wallpaper(*host, control, monitors, options);
            }
            done.set_value();
        });
    return handle;
}

void start_wallpaper_if_on(WallpaperLoop& wallpaper, bool on, const std::vector<MonitorSlot>& slots,
                           Ports& ports, bool development) {
    if (on && !wallpaper.handle) start(wallpaper, slots, ports, development);
}

void wallpaper_setting_changed(WallpaperLoop& wallpaper, bool on,
                               const std::vector<MonitorSlot>& slots, Ports& ports,
                               bool development) {
    if (wallpaper.handle) {
        // A running thread is only told to show or hide. join_faded_wallpaper lets it go later.
        wallpaper.handle->control.shown->store(on);
    } else if (on) {
        start(wallpaper, slots, ports, development);
    }
}

void join_faded_wallpaper(WallpaperLoop& w) {
    join_finished(w);
    WallpaperThread* h = w.handle.get();
    // Let go only when it is hidden and its level is 0. If it is hidden but level is still above
    // 0, the fade-out has not ended.
    if (!h || h->control.shown->load() || h->control.level->load() != 0) return;
    let_go(w);
    join_finished(w);  // a thread with nothing to drop is done already
}

void hand_displays_to_wallpaper(WallpaperLoop& w, const std::vector<MonitorSlot>& slots) {
    if (!w.handle || slots.empty()) return;
    std::vector<MonitorInfo> displays = slot_displays(slots);
    // Skipped when the layout matches and no change was reported. A reported change forces a
    // hand-over even when the layout is the same.
    if (!w.displays_changed && same_layout(displays, w.handed)) return;
    w.displays_changed = false;
    w.handed = displays;
    w.handle->control.displays->hand_over(std::move(displays));
}

bool wallpaper_can_be_seen(bool session_hidden, bool displays_off,
                           std::span<const RectD> work_areas, std::span<const WindowRect> windows) {
    if (session_hidden || displays_off) return false;
    if (work_areas.empty()) return true;
    // Visible when any one area is not wholly under a window; if every area is covered, it is not
    // visible.
    return std::any_of(work_areas.begin(), work_areas.end(),
                       [&](const RectD& area) { return !covered_by_a_window(windows, area); });
}

void set_wallpaper_active(WallpaperLoop& wallpaper, const std::vector<MonitorSlot>& slots,
                          std::span<const WindowRect> windows) {
    if (!wallpaper.handle) return;
    std::vector<RectD> areas;
    areas.reserve(slots.size());
    for (const MonitorSlot& slot : slots) areas.push_back(slot.overlay.display.work);
    const SignalFlags& flags = signal_flags();
    wallpaper.handle->control.active->store(
        wallpaper_can_be_seen(level(flags.locked), level(flags.displays_off), areas, windows));
}

bool wallpaper_needs_window_scan(const WallpaperLoop& wallpaper) {
    return wallpaper.handle != nullptr;
}

void stop_wallpaper(WallpaperLoop& w) {
    let_go(w);
    // The end of the run: the threads give the desktop its own wallpaper back as they
    // leave. One held by a hung shell is not waited for beyond the grace time; the end
    // of the process takes it.
    const auto deadline = std::chrono::steady_clock::now() + w.shutdown_grace;
    for (auto& t : w.leaving) {
        if (t->finished.valid()) t->finished.wait_until(deadline);
        if (has_finished(*t)) {
            if (t->thread.joinable()) t->thread.join();
        } else if (t->thread.joinable()) {
            // Detached so that clearing leaving never destroys a joinable thread.
            t->thread.detach();
        }
    }
    w.leaving.clear();
}

bool wallpaper_running(const WallpaperLoop& wallpaper) {
    return wallpaper.handle != nullptr;
}

WallpaperBlock wallpaper_block(const WallpaperLoop& wallpaper) {
    if (!wallpaper.handle) return WallpaperBlock::None;
    // Any stored value other than OtherDesktop maps to None.
    switch (wallpaper.handle->control.blocked->load(std::memory_order_relaxed)) {
        case static_cast<std::uint8_t>(WallpaperBlock::OtherDesktop):
            return WallpaperBlock::OtherDesktop;
        default:
            return WallpaperBlock::None;
    }
}

}  // namespace nivora
