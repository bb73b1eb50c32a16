#pragma once
// The small system ports on Win32: the message pump and waits, compositor pacing,
// clocks, input, the conditions that hide effects, and the shell.
#include <windows.h>

#include "platform/system.h"

namespace nivora {

class Win32MessagePump final : public MessagePump {
  public:
    bool pump_messages() override;
    void wait_for_messages(Duration timeout) override;
};

class Win32Compositor final : public Compositor {
  public:
    bool flush() override;
    std::optional<CompositionRate> composition_rate() override;
};

class Win32Clock final : public Clock {
  public:
    Win32Clock();
    Instant now() override;
    std::chrono::nanoseconds wall_clock() override;
    LocalDateTime local_time() override;

  private:
    std::int64_t frequency_ = 1;
};

class Win32InputState final : public InputState {
  public:
    std::optional<PointI> cursor() override;
    std::uint32_t last_input_tick() override;
    std::uint32_t tick_count() override;
    bool mouse_button_down() override;
};

class Win32SystemConditions final : public SystemConditions {
  public:
    std::uint32_t notification_state() override;
    Foreground foreground() override;
    bool display_required() override;
    std::optional<bool> on_battery() override;
};

class Win32Shell final : public Shell {
  public:
    void open_url(std::string_view url) override;
    void write_autostart(bool enabled) override;
};

// The foreground rule for one window (exposed for tests): none for no window, the
// taskbars and the desktop, or when its rectangle cannot be read.
Foreground foreground_of(HWND window);

// The last-input tick, or — when it could not be read — the current tick: an unreadable
// time counts as input just now, never as idle since start-up (which would grow frost
// or install an update while the user works).
std::uint32_t last_input_or_now(std::optional<std::uint32_t> read, std::uint32_t now_tick);

// Counter ticks as nanoseconds without overflowing for any realistic uptime.
std::int64_t ticks_to_nanoseconds(std::int64_t ticks, std::int64_t frequency);

}  // namespace nivora
