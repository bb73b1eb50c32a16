#pragma once
// Slow work frames: counted over a minute, the worst one described by what ran at the
// time, and one log line a minute while there were any.
#include <cstdint>
#include <string>

#include "base/time.h"

namespace nivora {

struct SlowFrames {
    std::uint32_t count = 0;
    float worst_ms = 0.0f;
    std::string description;  // what ran during the worst frame
    Instant window_start{};   // the start of the current minute
};

// What ran during a frame, for the description of the worst one.
struct SlowFrameScene {
    bool frost = false;
    bool fireworks = false;
    bool wallpaper = false;
    bool over_windows = false;
};

// The longest frame interval that is not slow: three frame periods at the pace in use
// (every divider-th composition pass), at least 50 ms.
float slow_frame_limit_ms(std::uint32_t divider, std::uint32_t refresh_hz);

// One work frame's interval: counted when longer than the limit, described when it is
// the worst of the minute.
void note_frame_interval(SlowFrames& slow, float interval_ms, float limit_ms,
                         const SlowFrameScene& scene);

// Once the minute is over: the log line when there were slow frames, and a new minute
// from `now`.
void end_slow_minute_if_due(SlowFrames& slow, Instant now);

}  // namespace nivora
