#pragma once
// The one pseudo-random generator of the program. Snow, frost, fireworks and the
// photo scene all draw from it, so a seed fully determines what they do.
#include <cstdint>

namespace nivora {

struct XorShift64 {
    std::uint64_t state = 1;  // never 0: the generator would stay at 0 for ever

    XorShift64() = default;
    // Takes the state as it is; each user derives it from its seed in its own way
    // (the snow field uses seed | 1).
    explicit constexpr XorShift64(std::uint64_t initial_state) : state(initial_state) {}

    constexpr std::uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }

    // A fraction in [0, 1) from the top 24 bits of one step; exact in a float.
    constexpr float unit() { return static_cast<float>(next() >> 40) * 5.9604645e-8f; }
};

}  // namespace nivora
