#pragma once
// Text helpers: number formatting without <format> (GCC 12 has none) and the
// UTF-8 / UTF-16 conversions at the Windows boundary.
#include <cstdint>
#include <string>
#include <string_view>

namespace nivora {

// Lowercase hexadecimal; padded with zeros to at least min_digits.
std::string to_hex(std::uint64_t value, int min_digits = 1);

// Plain decimal integers.
std::string to_dec(std::int64_t value);
std::string to_dec(std::uint64_t value);
inline std::string to_dec(int value) {
    return to_dec(static_cast<std::int64_t>(value));
}
inline std::string to_dec(unsigned value) {
    return to_dec(static_cast<std::uint64_t>(value));
}

// A decimal with exactly `digits` fractional digits, rounded to nearest ("12.3").
std::string to_fixed(double value, int digits);

// UTF-8 ↔ UTF-16. Malformed input never fails: each bad sequence becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view utf8);
std::string utf16_to_utf8(std::u16string_view utf16);

// Replaces every malformed UTF-8 sequence by U+FFFD, keeping valid text as it is.
std::string sanitize_utf8(std::string_view bytes);

}  // namespace nivora
