/*
 * Implements the simulated desktop's ports over plain fields that tests set and read. Time moves
 * only through wait_for_messages, flush and advance. Posted events wait in a deque ordered by due
 * time and run inside pump_messages once the clock reaches them. Overlay windows register with the
 * desktop when built and unregister when destroyed, and place_below rearranges the desktop's
 * z-order list of handles. Tray, shell and overlay destruction calls append strings to events for
 * tests to check.
 */
#include "headless/sim_desktop.h"

#include <algorithm>
#include <cmath>

#include "render/canvas.h"

namespace nivora {

SimOverlayWindow::SimOverlayWindow(SimDesktop& desktop, WindowHandle handle,
                                   const MonitorInfo& display, bool topmost,
                                   bool exclude_from_capture)
    : desktop_(desktop),
      handle_(handle),
      display_(display),
      topmost_(topmost),
      excluded_(exclude_from_capture) {
    // The canvas takes the work area's size, at least 1 × 1: a zero-width work area still gives a
    // 1-wide canvas. fault_ is passed by reference, so set_canvas_fault reaches the canvas later.
    const auto w =
        static_cast<std::uint32_t>(std::max(0.0, display.work.right - display.work.left));
    const auto h =
        static_cast<std::uint32_t>(std::max(0.0, display.work.bottom - display.work.top));
    canvas_ = create_sim_canvas(SizeU{std::max(w, 1u), std::max(h, 1u)}, fault_);
    desktop_.overlays_.push_back(this);
}

// Uses the desktop, so the desktop must outlive every overlay.
SimOverlayWindow::~SimOverlayWindow() {
    auto& list = desktop_.overlays_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    desktop_.leave_zorder(handle_);
    desktop_.events.push_back("overlay.destroy");
}

void SimOverlayWindow::set_topmost(bool topmost) {
    topmost_ = topmost;
    // Changing the band drops the overlay from the z-order; it has to be placed again.
    desktop_.leave_zorder(handle_);
}

// An unknown window is first appended at the bottom. With z = [A, O1], placing O2 below A gives
// [A, O2, O1].
void SimOverlayWindow::place_below(WindowHandle window) {
    ++place_calls_;
    auto& z = desktop_.zorder_;
    desktop_.leave_zorder(handle_);
    auto at = std::find(z.begin(), z.end(), window);
    if (at == z.end()) at = z.insert(z.end(), window);
    z.insert(at + 1, handle_);
}

WindowHandle SimOverlayWindow::window_above() const {
    const auto& z = desktop_.zorder_;
    const auto at = std::find(z.begin(), z.end(), handle_);
    // 0 when the overlay is not placed or is on top.
    return at == z.end() || at == z.begin() ? 0 : *(at - 1);
}

Result<> SimOverlayWindow::set_capture_visible(bool visible) {
    excluded_ = !visible;
    return {};
}

Result<> SimOverlayWindow::present() {
    ++presents_;
    return {};
}

SimDesktop::SimDesktop() = default;
SimDesktop::~SimDesktop() = default;

MonitorInfo SimDesktop::make_monitor(RectD monitor, double scale, std::int32_t hz,
                                     std::optional<RectD> work) {
    // Each call gets a new handle from one counter shared by all desktops.
    static MonitorHandle next = 0x100;
    MonitorInfo m;
    m.monitor = monitor;
    m.work = work.value_or(RectD{monitor.left, monitor.top, monitor.right, monitor.bottom - 40});
    m.handle = next++;
    m.scale = scale;
    m.refresh_hz = hz;
    return m;
}

void SimDesktop::leave_zorder(WindowHandle window) {
    zorder_.erase(std::remove(zorder_.begin(), zorder_.end(), window), zorder_.end());
}

void SimDesktop::post(Posted p) {
    // After everything due at the same time or earlier: the order of posting is kept.
    const auto at = std::upper_bound(posted_.begin(), posted_.end(), p.at,
                                     [](Instant t, const Posted& q) { return t < q.at; });
    posted_.insert(at, std::move(p));
}

void SimDesktop::post_at(Instant at, std::function<void()> event) {
    post(Posted{at, std::move(event), false});
}

void SimDesktop::post_quit_at(Instant at) {
    post(Posted{at, nullptr, true});
}

bool SimDesktop::pump_messages() {
    // Stops at a quit and returns true, leaving later events queued. The front is popped before
    // the event runs, so events it posts for now or earlier run in this same pump.
    while (!posted_.empty() && posted_.front().at <= now_) {
        Posted p = std::move(posted_.front());
        posted_.pop_front();
        if (p.quit) return true;
        if (p.event) p.event();
    }
    return false;
}

void SimDesktop::wait_for_messages(Duration timeout) {
    ++waits;
    Instant until = now_ + timeout;
    // A message wakes the wait early.
    if (!posted_.empty() && posted_.front().at < until) until = std::max(now_, posted_.front().at);
    now_ = until;
}

bool SimDesktop::flush() {
    ++flushes;
    if (!flush_works) return false;
    // An unset or zero rate falls back to 60/1.
    const CompositionRate r =
        rate && rate->numerator != 0 && rate->denominator != 0 ? *rate : CompositionRate{60, 1};
    // The next composition frame: the next whole multiple of the frame period.
    const std::int64_t t = now_.time_since_epoch().count();
    // In nanoseconds: at 60/1 Hz and t = 20 ms, frames = floor(1.2) + 1 = 2 and now becomes ceil(2
    // × 1e9 / 60) = 33,333,334 ns. A time exactly on a frame moves on to the next frame.
    const std::int64_t frames = static_cast<std::int64_t>(std::floor(
                                    static_cast<double>(t) * r.numerator / (1e9 * r.denominator))) +
                                1;
    now_ = Instant(Duration(static_cast<std::int64_t>(
        std::ceil(static_cast<double>(frames) * 1e9 * r.denominator / r.numerator))));
    return true;
}

std::chrono::nanoseconds SimDesktop::wall_clock() {
    return wall_start + now_.time_since_epoch();
}

LocalDateTime SimDesktop::local_time() {
    const auto ns = wall_clock().count();
    // Floor division, so times before the epoch land in the previous second: −1.5 s gives secs −2
    // and a millisecond of 500.
    const std::int64_t secs = ns / 1'000'000'000 - (ns % 1'000'000'000 < 0 ? 1 : 0);
    LocalDateTime t = civil_from_unix_seconds(secs + utc_offset_seconds);
    t.millisecond = static_cast<std::uint16_t>(((ns % 1'000'000'000) + 1'000'000'000) %
                                               1'000'000'000 / 1'000'000);
    return t;
}

std::uint32_t SimDesktop::tick_count() {
    // Wraps to 0 every 2^32 ms.
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now_.time_since_epoch()).count());
}

Result<std::unique_ptr<OverlayWindow>> SimDesktop::create_overlay_window(
    const MonitorInfo& display, bool topmost, bool exclude_from_capture) {
    ++overlay_creation_attempts;
    // The attempt is counted before the simulated failure.
    if (fail_overlay_creation) return fail("overlay window", 0x80004005u);
    return std::unique_ptr<OverlayWindow>(
        new SimOverlayWindow(*this, next_handle_++, display, topmost, exclude_from_capture));
}

WindowSnapshot SimDesktop::scan_windows(std::span<const WindowHandle> own) {
    ++scans;
    WindowSnapshot snapshot;
    for (const SimWindow& w : windows) {
        if (std::find(own.begin(), own.end(), w.handle) != own.end()) continue;
        if (!w.visible || w.minimized) continue;
        // anchor ends as the last visible, non-own, non-topmost window in list order, even a tool
        // or untitled one, which are skipped only as results.
        if (!w.topmost) snapshot.anchor = w.handle;
        if (w.tool || w.title.empty()) continue;
        // Windows 1 px wide or high, or less, are left out.
        if (!(w.rect.right - w.rect.left > 1 && w.rect.bottom - w.rect.top > 1)) continue;
        snapshot.windows.push_back(
            WindowRect{w.handle, w.rect.left, w.rect.top, w.rect.right, w.rect.bottom});
    }
    return snapshot;
}

bool SimDesktop::add_icon() {
    if (refuse_tray_until && now_ < *refuse_tray_until) {
        events.push_back("tray.refused");
        return false;
    }
    tray_icon = true;
    events.push_back("tray.add");
    return true;
}

void SimDesktop::remove_icon() {
    tray_icon = false;
    events.push_back("tray.remove");
}

void SimDesktop::show_balloon(std::string_view title, std::string_view text) {
    // The shell shows a balloon only at an icon it holds; without one it is lost.
    events.push_back(std::string(tray_icon ? "tray.balloon " : "tray.balloon-lost ") +
                     std::string(title) + " | " + std::string(text));
}

LocalDateTime civil_from_unix_seconds(std::int64_t seconds) {
    std::int64_t days = seconds / 86400;
    std::int64_t rem = seconds % 86400;
    // Negative seconds take the previous day with a positive time: −1 gives day −1 and rem 86399,
    // that is 1969-12-31 23:59:59.
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    // Days to civil date (Howard Hinnant's algorithm).
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    LocalDateTime t;
    t.year = static_cast<std::int32_t>(yoe + era * 400 + (m <= 2 ? 1 : 0));
    t.month = static_cast<std::uint8_t>(m);
    t.day = static_cast<std::uint8_t>(d);
    t.hour = static_cast<std::uint8_t>(rem / 3600);
    t.minute = static_cast<std::uint8_t>(rem % 3600 / 60);
    t.second = static_cast<std::uint8_t>(rem % 60);
    return t;
}

}  // namespace nivora
