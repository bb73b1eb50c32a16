#pragma once
// Velocities and emphasis values decay geometrically towards zero and end up as
// subnormal floats, where they stay for ever (the last step rounds back to the same
// value). A hardware multiply with a subnormal operand costs some fifty times a normal
// one, which turned into most of a frame once enough flakes were affected. This does the
// same IEEE multiply for subnormal values in integer arithmetic, giving identical bits.
#include <bit>
#include <cstdint>

namespace nivora {

// v × k, bit-identical to the hardware product, fast when v is subnormal and 0 ≤ k ≤ 1.
inline float decay_mul(float v, float k) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    const std::uint32_t mag = bits & 0x7fffffffu;
    if (mag == 0 || mag >= 0x00800000u || !(k >= 0.0f && k <= 1.0f)) return v * k;
    // v = ±mag × 2^-149 and the product stays on that grid. mag has at most 23 bits and k
    // 24, so the double product is exact; adding and removing 2^52 rounds it to an
    // integer, half to even, as the float multiply would.
    const double exact = static_cast<double>(mag) * static_cast<double>(k);
    const double rounded = (exact + 0x1p52) - 0x1p52;
    return std::bit_cast<float>((bits & 0x80000000u) | static_cast<std::uint32_t>(rounded));
}

}  // namespace nivora
