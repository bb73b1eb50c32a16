#pragma once
// Stateless hashing of lattice coordinates into fractions: used where a value must
// depend only on a position (frost regrowth noise, drop placement), never on order.
#include <cstdint>

namespace nivora {

// A 24-bit hash of a 64-bit word.
constexpr std::uint32_t hash24(std::uint64_t v) {
    return static_cast<std::uint32_t>(((v ^ (v >> 31)) * 0xBF58476D1CE4E5B9ull) >> 40);
}

// hash24 as a fraction in [0, 1).
constexpr float hash_unit(std::uint64_t v) {
    return static_cast<float>(hash24(v)) * 5.9604645e-8f;
}

}  // namespace nivora
