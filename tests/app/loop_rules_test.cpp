// Loop rules checked on the simulated desktop: a hidden or covered slot is not stepped
// while the others are; slow frames are judged against three frame periods (at least
// 50 ms) and summed up once a minute; the shutdown drops every slot.
#include <gtest/gtest.h>

#include "app/loop.h"
#include "app/signal_flags.h"
#include "base/file.h"
#include "loop_harness.h"
#include "maintenance/log.h"

namespace nivora {
namespace {

namespace fs = std::filesystem;

TEST(LoopSlots, ACoveredSlotIsNotSteppedWhileTheOthersAre) {
    testing::LoopHarness r;
    r.desk.monitors = {SimDesktop::make_monitor(RectD{0, 0, 1280, 720}),
                       SimDesktop::make_monitor(RectD{1280, 0, 2560, 720})};
    // A maximised window on the second monitor only.
    r.desk.windows = {SimWindow{0x700, RectD{1272, -8, 2568, 688}, "maximised"}};
    r.start();
    r.run_for(seconds(2));
    ASSERT_EQ(testing::covered_flags(*r.state), (std::vector<std::uint8_t>{0, 1}));
    const auto first = r.state->slots[0].snow.frame;
    const auto second = r.state->slots[1].snow.frame;
    r.run_for(seconds(1));
    EXPECT_GT(r.state->slots[0].snow.frame, first + 30);
    EXPECT_EQ(r.state->slots[1].snow.frame, second);
}

TEST(LoopSlots, AHiddenSlotIsNotStepped) {
    testing::LoopHarness r;
    r.desk.monitors = {SimDesktop::make_monitor(RectD{0, 0, 1280, 720})};
    r.start();
    r.run_for(seconds(2));
    set_level(signal_flags().locked, true);
    r.run_for(seconds(2));  // past the fade-out
    ASSERT_FALSE(r.state->slots[0].overlay.shown);
    const auto frame = r.state->slots[0].snow.frame;
    r.run_for(seconds(2));
    EXPECT_EQ(r.state->slots[0].snow.frame, frame);
    set_level(signal_flags().locked, false);
    r.run_for(seconds(1));
    EXPECT_GT(r.state->slots[0].snow.frame, frame);
}

TEST(LoopSlowFrames, JudgedAgainstThreeFramePeriodsAndSummedUpEachMinute) {
    // At 24 Hz a frame takes 41.7 ms, so only intervals beyond 125 ms are slow (three
    // periods; the 50 ms floor does not apply here).
    testing::LoopHarness r;
    const fs::path log = r.dir.path() / "nivora.log";
    set_log_path_for_testing(log);
    r.desk.monitors = {SimDesktop::make_monitor(RectD{0, 0, 640, 480})};
    r.desk.rate = CompositionRate{24, 1};
    r.start();
    r.run_for(seconds(2));
    ASSERT_EQ(r.state->refresh_hz, 24u);
    ASSERT_EQ(r.state->slow_frames.count, 0u);

    // The simulated compositor paces frames on a grid of 41.7 ms, so a busy spell of
    // x ms makes the next interval the first whole number of periods beyond it.
    r.desk.advance(millis(50));  // 83 ms: late, but not slow
    r.next_frame();
    EXPECT_EQ(r.state->slow_frames.count, 0u);
    r.desk.advance(millis(100));  // 125 ms: exactly three periods is not slow yet
    r.next_frame();
    EXPECT_EQ(r.state->slow_frames.count, 0u);

    r.desk.advance(millis(170));  // 208 ms: slow
    r.next_frame();
    EXPECT_EQ(r.state->slow_frames.count, 1u);
    EXPECT_NEAR(r.state->slow_frames.worst_ms, 5000.0f / 24.0f, 0.01f);
    EXPECT_EQ(r.state->slow_frames.description,
              "frost off, fireworks off, wallpaper off, over windows off");
    const float worst = r.state->slow_frames.worst_ms;

    r.desk.advance(millis(130));  // 167 ms: slow again, but not the worst
    r.next_frame();
    EXPECT_EQ(r.state->slow_frames.count, 2u);
    EXPECT_EQ(r.state->slow_frames.worst_ms, worst);

    // A minute after the window opened the figures are logged and cleared, not before.
    const Instant window = r.state->slow_frames.window_start;
    r.run_for(window + millis(59'500) - r.desk.now());
    EXPECT_EQ(r.state->slow_frames.count, 2u);
    r.run_for(seconds(1));
    EXPECT_EQ(r.state->slow_frames.count, 0u);
    EXPECT_GT(r.state->slow_frames.window_start, window + seconds(59));
    EXPECT_EQ(r.state->slow_frames.worst_ms, 0.0f);
    const std::string text = read_file_bytes(log).value_or("");
    set_log_path_for_testing({});
    const std::string want = "slow frames: 2 in the last minute, the worst " +
                             std::to_string(static_cast<int>(std::lround(worst))) +
                             " ms (frost off, fireworks off, wallpaper off, over windows off)";
    EXPECT_NE(text.find(want), std::string::npos) << text;

    // The next window runs its own minute.
    r.desk.advance(millis(170));
    r.next_frame();
    r.run_for(seconds(30));
    EXPECT_EQ(r.state->slow_frames.count, 1u);
}

TEST(LoopShutdown, DropsEverySlotAndForgetsTheStatistics) {
    testing::LoopHarness r;
    r.desk.monitors = {SimDesktop::make_monitor(RectD{0, 0, 640, 480}),
                       SimDesktop::make_monitor(RectD{640, 0, 1280, 480})};
    r.start();
    r.run_for(seconds(1));
    r.state->slow_frames.description = "frost off, fireworks off, wallpaper off, over windows off";
    ASSERT_EQ(r.desk.overlays().size(), 2u);
    shut_down(*r.state);
    EXPECT_TRUE(r.state->slots.empty());
    EXPECT_TRUE(r.desk.overlays().empty());
    EXPECT_TRUE(r.state->slow_frames.description.empty());
}

}  // namespace
}  // namespace nivora
