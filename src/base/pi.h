#pragma once
// π and 2π, the one place they are written. The float values are the nearest floats
// (3.1415927f, 6.2831855f); 2π is exactly twice π in float, so 2 * kPi and kTwoPi are
// the same number and either may be written where it reads better.
#include <numbers>

namespace nivora {

inline constexpr float kPi = std::numbers::pi_v<float>;
inline constexpr float kTwoPi = 2.0f * kPi;

// For the few sums kept in double (tone synthesis, reference integrals in tests).
inline constexpr double kPiDouble = std::numbers::pi;

static_assert(kTwoPi == 6.2831855f);

}  // namespace nivora
