#pragma once
// Monotonic time as a value. Logic never reads a clock: it is handed `Instant`s by
// the loop (or by a test), so every timer rule can be replayed exactly.
#include <chrono>
#include <cstdint>

namespace nivora {

struct MonoClock {
    using rep = std::int64_t;
    using period = std::nano;
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<MonoClock>;
    static constexpr bool is_steady = true;
};

using Duration = std::chrono::nanoseconds;
using Instant = MonoClock::time_point;

constexpr Duration millis(std::int64_t ms) {
    return std::chrono::milliseconds(ms);
}
constexpr Duration seconds(std::int64_t s) {
    return std::chrono::seconds(s);
}

// Seconds as a double, for rates and fades.
constexpr double to_seconds(Duration d) {
    return std::chrono::duration<double>(d).count();
}
// Whole milliseconds, truncated.
constexpr std::int64_t to_millis(Duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// The local calendar date and time of day, as the system clock shows it.
struct LocalDateTime {
    std::int32_t year = 1970;
    std::uint8_t month = 1;  // 1..12
    std::uint8_t day = 1;    // 1..31
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::uint16_t millisecond = 0;
};

}  // namespace nivora
