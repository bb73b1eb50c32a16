// SNOW_MIDNIGHT_IN: an optional sign and decimal digits that fit a signed 64-bit count
// of seconds; anything else means no override. The countdown arithmetic on whatever
// was accepted must not overflow, however far the clock has run.
#include <chrono>
#include <limits>

#include "fireworks/show.h"
#include "support.h"

using namespace nivora;

namespace {

// The value by the rule, written out digit by digit with its own overflow check.
std::optional<std::int64_t> by_rule(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    // Accumulate as a negative number so that the minimum fits.
    constexpr std::int64_t lo = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        if (value < (lo + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == lo) return std::nullopt;
        value = -value;
    }
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    const auto parsed = parse_midnight_in(text);
    fuzz::check(parsed == by_rule(text), "value differs from the rule");
    fuzz::check(!parse_midnight_in(std::nullopt), "a value without the variable");

    if (parsed) {
        const Instant start{};
        const auto override_at = midnight_override_from(text, start);
        fuzz::check(override_at && override_at->seconds == *parsed, "override seconds");
        for (const auto elapsed : {std::chrono::seconds(0), std::chrono::seconds(1),
                                   std::chrono::seconds(86'400 * 365)}) {
            const std::int64_t left = seconds_to_midnight(*override_at, start + elapsed);
            if (*parsed > std::numeric_limits<std::int64_t>::min() + elapsed.count())
                fuzz::check(left == *parsed - elapsed.count(), "seconds left");
        }
    }
    return 0;
}
