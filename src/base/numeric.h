#pragma once
// Small numeric rules used everywhere: the easing of every fade, rounding half away
// from zero, and float-to-integer conversions that saturate instead of being
// undefined (NaN becomes 0).
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace nivora {

// x² (3 − 2x) with x clamped to [0, 1].
constexpr float smoothstep(float x) {
    x = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
    return x * x * (3.0f - 2.0f * x);
}

constexpr float clampf(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// Truncation toward zero into an integer type, saturating at its limits; NaN gives 0
// and negative values give 0 for unsigned targets.
template <class Int, class Float>
constexpr Int saturate_cast(Float x) {
    static_assert(std::is_integral_v<Int> && std::is_floating_point_v<Float>);
    if (x != x) return 0;
    constexpr Int lo = std::numeric_limits<Int>::min();
    constexpr Int hi = std::numeric_limits<Int>::max();
    if (x <= static_cast<Float>(lo)) return lo;
    // hi as a float may round up past hi (2^31 − 1 → 2^31), hence >=.
    if (x >= static_cast<Float>(hi)) return hi;
    return static_cast<Int>(x);
}

// Rounds half away from zero (2.5 → 3, −2.5 → −3) and then saturates.
template <class Int, class Float>
inline Int round_sat(Float x) {
    return saturate_cast<Int>(std::round(x));
}

inline std::int32_t to_i32(float x) {
    return saturate_cast<std::int32_t>(x);
}
inline std::int32_t to_i32(double x) {
    return saturate_cast<std::int32_t>(x);
}

}  // namespace nivora
