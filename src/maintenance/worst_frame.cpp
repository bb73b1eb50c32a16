/*
 * Tracks the worst frame time per wall-clock second in one process-wide window without locks. Each
 * frame raises the window's maximum with a compare-exchange loop; the first frame of a new second
 * then takes the maximum and resets it to 0.
 */
#include "maintenance/worst_frame.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace nivora {

WorstFrameWindow& worst_frame_window() {
    static WorstFrameWindow window;
    return window;
}

std::uint32_t whole_milliseconds(float frame_ms) {
    // The negated comparison also sends NaN to 0.
    if (!(frame_ms > 0.0f)) return 0;
    // 4294967296 is 2^32, just past the uint32 range, where the cast would be undefined.
    if (frame_ms >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(frame_ms);
}

std::optional<std::uint32_t> note_frame_time(WorstFrameWindow& window, float frame_ms,
                                             std::uint64_t unix_second) {
    const std::uint32_t ms = whole_milliseconds(frame_ms);
    std::uint32_t worst = window.worst_ms.load(std::memory_order_relaxed);
    // On failure compare_exchange_weak reloads `worst`; the loop ends once the stored value is at
    // least `ms` or the store succeeded.
    while (worst < ms &&
           !window.worst_ms.compare_exchange_weak(worst, ms, std::memory_order_relaxed)) {
    }
    // The exchange both records this frame's second and tells whether it changed. A first frame in
    // second 0 matches the initial 0 and prints nothing.
    if (window.last_second.exchange(unix_second, std::memory_order_relaxed) == unix_second)
        return std::nullopt;
    return window.worst_ms.exchange(0, std::memory_order_relaxed);
}

bool frames_requested() {
    return std::getenv("SNOW_FRAMES") != nullptr;
}

void note_frame_time(float frame_ms, std::int64_t wall_clock_ns) {
    if (!frames_requested()) return;
    // A clock at or before 1970 counts as second 0.
    const std::uint64_t second =
        wall_clock_ns > 0 ? static_cast<std::uint64_t>(wall_clock_ns / 1'000'000'000) : 0;
    if (auto worst = note_frame_time(worst_frame_window(), frame_ms, second))
        std::fprintf(stderr, "[frames] worst %lu ms\n", static_cast<unsigned long>(*worst));
}

}  // namespace nivora
