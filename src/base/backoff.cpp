/*
 * Keeps a Backoff by plain functions: backoff_failed sets the wait and next_try, backoff_allows
 * compares now with next_try, and backoff_succeeded resets both.
 */
#include "base/backoff.h"

#include <algorithm>

namespace nivora {

bool backoff_allows(const Backoff& backoff, Instant now) {
    return !backoff.next_try || now >= *backoff.next_try;
}

void backoff_failed(Backoff& backoff, Instant now, Duration first, Duration longest) {
    // A wait of zero or less marks the first failure. With first 1 s and longest 8 s, the waits
    // run 1, 2, 4, 8, 8 s.
    backoff.wait = std::min(backoff.wait <= Duration::zero() ? first : backoff.wait * 2, longest);
    backoff.next_try = now + backoff.wait;
}

void backoff_succeeded(Backoff& backoff) {
    backoff = Backoff{};
}

}  // namespace nivora
