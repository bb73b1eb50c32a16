#pragma once
// The rest of what the main loop asks of the system: messages and waits, compositor
// pacing, clocks, input, the conditions that hide effects, power, the tray icon, the
// shell and the autostart entry. Each port is small; an adapter implements them all.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/geometry.h"
#include "base/time.h"

namespace nivora {

class MessagePump {
  public:
    virtual ~MessagePump() = default;
    // Dispatches every queued message; true when WM_QUIT was among them (it is taken,
    // and the messages queued after it are left).
    virtual bool pump_messages() = 0;
    // Sleeps until `timeout` passes or a message arrives.
    virtual void wait_for_messages(Duration timeout) = 0;
};

struct CompositionRate {
    std::uint32_t numerator = 0, denominator = 0;
};

class Compositor {
  public:
    virtual ~Compositor() = default;
    // Blocks until the next composition frame; false when that is not possible.
    virtual bool flush() = 0;
    // The desktop's composition refresh rate; nullopt when it cannot be read.
    virtual std::optional<CompositionRate> composition_rate() = 0;
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual Instant now() = 0;                          // monotonic
    virtual std::chrono::nanoseconds wall_clock() = 0;  // since 1970-01-01 UTC
    virtual LocalDateTime local_time() = 0;
};

class InputState {
  public:
    virtual ~InputState() = default;
    // Physical virtual-screen pixels; nullopt when the position cannot be read.
    virtual std::optional<PointI> cursor() = 0;
    // GetLastInputInfo's tick and GetTickCount, both wrapping 32-bit milliseconds.
    virtual std::uint32_t last_input_tick() = 0;
    virtual std::uint32_t tick_count() = 0;
    // Any of the five mouse buttons is down.
    virtual bool mouse_button_down() = 0;
};

// What the foreground window is, for the full-screen rule.
struct Foreground {
    enum class Kind : std::uint8_t { None, Maximized, Normal } kind = Kind::None;
    RectD rect;  // for Normal
};

class SystemConditions {
  public:
    virtual ~SystemConditions() = default;
    // The shell's QUERY_USER_NOTIFICATION_STATE; 0 when it cannot be read.
    virtual std::uint32_t notification_state() = 0;
    virtual Foreground foreground() = 0;
    // Some application keeps the display on (ES_DISPLAY_REQUIRED).
    virtual bool display_required() = 0;
    // True on battery; nullopt when the power status cannot be read.
    virtual std::optional<bool> on_battery() = 0;
};

class Tray {
  public:
    virtual ~Tray() = default;
    // True when the notification area took the icon.
    virtual bool add_icon() = 0;
    virtual void remove_icon() = 0;
    virtual void show_balloon(std::string_view title, std::string_view text) = 0;
};

class Shell {
  public:
    virtual ~Shell() = default;
    virtual void open_url(std::string_view url) = 0;
    // Writes or removes the Run entry; failures are silent.
    virtual void write_autostart(bool enabled) = 0;
};

}  // namespace nivora
