#include "snow/tiny_float.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "base/rng.h"

namespace nivora {
namespace {

// The hardware product, kept out of reach of constant folding.
float hardware_mul(float v, float k) {
    volatile float a = v;
    volatile float b = k;
    return a * b;
}

TEST(DecayMul, MatchesTheHardwareProductBitForBit) {
    XorShift64 rng(0xABCDEF);
    const float factors[] = {
        0.0f, 0.125f, 0.5f, 0.75f, 0.875f, 0.9f, 0.93f, 0.94f, 0.99f, 1.0f, 0.94f * 0.94f * 0.94f};
    for (int i = 0; i < 200000; ++i) {
        // Mostly subnormal values of both signs, some tiny normal ones and zeros.
        std::uint32_t bits = static_cast<std::uint32_t>(rng.next() >> 32);
        const int pick = i % 4;
        if (pick < 2) bits &= 0x807fffffu;  // subnormal (or ±0)
        if (pick == 2) bits = (bits & 0x80ffffffu);
        if (i % 1000 == 0) bits = 1;  // the smallest one, where decay gets stuck
        const float v = std::bit_cast<float>(bits);
        const float k = i % 13 < 11 ? factors[i % 11] : rng.unit();
        ASSERT_EQ(std::bit_cast<std::uint32_t>(decay_mul(v, k)),
                  std::bit_cast<std::uint32_t>(hardware_mul(v, k)))
            << std::hex << bits << " × " << k;
    }
}

TEST(DecayMul, OrdinaryValuesAndFactorsUseThePlainProduct) {
    EXPECT_EQ(decay_mul(3.0f, 0.5f), 1.5f);
    EXPECT_EQ(decay_mul(1e-40f, 2.0f), hardware_mul(1e-40f, 2.0f));
    EXPECT_EQ(decay_mul(-1e-40f, -0.5f), hardware_mul(-1e-40f, -0.5f));
    // The smallest subnormal times anything above one half rounds back to itself.
    EXPECT_EQ(decay_mul(1.4e-45f, 0.94f), 1.4e-45f);
}

}  // namespace
}  // namespace nivora
