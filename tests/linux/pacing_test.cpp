/*
 * Checks the frame timer's arithmetic: the period derived from a refresh rate, and the next
 * deadline, which stays on a grid of whole periods counted from the previous deadline.
 */
#include "linux/pacing.h"

#include <gtest/gtest.h>

namespace nivora {
namespace {

Instant at_ms(std::int64_t ms) {
    return Instant(millis(ms));
}

TEST(Pacing, FramePeriod) {
    // One second is split into rate parts and truncated, giving 6,944,444 for 144; a rate of 0
    // falls back to the 60 Hz period.
    EXPECT_EQ(frame_period(60), Duration(16'666'666));
    EXPECT_EQ(frame_period(144), Duration(6'944'444));
    EXPECT_EQ(frame_period(0), Duration(16'666'666));
    EXPECT_EQ(frame_period(1), seconds(1));
}

TEST(Pacing, NextFrameStaysOnTheGrid) {
    const Duration p = millis(10);
    struct Case {
        const char* name;
        std::int64_t previous, now, expected;
    };
    // With previous 500 and now 115, the old deadline lies more than a period ahead, so the grid
    // restarts at 115 + 10 = 125; a deadline of 125 is exactly one period ahead and is kept.
    const Case cases[] = {
        {"work done early: the next tick", 100, 103, 110},
        {"exactly on a tick: the one after", 100, 110, 120},
        {"one frame late: skip to the following", 100, 115, 120},
        {"many frames late: no catching up", 100, 1234, 1240},
        {"deadline still ahead is kept", 120, 115, 120},
        {"deadline a full period ahead is kept", 125, 115, 125},
        {"a clock that jumped back restarts", 500, 115, 125},
    };
    for (const Case& c : cases)
        EXPECT_EQ(next_frame_at(at_ms(c.previous), at_ms(c.now), p), at_ms(c.expected)) << c.name;
    // A zero period gives now itself.
    EXPECT_EQ(next_frame_at(at_ms(100), at_ms(103), Duration::zero()), at_ms(103));
}

}  // namespace
}  // namespace nivora
