// Glass left frozen for a week: the state's float clock must keep its resolution, so
// that wiped cells still frost over again and the opacity map still comes to rest.
#include <gtest/gtest.h>

#include <cmath>

#include "frost/frost.h"

namespace nivora {
namespace {

constexpr float kWeek = 7.0f * 86400.0f;  // past 2^19 s

// A small pane frozen at once and then left alone for `seconds` (steps of 3 ticks).
FrostState left_frozen_for(float seconds) {
    FrostState st = new_frost_state(64, 64, 1.0f, 0x10A2B);
    freeze(st, 1000.0f);
    const auto steps = static_cast<std::int64_t>(seconds * 20.0f);
    for (std::int64_t i = 0; i < steps; ++i) step(st, 3.0f, std::nullopt);
    EXPECT_EQ(st.phase, FrostPhase::Frozen);
    return st;
}

// Steps of one tick for `seconds`, the pointer away from the pane.
void wait(FrostState& st, float seconds) {
    const auto steps = static_cast<int>(std::lround(seconds * 60.0f));
    for (int i = 0; i < steps; ++i) step(st, 1.0f, std::nullopt);
}

TEST(FrostClock, AWeekOfFrostStillRegrowsWipedCells) {
    FrostState st = left_frozen_for(kWeek);
    // A frame's step still moves the clock by a frame.
    const float before = st.time;
    step(st, 1.0f, std::nullopt);
    EXPECT_NEAR(st.time - before, 1.0f / 60.0f, 3e-4f);

    // A wipe across the middle of the pane.
    step(st, 1.0f, FrostPoint{4.0f, 32.0f});
    step(st, 1.0f, FrostPoint{60.0f, 32.0f});
    const std::size_t middle = 8 * st.cols + 8;
    ASSERT_EQ(st.alpha[middle], 0);

    // Clear for the first 29 s (regrowth starts 29.2 s after the wipe at the earliest),
    wait(st, 29.0f);
    EXPECT_EQ(st.alpha[middle], 0);
    // and frosted over by 38 s wherever regrowth ends by then (30 + 8 × (0.24 + r − 0.12)
    // ≤ 38 for r ≤ 0.88; slower cells stay as they were when the map came to rest).
    wait(st, 10.0f);
    std::size_t regrown = 0;
    for (std::size_t i = 0; i < st.alpha.size(); ++i) {
        if (st.regrow[i] > 0.87f) continue;
        ASSERT_EQ(st.alpha[i], 255) << i;
        ++regrown;
    }
    EXPECT_GT(regrown, st.alpha.size() / 2);

    // 38 s after the wipe the opacity map comes to rest: no more recomputation.
    const std::uint64_t rested = st.revision;
    wait(st, 1.0f);
    EXPECT_EQ(st.revision, rested);
}

TEST(FrostClock, MovingTheClockBackKeepsAFreshWipeExact) {
    // Two panes wiped at the same moment of their own clocks, one of them just before
    // its clock is moved back: both regrow alike.
    FrostState young = left_frozen_for(100.0f);
    FrostState old = left_frozen_for(4090.0f);
    for (FrostState* st : {&young, &old}) {
        step(*st, 1.0f, FrostPoint{4.0f, 32.0f});
        step(*st, 1.0f, FrostPoint{60.0f, 32.0f});
    }
    const std::size_t middle = 8 * young.cols + 8;
    for (int i = 0; i < 60 * 40; ++i) {
        step(young, 1.0f, std::nullopt);
        step(old, 1.0f, std::nullopt);
        // The same up to the rounding of clocks of different sizes.
        ASSERT_NEAR(young.alpha[middle], old.alpha[middle], 8) << "step " << i;
    }
    EXPECT_LT(old.time, 100.0f);  // it was moved back
    EXPECT_EQ(old.alpha[middle], 255);
    // Both maps have come to rest 38 s after the wipe.
    const std::uint64_t rested = old.revision;
    step(old, 1.0f, std::nullopt);
    EXPECT_EQ(old.revision, rested);
}

}  // namespace
}  // namespace nivora
