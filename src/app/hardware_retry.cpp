/*
 * Plans and counts an overlay's tries back to the hardware. note_landing resets the count when a
 * device is on the hardware or none is present; otherwise it stamps a plan with the current count.
 * claim_hardware_try accepts a plan only while that count is unchanged, so the first overlay to
 * claim a try moves the count on and every other plan made for the same try is refused.
 */
#include "app/hardware_retry.h"

#include <algorithm>

namespace nivora {

std::uint64_t hardware_retry_delay_ms(std::uint32_t tries) {
    constexpr std::uint64_t kFirst = 5'000, kLongest = 600'000;
    const std::uint32_t doublings = std::min<std::uint32_t>(tries, 20);
    // Tries 0, 1 and 2 give 5, 10 and 20 s; at 7, 5000 << 7 = 640000 is cut to 600000; capping the
    // shift at 20 keeps it far from overflowing 64 bits.
    return std::min(kFirst << doublings, kLongest);
}

std::optional<HardwareRetryPlan> note_landing(HardwareRetry& retry, bool warp,
                                              bool hardware_present) {
    if (!warp || !hardware_present) {
        retry.tries = 0;  // on the hardware (or nothing better to go back to)
        retry.gave_up_logged = false;
        return std::nullopt;
    }
    if (retry.tries >= kHardwareTriesMax) return std::nullopt;
    return HardwareRetryPlan{hardware_retry_delay_ms(retry.tries), retry.tries};
}

bool claim_hardware_try(HardwareRetry& retry, const HardwareRetryPlan& plan) {
    if (plan.try_number != retry.tries || retry.tries >= kHardwareTriesMax) return false;
    ++retry.tries;
    return true;
}

void hardware_retry_display_changed(HardwareRetry& retry) {
    retry = HardwareRetry{};
}

}  // namespace nivora
