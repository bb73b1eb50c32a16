#pragma once
// Overlays whose graphics device had to settle for WARP (the CPU renderer) while a
// hardware adapter is present go back to the hardware now and then: the slots are
// rebuilt, and a new device tries the hardware first. Three such tries that land on WARP
// again end the tries until the displays change: a driver that keeps failing would
// otherwise cost a rebuild, and a flicker of every overlay, for the rest of the session.
#include <cstdint>
#include <optional>

namespace nivora {

inline constexpr std::uint32_t kHardwareTriesMax = 3;

struct HardwareRetry {
    // Tries back to the hardware made since the last display change or hardware landing.
    std::uint32_t tries = 0;
    bool gave_up_logged = false;
};

// When an overlay's try is due and which try it is.
struct HardwareRetryPlan {
    std::uint64_t delay_ms = 0;
    std::uint32_t try_number = 0;  // the value of `tries` when the plan was made
};

// Milliseconds until the next try, after `tries` tries already made: five seconds before
// the first, doubling with every further one, at most ten minutes.
std::uint64_t hardware_retry_delay_ms(std::uint32_t tries);

// An overlay's device landed on WARP or not, with or without hardware present: the plan
// for its try back to the hardware, or none (on the hardware, no hardware present, or
// the tries are used up).
std::optional<HardwareRetryPlan> note_landing(HardwareRetry& retry, bool warp,
                                              bool hardware_present);

// An overlay's planned try has come: true when it is to be made now (the rebuild is
// asked for), false when another overlay has made this try already or the tries are
// used up.
bool claim_hardware_try(HardwareRetry& retry, const HardwareRetryPlan& plan);

// The displays changed (another adapter, another driver): the tries begin anew.
void hardware_retry_display_changed(HardwareRetry& retry);

}  // namespace nivora
