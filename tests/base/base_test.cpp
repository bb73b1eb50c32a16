/*
 * Pins small helpers to exact values: the xorshift step and its unit draw, the 24-bit hash,
 * smoothstep, saturating and rounding float-to-integer conversions, number formatting, UTF-8 and
 * UTF-16 conversion with malformed input replaced, and error descriptions. Each test compares
 * calls against numbers worked out by hand, so a changed helper shows up here as a changed number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/hash.h"
#include "base/numeric.h"
#include "base/result.h"
#include "base/rng.h"
#include "base/text.h"

namespace nivora {
namespace {

TEST(XorShift64, StepsWithShifts13_7_17) {
    XorShift64 rng(1);
    // 1 → 0x2001 → 0x2041 → 0x40822041
    EXPECT_EQ(rng.next(), 0x40822041ull);
    // next returns the new state and also leaves it in state, so stepping a second generator from
    // the same seed must end on the value the first one returned.
    XorShift64 again(1);
    again.next();
    EXPECT_EQ(again.state, 0x40822041ull);
}

TEST(XorShift64, UnitIsTopTwentyFourBitsInHalfOpenRange) {
    XorShift64 rng(0xFFFFFFFFFFFFFFFFull);
    for (int i = 0; i < 10000; ++i) {
        // A copy of the state stepped once predicts both the state unit leaves behind and its
        // result: state >> 40 keeps the top 24 bits, and dividing by 16777216 (2^24) gives at most
        // (2^24 − 1)/2^24, below 1.
        const std::uint64_t expect_state = XorShift64(rng.state).next();
        const float u = rng.unit();
        EXPECT_EQ(rng.state, expect_state);
        EXPECT_EQ(u, static_cast<float>(expect_state >> 40) / 16777216.0f);
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
    }
}

TEST(Hash, TwentyFourBitsAndUnit) {
    EXPECT_EQ(hash24(0), 0u);
    // (1 ^ 0) * 0xBF58476D1CE4E5B9 >> 40
    EXPECT_EQ(hash24(1), static_cast<std::uint32_t>(0xBF58476D1CE4E5B9ull >> 40));
    // Any input, all-ones included, must stay below 2^24, and the unit form below 1.
    for (std::uint64_t v : {2ull, 77ull, 0xFFFFFFFFFFFFFFFFull}) {
        EXPECT_LT(hash24(v), 1u << 24);
        EXPECT_LT(hash_unit(v), 1.0f);
    }
}

TEST(Numeric, Smoothstep) {
    EXPECT_EQ(smoothstep(-1.0f), 0.0f);
    EXPECT_EQ(smoothstep(0.5f), 0.5f);
    EXPECT_EQ(smoothstep(2.0f), 1.0f);
}

// NaN becomes 0, infinities become the type's limits, fractions are cut toward zero (−2.9 gives
// −2) and negatives give 0 when unsigned; 3e9 is above INT32_MAX but fits in 32 unsigned bits.
TEST(Numeric, SaturatingConversions) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in;
        std::int32_t i32;
        std::uint32_t u32;
    } cases[] = {
        {nan, 0, 0},          {inf, INT32_MAX, UINT32_MAX},
        {-inf, INT32_MIN, 0}, {3e9f, INT32_MAX, 3000000000u},
        {-2.9f, -2, 0},       {2.9f, 2, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(saturate_cast<std::int32_t>(c.in), c.i32) << c.in;
        EXPECT_EQ(saturate_cast<std::uint32_t>(c.in), c.u32) << c.in;
    }
    EXPECT_EQ(saturate_cast<std::uint8_t>(300.0f), 255);
}

TEST(Numeric, RoundsHalfAwayFromZero) {
    EXPECT_EQ(round_sat<int>(2.5f), 3);
    EXPECT_EQ(round_sat<int>(-2.5f), -3);
    // 0.49999997f plus 0.5f rounds to 1.0f in float, so an expected 0 here rules out rounding by
    // adding one half.
    EXPECT_EQ(round_sat<int>(0.49999997f), 0);
    EXPECT_EQ(round_sat<std::uint8_t>(-0.4), 0);
}

TEST(Text, Numbers) {
    EXPECT_EQ(to_hex(0xc0000005u, 8), "c0000005");
    EXPECT_EQ(to_hex(0x1fu), "1f");
    EXPECT_EQ(to_hex(5, 8), "00000005");
    EXPECT_EQ(to_dec(std::int64_t{-42}), "-42");
    EXPECT_EQ(to_fixed(12.34, 1), "12.3");
    EXPECT_EQ(to_fixed(3.0, 1), "3.0");
}

TEST(Text, Utf8Utf16RoundTrip) {
    const std::string samples[] = {"", "Nivora", "Снег идёт ❄", "emoji 😀 end"};
    for (const auto& s : samples) EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(s)), s);
    EXPECT_EQ(utf8_to_utf16("❄"), u"\u2744");
    EXPECT_EQ(utf8_to_utf16("😀").size(), 2u);
}

TEST(Text, MalformedInputBecomesReplacementCharacter) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xD0", "\xEF\xBF\xBD"},          // truncated two-byte sequence
        {"\xC0\xAF", "\xEF\xBF\xBD"},      // overlong '/'
        {"\xED\xA0\x80", "\xEF\xBF\xBD"},  // encoded surrogate
        {"\xE2\x9D"
         "x",
         "\xEF\xBF\xBD"
         "x"},  // cut short, next char kept
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_utf8(c.in), c.out);
    EXPECT_EQ(utf16_to_utf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Error, Describe) {
    EXPECT_EQ((Error{0x80004001u, "composition"}).describe(), "composition (0x80004001)");
    EXPECT_EQ((Error{0, "plain"}).describe(), "plain");
}

}  // namespace
}  // namespace nivora
