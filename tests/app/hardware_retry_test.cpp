// Going back from WARP to the hardware: a try after 5 s, 10 s, 20 s, one try per round
// however many overlays planned it, none after three that landed on WARP again until the
// displays change, and none when there is no hardware or the device is on it already.
#include "app/hardware_retry.h"

#include <gtest/gtest.h>

namespace nivora {
namespace {

TEST(HardwareRetry, DelaysDoubleFromFiveSecondsToTenMinutes) {
    struct Case {
        std::uint32_t tries;
        std::uint64_t ms;
    } cases[] = {{0, 5000}, {1, 10000}, {2, 20000}, {6, 320000}, {7, 600000}, {1000, 600000}};
    for (const Case& c : cases) EXPECT_EQ(hardware_retry_delay_ms(c.tries), c.ms) << c.tries;
}

TEST(HardwareRetry, ThreeTriesThatLandOnWarpEndTheTriesUntilTheDisplaysChange) {
    HardwareRetry retry;
    for (std::uint32_t round = 0; round < kHardwareTriesMax; ++round) {
        // Two overlays land on WARP and plan the same try; the first to reach it makes it.
        const auto a = note_landing(retry, true, true);
        const auto b = note_landing(retry, true, true);
        ASSERT_TRUE(a && b) << round;
        EXPECT_EQ(a->delay_ms, 5000u << round);
        EXPECT_TRUE(claim_hardware_try(retry, *a));
        EXPECT_FALSE(claim_hardware_try(retry, *b));
        EXPECT_EQ(retry.tries, round + 1);
    }
    // The third try landed on WARP again: no more.
    EXPECT_FALSE(note_landing(retry, true, true));
    // A plan left over from an earlier round makes no try either, nor one for a fourth.
    EXPECT_FALSE(claim_hardware_try(retry, HardwareRetryPlan{5000, 0}));
    EXPECT_FALSE(claim_hardware_try(retry, HardwareRetryPlan{40000, kHardwareTriesMax}));
    EXPECT_EQ(retry.tries, kHardwareTriesMax);
    hardware_retry_display_changed(retry);
    const auto again = note_landing(retry, true, true);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->delay_ms, 5000u);
}

TEST(HardwareRetry, NoTriesOnTheHardwareOrWithoutIt) {
    HardwareRetry retry;
    EXPECT_FALSE(note_landing(retry, false, true));  // on the hardware
    EXPECT_FALSE(note_landing(retry, true, false));  // WARP, but nothing better there
    // Landing on the hardware forgets the tries made, and that giving up was logged.
    auto plan = note_landing(retry, true, true);
    ASSERT_TRUE(plan);
    ASSERT_TRUE(claim_hardware_try(retry, *plan));
    retry.gave_up_logged = true;
    EXPECT_FALSE(note_landing(retry, false, true));
    EXPECT_EQ(retry.tries, 0u);
    EXPECT_FALSE(retry.gave_up_logged);
    plan = note_landing(retry, true, true);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->delay_ms, 5000u);
}

}  // namespace
}  // namespace nivora
