#pragma once
// The small ports over X and the process: the event pump (X events and the end
// signals), pacing to the monitors' rate, the clocks, pointer and idle time, and the
// shell.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "linux/active_window.h"
#include "linux/pump_source.h"
#include "linux/session_watch.h"
#include "linux/x_connection.h"
#include "platform/system.h"

namespace nivora {

class XDisplays;

// SIGTERM and SIGINT end the program as Quit does: the handler only raises a flag and
// wakes the pump through a pipe.
void install_quit_signals();
bool quit_signalled();

// A window of ours that wants its X events (the menu panel): it sees each event first
// and returns true for those it took.
class XEventSink {
  public:
    virtual ~XEventSink() = default;
    virtual bool x_event(const xcb_generic_event_t& event) = 0;
};

class XMessagePump final : public MessagePump {
  public:
    explicit XMessagePump(XConnection& x) : x_(x) {}
    // True on a quit signal or when the X connection is lost.
    bool pump_messages() override;
    void wait_for_messages(Duration timeout) override;
    // Both must outlive the pump's use.
    void add_source(PumpSource& source) { sources_.push_back(&source); }
    void add_event_sink(XEventSink& sink) { sinks_.push_back(&sink); }

  private:
    XConnection& x_;
    std::vector<PumpSource*> sources_;
    std::vector<XEventSink*> sinks_;
    bool told_lost_ = false;
    bool told_quit_ = false;
};

// Sleeps to the next tick of the fastest monitor's frame grid.
class XCompositor final : public Compositor {
  public:
    explicit XCompositor(XDisplays& displays) : displays_(displays) {}
    bool flush() override;
    std::optional<CompositionRate> composition_rate() override;

  private:
    XDisplays& displays_;
    Instant next_{};
};

class SteadyClock final : public Clock {
  public:
    Instant now() override;
    std::chrono::nanoseconds wall_clock() override;
    LocalDateTime local_time() override;
};

class XInputState final : public InputState {
  public:
    explicit XInputState(XConnection& x, Clock& clock) : x_(x), clock_(clock) {}
    std::optional<PointI> cursor() override;
    std::uint32_t last_input_tick() override;
    std::uint32_t tick_count() override;
    bool mouse_button_down() override;

  private:
    XConnection& x_;
    Clock& clock_;
};

// The conditions that hide the effects, from the window manager's active window (its
// full-screen and maximised states and its frame), and the power from the kernel's
// supplies. An application keeps the display on with logind's idle inhibitor (the X
// screen saver extension cannot tell: a player's XScreenSaverSuspend leaves its state as
// it was, and its Disabled means only that the desktop set no timeout).
class XSystemConditions final : public SystemConditions {
  public:
    XSystemConditions(XConnection& x, XDisplays& displays) : x_(x), displays_(displays) {}
    std::uint32_t notification_state() override;
    Foreground foreground() override;
    bool display_required() override { return display_kept_on(); }
    std::optional<bool> on_battery() override;

  private:
    ActiveWindowFacts read_active();

    XConnection& x_;
    XDisplays& displays_;
    bool was_fullscreen_ = false;
};

// Web addresses open with xdg-open (http and https only), without waiting for it. The
// autostart entry is the desktop entry in the user's autostart folder; a failure of
// either goes to the log and changes nothing else.
class LinuxShell final : public Shell {
  public:
    LinuxShell(std::filesystem::path autostart_file, std::optional<std::string> program)
        : autostart_file_(std::move(autostart_file)), program_(std::move(program)) {}
    void open_url(std::string_view url) override;
    void write_autostart(bool enabled) override;

  private:
    std::filesystem::path autostart_file_;
    std::optional<std::string> program_;
};

}  // namespace nivora
