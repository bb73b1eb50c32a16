/*
 * Gives the frame length for a refresh rate and places each next deadline on a fixed grid of such
 * lengths.
 */
#include "linux/pacing.h"

namespace nivora {

Duration frame_period(std::uint32_t hz) {
    const std::int64_t rate = hz == 0 ? 60 : hz;
    return Duration(1'000'000'000 / rate);
}

Instant next_frame_at(Instant previous, Instant now, Duration period) {
    if (period <= Duration::zero()) return now;
    if (previous > now + period) return now + period;
    if (previous > now) return previous;
    // Example: previous 0 ms, now 35 ms, period 16 ms gives behind 2 and a deadline at 48 ms.
    const std::int64_t behind = (now - previous) / period;
    return previous + period * (behind + 1);
}

}  // namespace nivora
