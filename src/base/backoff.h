#pragma once
// Trying again something that failed without trying it on every pass: the first retry
// one `first` after the failure, each later one after twice the wait before, never more
// than `longest` apart. A success forgets the failures.
#include <optional>

#include "base/time.h"

namespace nivora {

struct Backoff {
    std::optional<Instant> next_try;  // none: try whenever asked
    Duration wait{};                  // the wait after the latest failure; 0 before any
};

// Whether a try may be made now.
bool backoff_allows(const Backoff& backoff, Instant now);

// A try at `now` failed: the next one waits `first`, then twice the previous wait, at
// most `longest`.
void backoff_failed(Backoff& backoff, Instant now, Duration first, Duration longest);

// A try succeeded: the next failure starts again from `first`.
void backoff_succeeded(Backoff& backoff);

}  // namespace nivora
