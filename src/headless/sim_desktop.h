#pragma once
// A simulated desktop: virtual monitors, top-level windows in z-order, a clock that
// moves only when the program waits, input, the system's conditions, and overlays that
// keep their last presented software canvas. Tests drive it; so does the preview tool.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "headless/sim_canvas.h"
#include "headless/sim_menu.h"
#include "platform/ports.h"

namespace nivora {

class SimDesktop;

// An overlay window of the simulated desktop.
class SimOverlayWindow final : public OverlayWindow {
  public:
    SimOverlayWindow(SimDesktop& desktop, WindowHandle handle, const MonitorInfo& display,
                     bool topmost, bool exclude_from_capture);
    ~SimOverlayWindow() override;

    WindowHandle handle() const override { return handle_; }
    void show() override { shown_ = true; }
    void hide() override { shown_ = false; }
    void set_alpha(std::uint8_t alpha) override { alpha_ = alpha; }
    void set_topmost(bool topmost) override;
    void place_below(WindowHandle window) override;
    WindowHandle window_above() const override;
    Result<> set_capture_visible(bool visible) override;
    Canvas& canvas() override { return *canvas_; }
    Result<> present() override;

    bool shown() const { return shown_; }
    std::uint8_t alpha() const { return alpha_; }
    bool topmost() const { return topmost_; }
    bool excluded_from_capture() const { return excluded_; }
    std::uint64_t presents() const { return presents_; }
    const MonitorInfo& display() const { return display_; }
    std::uint32_t place_calls() const { return place_calls_; }
    // Makes the window's canvas fail from now on (see CanvasFault).
    void set_canvas_fault(CanvasFault fault) { fault_ = fault; }

  private:
    SimDesktop& desktop_;
    WindowHandle handle_;
    MonitorInfo display_;
    CanvasFault fault_ = CanvasFault::None;
    std::unique_ptr<Canvas> canvas_;
    bool shown_ = false;
    bool topmost_ = false;
    bool excluded_ = false;
    std::uint8_t alpha_ = 255;
    std::uint64_t presents_ = 0;
    std::uint32_t place_calls_ = 0;
};

// One of the user's windows.
struct SimWindow {
    WindowHandle handle = 0;
    RectD rect;
    std::string title = "window";
    bool visible = true;
    bool minimized = false;
    bool tool = false;
    bool topmost = false;
};

class SimDesktop final : public MessagePump,
                         public Compositor,
                         public Clock,
                         public InputState,
                         public Displays,
                         public WindowScanner,
                         public SystemConditions,
                         public Tray,
                         public Shell {
  public:
    SimDesktop();
    ~SimDesktop() override;

    Ports ports() {
        return Ports{*this, *this, *this, *this, *this, *this, *this, *this, *this, menu};
    }

    // ---- what tests and previews control ----
    SimMenuHost menu;
    std::vector<MonitorInfo> monitors;
    std::vector<SimWindow> windows;  // topmost first
    std::optional<CompositionRate> rate = CompositionRate{60, 1};
    bool flush_works = true;
    std::optional<PointI> cursor_pos = PointI{-10000, -10000};
    std::uint32_t last_input = 0;
    bool button_down = false;
    std::uint32_t notification = 0;
    Foreground foreground_window;
    bool display_is_required = false;
    std::optional<bool> battery = false;
    bool fail_overlay_creation = false;
    std::uint32_t overlay_creation_attempts = 0;  // failed ones included
    // The notification area refuses the icon until then (a busy sign-in).
    std::optional<Instant> refuse_tray_until;
    std::chrono::nanoseconds wall_start{std::int64_t{1765584000} *
                                        1'000'000'000};  // a December day
    std::int64_t utc_offset_seconds = 0;

    // Runs `event` on the main thread during the first message pump at or after `at`
    // (as a window procedure would).
    void post_at(Instant at, std::function<void()> event);
    void post_quit_at(Instant at);
    // Moves the clock on (as if the program were busy).
    void advance(Duration d) { now_ += d; }

    // A display with the given rectangles; work = monitor minus a 40 px bottom taskbar
    // unless given.
    static MonitorInfo make_monitor(RectD monitor, double scale = 1.0, std::int32_t hz = 60,
                                    std::optional<RectD> work = std::nullopt);

    // ---- what tests and previews observe ----
    const std::vector<SimOverlayWindow*>& overlays() const { return overlays_; }
    std::vector<std::string> events;  // "tray.add", "tray.remove", "overlay.destroy", …
    std::vector<std::string> urls;
    std::vector<bool> autostart_writes;
    std::uint64_t waits = 0;
    std::uint64_t flushes = 0;
    std::uint64_t scans = 0;
    bool tray_icon = false;

    // ---- the ports ----
    bool pump_messages() override;
    void wait_for_messages(Duration timeout) override;
    bool flush() override;
    std::optional<CompositionRate> composition_rate() override { return rate; }
    Instant now() override { return now_; }
    std::chrono::nanoseconds wall_clock() override;
    LocalDateTime local_time() override;
    std::optional<PointI> cursor() override { return cursor_pos; }
    std::uint32_t last_input_tick() override { return last_input; }
    std::uint32_t tick_count() override;
    bool mouse_button_down() override { return button_down; }
    std::vector<MonitorInfo> enumerate_monitors() override { return monitors; }
    Result<std::unique_ptr<OverlayWindow>> create_overlay_window(
        const MonitorInfo& display, bool topmost, bool exclude_from_capture) override;
    WindowSnapshot scan_windows(std::span<const WindowHandle> own) override;
    std::uint32_t notification_state() override { return notification; }
    Foreground foreground() override { return foreground_window; }
    bool display_required() override { return display_is_required; }
    std::optional<bool> on_battery() override { return battery; }
    bool add_icon() override;
    void remove_icon() override;
    void show_balloon(std::string_view title, std::string_view text) override;
    void open_url(std::string_view url) override { urls.emplace_back(url); }
    void write_autostart(bool enabled) override { autostart_writes.push_back(enabled); }

  private:
    friend class SimOverlayWindow;
    struct Posted {
        Instant at;
        std::function<void()> event;
        bool quit = false;
    };
    void post(Posted p);

    Instant now_{};
    std::deque<Posted> posted_;  // in the order they fall due
    std::vector<SimOverlayWindow*> overlays_;
    // The ordinary band's z-order, top first, as far as overlays were placed in it: each
    // placement takes the overlay out and puts it right below its window, as
    // SetWindowPos does, so overlays placed below one window push each other down.
    std::vector<WindowHandle> zorder_;
    void leave_zorder(WindowHandle window);
    WindowHandle next_handle_ = 0x10000;
};

// Civil date of a count of days since 1970-01-01 (proleptic Gregorian).
LocalDateTime civil_from_unix_seconds(std::int64_t seconds);

}  // namespace nivora
