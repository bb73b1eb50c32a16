#pragma once
// Stepping aside for the user: overlays hide while the screen is locked or the machine
// suspends, while an application runs full screen or presents, and on a display that a
// full-screen foreground window covers.
#include <cstdint>
#include <optional>

#include "platform/displays.h"
#include "platform/system.h"

namespace nivora {

// The values sampled once per second.
struct Conditions {
    std::uint32_t notification_state = 0;
    Foreground foreground;
    bool display_required = false;
};

Conditions sample_conditions(SystemConditions& system);

// Notification states 2 (busy full screen), 3 (Direct3D full screen), 4 (presentation).
bool notification_hides(std::uint32_t state);

// The visibility rule for one display, from the last sample and the level flags;
// `running`: the snow is switched on.
bool decide_visibility(bool running, const Conditions& conditions, const MonitorInfo& display);

// Installing a downloaded update while nobody is at the computer: all of these hold.
struct UpdateInstallCheck {
    bool tried = false;         // an attempt was made in this run
    bool ready = false;         // a verified installer is waiting
    std::uint32_t idle_ms = 0;  // since the last input
    std::uint32_t notification_state = 0;
    bool display_required = false;
    bool show_or_menu = false;                        // a fireworks show runs or the menu is open
    std::optional<std::int64_t> seconds_to_midnight;  // New Year's, when known
};
bool update_install_due(const UpdateInstallCheck& check);

}  // namespace nivora
