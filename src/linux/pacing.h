#pragma once
// Frame pacing without a compositor clock to wait on: the loop sleeps to the next tick
// of a fixed grid of frame periods.
#include <cstdint>

#include "base/time.h"

namespace nivora {

// The length of one frame at `hz` frames a second (60 when `hz` is 0).
Duration frame_period(std::uint32_t hz);

// When the next frame is due. `previous` is the last deadline: one still ahead is kept;
// otherwise the first tick after `now` on the grid through `previous` with spacing
// `period` (frames missed while the program was busy are skipped, never caught up on).
// A deadline more than a period ahead cannot come from this grid (a clock that jumped
// back): the grid starts again one period after `now`.
Instant next_frame_at(Instant previous, Instant now, Duration period);

}  // namespace nivora
