#pragma once
// Stepping aside for the user: overlays hide while the screen is locked or the machine
// suspends, while an application runs full screen or presents, and on a display that a
// full-screen foreground window covers.
#include "app/loop.h"

namespace nivora {

Conditions sample_conditions(SystemConditions& system);

// Notification states 2 (busy full screen), 3 (Direct3D full screen), 4 (presentation).
bool notification_hides(std::uint32_t state);

// The visibility rule for one display, from the last sample and the level flags.
bool decide_visibility(const LoopState& state, const MonitorInfo& display);

// Every pass: the cursor and the last-input tick are read and remembered.
void track_input(LoopState& state, Ports& ports);

}  // namespace nivora
