// Stuck states of the loop on a simulated desktop: switching snow off with a covered
// display or a rebuild in the middle, and overlays sharing one anchor window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/settings.h"
#include "loop_harness.h"
#include "snow/field.h"

namespace nivora {
namespace {

const RectD kScreen{0, 0, 1920, 1080};
const RectD kSecond{1920, 0, 3840, 1080};

class LoopFaults : public ::testing::Test, public testing::LoopHarness {};

std::uint64_t total_presents(const SimDesktop& desk) {
    std::uint64_t n = 0;
    for (const SimOverlayWindow* o : desk.overlays()) n += o->presents();
    return n;
}

TEST_F(LoopFaults, CoveredDisplayDoesNotHoldUpTheSwitchOff) {
    // Beneath windows, a maximised window covers the second display: its snow is never
    // stepped, so its field never clears by itself.
    struct Case {
        const char* name;
        std::vector<RectD> displays;
        std::vector<std::uint8_t> covered;
    } cases[] = {
        {"one of two covered", {kScreen, kSecond}, {0, 1}},
        {"the only display covered", {kSecond}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopHarness t;
        for (const RectD& r : c.displays) t.desk.monitors.push_back(SimDesktop::make_monitor(r));
        t.desk.windows = {SimWindow{0x500, RectD{1912, -8, 3848, 1048}, "maximised"}};
        t.start();
        t.run_until(seconds(5));
        ASSERT_EQ(testing::covered_flags(*t.state), c.covered);

        t.state->pending_command = cmd::Toggle{};
        t.run_for(seconds(30));
        EXPECT_FALSE(t.state->stopping);
        EXPECT_FALSE(t.state->running);
        EXPECT_FALSE(t.state->settings.enabled);
        for (const SimOverlayWindow* o : t.desk.overlays()) EXPECT_FALSE(o->shown());
        // Off means off: nothing is drawn any more.
        const auto drawn = total_presents(t.desk);
        t.run_for(seconds(3));
        EXPECT_EQ(total_presents(t.desk), drawn);
    }
}

TEST_F(LoopFaults, RebuildDuringTheClearOutFinishesTheSwitchOff) {
    desk.monitors = {SimDesktop::make_monitor(kScreen), SimDesktop::make_monitor(kSecond)};
    start();
    run_until(seconds(10));
    state->pending_command = cmd::Toggle{};
    run_for(millis(200));
    ASSERT_TRUE(state->stopping);
    const WindowHandle before = state->slots[0].overlay.window->handle();

    // The display changes while the snow clears out: the slots are made afresh, and
    // fresh slots hold no snow that could still be clearing.
    raise_flag(signal_flags().display_changed);
    run_for(millis(400));
    ASSERT_EQ(state->slots.size(), 2u);
    EXPECT_NE(state->slots[0].overlay.window->handle(), before);
    EXPECT_FALSE(state->stopping);
    EXPECT_FALSE(state->running);
    EXPECT_FALSE(load_settings(config.settings_path).enabled);
    for (const MonitorSlot& slot : state->slots) {
        EXPECT_FALSE(is_clearing(slot.snow));
        EXPECT_FALSE(slot.overlay.shown);
    }
    run_for(seconds(3));
    for (const SimOverlayWindow* o : desk.overlays()) {
        EXPECT_FALSE(o->shown());
        EXPECT_EQ(o->presents(), 0u);
    }

    // Switching on again works as usual.
    state->pending_command = cmd::Toggle{};
    run_for(seconds(2));
    EXPECT_TRUE(state->running);
    for (const SimOverlayWindow* o : desk.overlays()) EXPECT_TRUE(o->shown());
}

TEST_F(LoopFaults, OverlaysBeneathWindowsFormAChainThatStaysPut) {
    const RectD third{3840, 0, 5760, 1080};
    desk.monitors = {SimDesktop::make_monitor(kScreen), SimDesktop::make_monitor(kSecond),
                     SimDesktop::make_monitor(third)};
    desk.windows = {SimWindow{0x500, RectD{100, 100, 900, 700}, "editor"}};
    start();
    run_until(seconds(2));
    // The first below the anchor, each next below the one before.
    EXPECT_EQ(overlay(0).window_above(), 0x500);
    EXPECT_EQ(overlay(1).window_above(), overlay(0).handle());
    EXPECT_EQ(overlay(2).window_above(), overlay(1).handle());

    // Nothing changed: the scans four times a second move nothing.
    const std::uint32_t placed[] = {overlay(0).place_calls(), overlay(1).place_calls(),
                                    overlay(2).place_calls()};
    const auto scans = desk.scans;
    run_for(seconds(2));
    ASSERT_GE(desk.scans - scans, 7u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(overlay(i).place_calls(), placed[i]) << i;

    // Without an anchor there is nothing to sit beneath: no overlay is placed.
    {
        LoopHarness bare;
        bare.desk.monitors = desk.monitors;
        bare.start();
        bare.run_until(seconds(2));
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(bare.overlay(i).place_calls(), 0u) << i;
    }

    // A full-screen application hides the first display: the chain closes over the gap.
    desk.foreground_window = Foreground{Foreground::Kind::Normal, kScreen};
    run_for(seconds(2));
    ASSERT_FALSE(overlay(0).shown());
    EXPECT_EQ(overlay(1).window_above(), 0x500);
    EXPECT_EQ(overlay(2).window_above(), overlay(1).handle());
    const std::uint32_t second = overlay(1).place_calls(), third_calls = overlay(2).place_calls();
    run_for(seconds(1));
    EXPECT_EQ(overlay(1).place_calls(), second);
    EXPECT_EQ(overlay(2).place_calls(), third_calls);
}

TEST_F(LoopFaults, SwitchOffCheckCompletesOnItsOwn) {
    desk.monitors = {SimDesktop::make_monitor(kScreen)};
    start();
    run_until(seconds(2));
    state->pending_command = cmd::Toggle{};
    run_for(millis(20));
    ASSERT_TRUE(state->stopping);
    state->slots.at(0).covered = true;  // as a window scan would find it
    check_switch_off_done(*state, ports);
    EXPECT_FALSE(state->stopping);
    EXPECT_FALSE(state->running);
    EXPECT_EQ(state->rebuild_at, desk.now());
    EXPECT_EQ(state->last_monitor_check, state->long_ago);
}

TEST_F(LoopFaults, FramesSwitchPrintsTheWorstFrameOnEveryNewSecond) {
    desk.monitors = {SimDesktop::make_monitor(RectD{0, 0, 320, 240})};
    setenv("SNOW_FRAMES", "1", 1);
    ::testing::internal::CaptureStderr();
    start();
    run_until(millis(2500));  // the seconds 0, 1 and 2 of the wall clock
    unsetenv("SNOW_FRAMES");
    run_until(millis(3500));
    const std::string printed = ::testing::internal::GetCapturedStderr();
    std::vector<std::string> lines;
    for (std::size_t at = 0; (at = printed.find("[frames] worst ", at)) != std::string::npos; ++at)
        lines.push_back(printed.substr(at, printed.find('\n', at) - at));
    ASSERT_EQ(lines.size(), 3u) << printed;
    // 60 Hz: work frames 16.7 ms apart, printed as whole milliseconds.
    EXPECT_EQ(lines[1], "[frames] worst 16 ms");
    EXPECT_EQ(lines[2], "[frames] worst 16 ms");
}

}  // namespace
}  // namespace nivora
