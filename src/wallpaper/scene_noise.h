#pragma once
// The photo scene's smooth value noise: a fraction in [0, 1) that drifts smoothly with
// x, different for every key k. Stars, lamps, waves and the water all breathe with it,
// and because it depends only on (x, k), every monitor shows the same animation.
#include <cmath>
#include <cstdint>

#include "base/hash.h"

namespace nivora {

// One octave: smoothstep-blended lattice values hashed from (i, seed).
inline float scene_value_noise(float x, std::uint64_t seed) {
    const float fl = std::floor(x);
    const std::int64_t i = static_cast<std::int64_t>(fl);
    const float f = x - fl;
    const float w = f * f * (3.0f - 2.0f * f);
    auto h = [seed](std::int64_t m) {
        return hash_unit((static_cast<std::uint64_t>(m) * 0x9E3779B97F4A7C15ull) ^ seed);
    };
    return h(i) * (1.0f - w) + h(i + 1) * w;
}

inline float scene_noise(float x, std::uint64_t k) {
    const std::uint64_t a = k * 0xC2B2AE3D27D4EB4Full;
    const std::uint64_t b = (k ^ 0x5BD1ull) * 0xC2B2AE3D27D4EB4Full;
    return 0.7f * scene_value_noise(x, a) + 0.3f * scene_value_noise(2.3f * x + 17.0f, b);
}

}  // namespace nivora
