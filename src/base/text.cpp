/*
 * Formats numbers with std::to_chars into stack buffers and converts between UTF-8 and UTF-16
 * through one decoder and one encoder of code points. decode_utf8 turns any byte sequence into
 * valid code points, with U+FFFD for each bad piece; encode_utf8 writes one code point back as
 * UTF-8. utf8_to_utf16 and sanitize_utf8 decode first, while utf16_to_utf8 joins surrogate pairs
 * itself before encoding. As a result, each output is well formed whatever the input.
 */
#include "base/text.h"

#include <charconv>
#include <cmath>

namespace nivora {

// 0xabc with min_digits 8 gives "00000abc"; a number longer than min_digits is never cut, and 32
// bytes hold all 16 hex digits.
std::string to_hex(std::uint64_t value, int min_digits) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, 16);
    std::string digits(buf, end);
    if (static_cast<int>(digits.size()) < min_digits)
        digits.insert(0, static_cast<std::size_t>(min_digits) - digits.size(), '0');
    return digits;
}

// 32 bytes hold the longest 64-bit value, 20 digits, with its sign.
std::string to_dec(std::int64_t value) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, end);
}

std::string to_dec(std::uint64_t value) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, end);
}

std::string to_fixed(double value, int digits) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, digits);
    if (ec != std::errc{}) return std::isnan(value) ? "nan" : "inf";
    return std::string(buf, end);
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `i`, advancing it; malformed input yields U+FFFD and
// consumes the shortest bad prefix (so the next valid character survives).
char32_t decode_utf8(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // The lead byte gives the sequence length, its payload bits and the least code point that
    // length may carry.
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    std::size_t j = i + 1;
    for (int k = 1; k < len; ++k, ++j) {
        // A missing or non-continuation byte stops decoding here with i on that byte, so it is
        // decoded next: E2 82 41 gives U+FFFD, then 'A'.
        if (j >= s.size() || (static_cast<unsigned char>(s[j]) & 0xC0) != 0x80) {
            i = j;
            return kReplacement;
        }
        cp = (cp << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
    }
    i = j;
    // This rejects overlong forms (C0 80 decodes to 0, under 0x80), code points past U+10FFFF and
    // surrogates; all bytes of the sequence stay consumed.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
    return cp;
}

// Takes only valid code points, as decode_utf8 and utf16_to_utf8 produce them: U+00E9 becomes C3
// A9.
void encode_utf8(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::u16string utf8_to_utf16(std::string_view utf8) {
    std::u16string out;
    // The reserve is an upper bound, because each UTF-8 byte yields at most one UTF-16 unit.
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp = decode_utf8(utf8, i);
        // A code point above the BMP splits into a surrogate pair: U+1F600 less 0x10000 is 0xF600,
        // which gives D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        // A high surrogate joins a following low one, so D83D DE00 gives back U+1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;  // a lone surrogate
        }
        encode_utf8(cp, out);
    }
    return out;
}

std::string sanitize_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Valid text passes through unchanged because decoding and encoding are exact inverses on it.
    for (std::size_t i = 0; i < bytes.size();) encode_utf8(decode_utf8(bytes, i), out);
    return out;
}

}  // namespace nivora
