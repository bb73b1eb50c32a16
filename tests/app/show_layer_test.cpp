// The fireworks show in the main loop on a simulated desktop: the New Year countdown
// and show, the Salute command, the end of a countdown that cannot reach midnight, the
// greeting only for the New Year's own show, sound requests and the end of a show.
#include "app/show_layer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/loop.h"
#include "app/signal_flags.h"
#include "loop_harness.h"

namespace nivora {
namespace {

// A small screen keeps the software-rendered show quick.
const RectD kScreen{0, 0, 320, 240};

struct ShowHarness : ::testing::Test, testing::LoopHarness {
    ShowHarness() {
        config.first_run = false;  // not the first start: no welcome balloon, no settings written
        desk.monitors = {SimDesktop::make_monitor(kScreen)};
    }

    SaluteShow* show() { return state->fireworks.show ? &*state->fireworks.show : nullptr; }
    // The show's window: the one made after the snow overlay.
    SimOverlayWindow* show_window() {
        for (SimOverlayWindow* w : desk.overlays())
            if (show() && w->handle() == show()->overlay.window->handle()) return w;
        return nullptr;
    }
    // Pixels of the show's text layer with ink.
    int text_ink() {
        const PixelBuffer px = *show()->painter.text->read_back();
        int ink = 0;
        for (std::size_t i = 3; i < px.bytes.size(); i += 4) ink += px.bytes[i] > 0 ? 1 : 0;
        return ink;
    }
};

TEST_F(ShowHarness, MidnightInFifteenSecondsCountsDownThenShowsAndEnds) {
    config.midnight_in = "15";
    start();
    run_until(millis(4500));
    EXPECT_EQ(show(), nullptr);
    run_until(millis(5600));  // t = 10: the countdown begins
    ASSERT_NE(show(), nullptr);
    EXPECT_TRUE(show()->control.countdown_active);
    EXPECT_EQ(show()->control.countdown_number, 10);
    ASSERT_NE(show_window(), nullptr);
    EXPECT_TRUE(show_window()->topmost());
    EXPECT_TRUE(show_window()->shown());
    EXPECT_GT(text_ink(), 0);  // the number is written
    EXPECT_EQ(show()->fireworks.t, 0.0f);

    run_until(millis(9600));
    ASSERT_NE(show(), nullptr);
    EXPECT_EQ(show()->control.countdown_number, 6);
    EXPECT_EQ(show()->control.dim, 0.0f);  // the screen stays bright during the countdown

    run_until(millis(15600));  // midnight: the show with the greeting
    ASSERT_NE(show(), nullptr);
    EXPECT_FALSE(show()->control.countdown_active);
    EXPECT_TRUE(state->fireworks.midnight_latch);
    run_until(millis(18000));
    EXPECT_GT(show()->control.dim, 0.7f);
    EXPECT_GT(text_ink(), 0);  // "Happy New Year!"
    run_until(millis(22500));
    EXPECT_EQ(text_ink(), 0);  // the greeting has faded after 6 s
    EXPECT_GT(show()->fireworks.bursts, 0u);

    // Skip to the last second of launches; then a few seconds of burning out, and the
    // show goes once the screen has brightened again.
    show()->fireworks.t = kShowDuration - 1.0f;
    run_for(seconds(2));
    ASSERT_NE(show(), nullptr);
    EXPECT_GT(show()->control.dim, 0.0f);
    run_for(seconds(10));
    EXPECT_EQ(show(), nullptr);
    EXPECT_EQ(desk.overlays().size(), 1u);
}

TEST_F(ShowHarness, AProgramThatRunsAllYearShowsTheNextNewYearToo) {
    // The simulated local time is UTC. 1 January 2026 and 2027, 00:00:00.
    constexpr std::int64_t kNewYear2026 = 1767225600, kNewYear2027 = kNewYear2026 + 365 * 86400;
    desk.wall_start = std::chrono::seconds(kNewYear2026 - 15);
    start();
    run_until(seconds(16));  // midnight met: the latch is set and the show runs
    ASSERT_NE(show(), nullptr);
    EXPECT_FALSE(show()->control.countdown_active);
    EXPECT_TRUE(state->fireworks.midnight_latch);
    drop_show(state->fireworks, state->config.development);
    // A year later, on the same run: 15 s before the next New Year.
    desk.wall_start = std::chrono::seconds(kNewYear2027 - 15) - desk.now().time_since_epoch();
    run_for(seconds(7));  // t = 10 … 8: the countdown
    ASSERT_NE(show(), nullptr);
    EXPECT_TRUE(show()->control.countdown_active);
    EXPECT_FALSE(state->fireworks.midnight_latch);
    run_for(seconds(9));  // midnight again
    ASSERT_NE(show(), nullptr);
    EXPECT_FALSE(show()->control.countdown_active);
    EXPECT_TRUE(state->fireworks.midnight_latch);
}

TEST_F(ShowHarness, ShowOpensOnThePrimaryDisplay) {
    desk.monitors = {SimDesktop::make_monitor(RectD{320, 0, 640, 240}),
                     SimDesktop::make_monitor(kScreen)};
    start();
    run_until(millis(500));
    state->pending_command = cmd::Salute{};
    run_for(millis(50));
    ASSERT_NE(show(), nullptr);
    EXPECT_EQ(show_window()->display().monitor.left, 0.0);
    EXPECT_FALSE(show_window()->excluded_from_capture());  // development copies stay visible
    EXPECT_EQ(show()->fireworks.width, 320.0f);
    EXPECT_EQ(show()->fireworks.height, 200.0f);  // the work area, above a 40 px taskbar
}

TEST_F(ShowHarness, SaluteShowsFireworksOnceAndNeverTheGreeting) {
    config.midnight_in = "-100";  // New Year is long past
    start();
    state->fireworks.midnight_latch = true;  // and was met earlier in this run
    run_until(millis(500));
    state->pending_command = cmd::Salute{};
    run_for(millis(50));
    ASSERT_NE(show(), nullptr);
    const WindowHandle first = show()->overlay.window->handle();
    EXPECT_FALSE(show()->control.countdown_active);

    state->pending_command = cmd::Salute{};  // a show runs: nothing happens
    run_for(seconds(3));
    ASSERT_NE(show(), nullptr);
    EXPECT_EQ(show()->overlay.window->handle(), first);
    EXPECT_EQ(desk.overlays().size(), 2u);
    EXPECT_GT(show()->fireworks.t, 1.0f);
    EXPECT_EQ(text_ink(), 0);  // no "Happy New Year!" weeks after New Year
    EXPECT_GT(show()->control.dim, 0.5f);

    state->pending_command = cmd::Quit{};
    EXPECT_EQ(run_pass(*state, ports), PassOutcome::Shutdown);
    shut_down(*state);
    EXPECT_EQ(show(), nullptr);
    EXPECT_TRUE(desk.overlays().empty());
}

// A countdown whose midnight can no longer come is ended instead of leaving a number on
// the screen for the rest of the run.
TEST_F(ShowHarness, ACountdownThatCannotReachMidnightEnds) {
    struct Case {
        const char* what;
        void (*interrupt)(ShowHarness&);
        bool show_after_midnight;
    } cases[] = {
        {"a game goes full screen until after midnight",
         [](ShowHarness& h) { h.desk.notification = 3; }, false},
        {"snow is switched off", [](ShowHarness& h) { h.state->running = false; }, false},
        {"the clock jumps an hour back",
         [](ShowHarness& h) { h.state->fireworks.midnight_override->seconds += 3600; }, false},
        {"the computer sleeps across midnight",
         [](ShowHarness& h) { h.state->fireworks.midnight_override->seconds -= 60; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state.reset();
        desk.notification = 0;
        config.midnight_in = "13";
        start();
        run_until(desk.now().time_since_epoch() + millis(5600));  // t = 8
        ASSERT_NE(show(), nullptr);
        ASSERT_TRUE(show()->control.countdown_active);
        c.interrupt(*this);
        run_for(millis(1100));
        EXPECT_EQ(show(), nullptr);
        run_for(seconds(12));  // past midnight
        EXPECT_EQ(show() != nullptr, c.show_after_midnight);
        EXPECT_EQ(desk.overlays().size(), 1u);
    }
}

TEST_F(ShowHarness, AGameThatEndsBeforeMidnightLetsTheCountdownResume) {
    config.midnight_in = "13";
    start();
    run_until(millis(5600));
    ASSERT_NE(show(), nullptr);
    desk.notification = 3;
    run_for(millis(1100));
    EXPECT_EQ(show(), nullptr);
    desk.notification = 0;
    run_for(millis(1100));
    ASSERT_NE(show(), nullptr);
    EXPECT_TRUE(show()->control.countdown_active);
    run_until(millis(13600));
    ASSERT_NE(show(), nullptr);
    EXPECT_FALSE(show()->control.countdown_active);
    EXPECT_TRUE(show()->control.new_year);
}

// Drawing into the show's own images fails, or presenting its frame does.
struct ShowFault : ShowHarness, ::testing::WithParamInterface<CanvasFault> {};

TEST_P(ShowFault, TheWholeShowIsDroppedWithItsLine) {
    // Either way the show goes at once, its window with it, and the development profile
    // says so.
    config.development = true;
    start();
    run_until(millis(500));
    state->pending_command = cmd::Salute{};
    run_for(seconds(1));
    ASSERT_NE(show(), nullptr);
    const std::size_t windows = desk.overlays().size();
    show_window()->set_canvas_fault(GetParam());
    ::testing::internal::CaptureStderr();
    run_for(millis(100));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(show(), nullptr);
    EXPECT_EQ(desk.overlays().size(), windows - 1);
    EXPECT_NE(err.find("[salute] frame simulated device loss (0x8899000c)"), std::string::npos)
        << err;
    EXPECT_NE(err.find("[salute] off"), std::string::npos) << err;
    // It does not come back by itself.
    run_for(seconds(2));
    EXPECT_EQ(show(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Faults, ShowFault,
                         ::testing::Values(CanvasFault::Images, CanvasFault::Frame));

TEST_F(ShowHarness, SoundStartsOnlyWhenWantedAndEveryBurstTakesTheNextBang) {
    // Sound off at start: no sound thread.
    {
        Settings s;
        s.salute_sound = false;
        ASSERT_TRUE(save_settings(config.settings_path, s));
    }
    start();
    EXPECT_EQ(state->fireworks.sound, nullptr);
    run_until(millis(500));
    state->pending_command = cmd::Salute{};
    run_for(seconds(4));
    ASSERT_NE(show(), nullptr);
    ASSERT_GT(show()->fireworks.bursts, 0u);
    EXPECT_EQ(state->fireworks.sound, nullptr);

    // Switched on: the thread starts, and each later burst advances the bang counter.
    state->pending_command = cmd::SaluteSound{};
    run_for(millis(20));
    ASSERT_NE(state->fireworks.sound, nullptr);
    EXPECT_TRUE(state->fireworks.sound->started());
    const std::uint64_t bursts = show()->fireworks.bursts;
    const std::uint64_t counter = bang_counter().count.load();
    run_for(seconds(4));
    EXPECT_EQ(bang_counter().count.load() - counter, show()->fireworks.bursts - bursts);
    EXPECT_GT(show()->fireworks.bursts, bursts);
}

// Screenshots while a show plays: the show's own window follows the setting at once,
// like the snow's (outside development copies, which always stay visible to capture).
TEST_F(ShowHarness, ScreenshotsReachTheShowWindow) {
    config.development = false;
    start();
    run_until(millis(500));
    state->pending_command = cmd::Salute{};
    run_for(seconds(1));
    ASSERT_NE(show_window(), nullptr);
    EXPECT_TRUE(show_window()->excluded_from_capture());
    state->pending_command = cmd::Screenshots{};
    run_for(millis(20));
    EXPECT_FALSE(show_window()->excluded_from_capture());
    state->pending_command = cmd::Screenshots{};
    run_for(millis(20));
    EXPECT_TRUE(show_window()->excluded_from_capture());
}

}  // namespace
}  // namespace nivora
