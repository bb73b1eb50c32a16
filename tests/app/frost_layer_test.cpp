// Frost in the main loop on a simulated desktop: freezing after idle minutes or at once,
// wiping with the pointer, melting on a click, a key or a hidden display.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>

#include "app/frost_layer.h"
#include "app/loop.h"
#include "app/signal_flags.h"
#include "base/file.h"
#include "frost/frostdraw.h"
#include "loop_harness.h"
#include "maintenance/log.h"

namespace nivora {
namespace {

namespace fs = std::filesystem;

// Small displays keep the software painter quick; 40 px of each is taskbar.
const RectD kScreen{0, 0, 240, 160};
const RectD kSecond{240, 0, 480, 160};

struct FrostHarness : ::testing::Test, testing::LoopHarness {
    FrostHarness() {
        config.first_run = false;  // not the first start: no welcome balloon, no settings written
        desk.monitors = {SimDesktop::make_monitor(kScreen), SimDesktop::make_monitor(kSecond)};
    }

    // The last input lies `d` in the past, as after a user who left the computer then.
    void idle_since(Duration d) {
        desk.last_input = desk.tick_count() - static_cast<std::uint32_t>(to_millis(d));
    }
    // A key press or a wheel turn: new input, the pointer where it was.
    void key() { desk.last_input = desk.tick_count(); }
    void demo(const char* text) { std::ofstream(dir.path() / "demo-command") << text; }

    FrostPhase phase(std::size_t slot) const { return frost_phase(state->slots.at(slot)); }
    FrostState& frost(std::size_t slot) { return state->slots.at(slot).frost->state; }
    Overlay& frost_overlay(std::size_t slot) { return state->slots.at(slot).frost->overlay; }
};

TEST(FrostRules, IdleThresholdSaturates) {
    EXPECT_EQ(frost_idle_threshold_ms(5), 300000u);
    EXPECT_EQ(frost_idle_threshold_ms(71582), 71582u * 60000u);  // just fits
    EXPECT_EQ(frost_idle_threshold_ms(71583), 4294967295u);
}

TEST_F(FrostHarness, IdleMinutesFreezeTheShowingDisplaysOverNinetySeconds) {
    start();
    run_for(seconds(2));
    ASSERT_FALSE(state->slots.at(0).frost);
    // A second short of the five minutes: nothing yet.
    idle_since(seconds(5 * 60 - 1));
    run_for(millis(500));
    EXPECT_EQ(phase(0), FrostPhase::None);
    run_for(millis(1000));
    ASSERT_EQ(phase(0), FrostPhase::Freezing);
    ASSERT_EQ(phase(1), FrostPhase::Freezing);
    EXPECT_FLOAT_EQ(frost(0).rate, 1.0f / 90.0f);
    // The layer: its own overlay, always topmost, shown while there is frost.
    ASSERT_EQ(desk.overlays().size(), 4u);
    EXPECT_TRUE(frost_overlay(0).topmost);
    run_for(seconds(9));
    EXPECT_TRUE(frost_overlay(0).shown);
    EXPECT_NEAR(frost(0).progress, 9.0f / 90.0f, 0.01f);
}

TEST_F(FrostHarness, NoIdleFrostWhileAnApplicationKeepsTheDisplayOnOrFrostIsOff) {
    desk.display_is_required = true;
    start();
    idle_since(seconds(3600));
    run_for(seconds(3));
    EXPECT_EQ(phase(0), FrostPhase::None);

    desk.display_is_required = false;
    state->settings.frost = false;
    run_for(seconds(2));
    EXPECT_EQ(phase(0), FrostPhase::None);
    state->settings.frost = true;
    run_for(seconds(2));
    EXPECT_EQ(phase(0), FrostPhase::Freezing);
}

TEST_F(FrostHarness, FreezeNowGrowsInEightSecondsAndAKeyAfterTheGuardMeltsIt) {
    start();
    run_for(seconds(2));
    demo("freeze");
    run_for(millis(20));
    ASSERT_EQ(phase(0), FrostPhase::Freezing);
    EXPECT_FLOAT_EQ(frost(0).rate, 0.125f);
    // The button release of the click that chose it falls within the guard.
    desk.button_down = true;
    key();
    run_for(millis(500));
    desk.button_down = false;
    EXPECT_EQ(phase(0), FrostPhase::Freezing);

    run_for(seconds(8));
    ASSERT_EQ(phase(0), FrostPhase::Frozen);
    ASSERT_EQ(phase(1), FrostPhase::Frozen);
    const std::uint64_t presents = desk.overlays().at(2)->presents();
    EXPECT_GT(presents, 400u);  // redrawn every frame while it grew
    // Finished and untouched, the glass is not drawn again. (Its first pattern is made
    // on a thread of its own in real time; frames go on until it has been drawn.)
    const FrostPainter& painter = *state->slots.at(0).frost->painter;
    for (int i = 0; i < 1'000'000 && !painter.is_complete(); ++i) run_for(millis(20));
    ASSERT_TRUE(painter.is_complete());
    const std::uint64_t finished = desk.overlays().at(2)->presents();
    run_for(seconds(2));
    EXPECT_EQ(desk.overlays().at(2)->presents(), finished);

    key();
    run_for(millis(20));
    EXPECT_EQ(phase(0), FrostPhase::Melting);
    EXPECT_EQ(phase(1), FrostPhase::Melting);
    run_for(millis(2100));
    EXPECT_EQ(phase(0), FrostPhase::None);
    run_for(millis(600));  // the overlay fades out
    EXPECT_FALSE(frost_overlay(0).shown);
}

TEST_F(FrostHarness, TheGuardAfterFreezeNowLastsOneAndAHalfSeconds) {
    start();
    run_for(seconds(2));
    demo("freeze");
    run_for(millis(20));  // the command runs within these 20 ms
    ASSERT_EQ(phase(0), FrostPhase::Freezing);
    desk.button_down = true;
    // A click 1.4 s after the command is still the one that chose it; 1.6 s after, it
    // is the user's, and melts.
    run_for(millis(1400));
    key();
    run_for(millis(20));
    EXPECT_EQ(phase(0), FrostPhase::Freezing);
    run_for(millis(180));
    key();
    run_for(millis(20));
    EXPECT_EQ(phase(0), FrostPhase::Melting);
    desk.button_down = false;
}

TEST_F(FrostHarness, FreezeNowIsFrozenEightSecondsLater) {
    start();
    run_for(seconds(2));
    demo("freeze");
    run_for(millis(20));
    ASSERT_EQ(phase(0), FrostPhase::Freezing);
    // 0.125 of the growth per second: not frozen at 7.8 s, frozen by 8.1 s.
    run_for(millis(7780));
    EXPECT_EQ(phase(0), FrostPhase::Freezing);
    EXPECT_NEAR(frost(0).progress, 7.8f * 0.125f, 0.01f);
    run_for(millis(300));
    EXPECT_EQ(phase(0), FrostPhase::Frozen);
}

TEST_F(FrostHarness, ThePointerWipesFrozenGlassAndOnlyAClickMeltsIt) {
    start();
    run_for(seconds(2));
    demo("freeze");
    run_for(seconds(9));
    ASSERT_EQ(phase(0), FrostPhase::Frozen);
    const std::size_t cell = 15 * frost(0).cols + 30;  // pixel (122, 62)
    ASSERT_EQ(frost(0).alpha[cell], 255);

    // The pointer crosses the first display: input, but a move, so nothing melts.
    for (int x = 20; x <= 220; x += 10) {
        desk.cursor_pos = PointI{x, 62};
        desk.last_input = desk.tick_count();
        run_for(millis(17));
    }
    EXPECT_EQ(phase(0), FrostPhase::Frozen);
    EXPECT_EQ(frost(0).alpha[cell], 0);
    // The second display saw no pointer.
    EXPECT_TRUE(std::all_of(frost(1).alpha.begin(), frost(1).alpha.end(),
                            [](std::uint8_t a) { return a == 255; }));

    // A click, even while moving, melts everything.
    desk.cursor_pos = PointI{100, 100};
    desk.button_down = true;
    desk.last_input = desk.tick_count();
    run_for(millis(20));
    desk.button_down = false;
    EXPECT_EQ(phase(0), FrostPhase::Melting);
    EXPECT_EQ(phase(1), FrostPhase::Melting);
}

TEST_F(FrostHarness, AHiddenDisplayMeltsAndFrostOffMeltsTheRest) {
    start();
    run_for(seconds(2));
    demo("freeze");
    run_for(seconds(2));
    ASSERT_EQ(phase(1), FrostPhase::Freezing);
    // A full-screen video on the second display.
    desk.foreground_window = Foreground{Foreground::Kind::Normal, kSecond};
    run_for(millis(1100));
    EXPECT_EQ(phase(1), FrostPhase::Melting);
    EXPECT_EQ(phase(0), FrostPhase::Freezing);

    state->pending_command = cmd::Frost{};
    run_for(millis(20));
    EXPECT_FALSE(state->settings.frost);
    EXPECT_EQ(phase(0), FrostPhase::Melting);
    run_for(seconds(3));
    EXPECT_EQ(phase(0), FrostPhase::None);
    // Switching it on again brings nothing at once.
    state->pending_command = cmd::Frost{};
    run_for(millis(20));
    EXPECT_TRUE(state->settings.frost);
    EXPECT_EQ(phase(0), FrostPhase::None);
}

TEST_F(FrostHarness, IdleFrostSkipsHiddenDisplays) {
    desk.foreground_window = Foreground{Foreground::Kind::Normal, kSecond};
    start();
    run_for(seconds(2));
    idle_since(seconds(3600));
    run_for(seconds(2));
    EXPECT_EQ(phase(0), FrostPhase::Freezing);
    EXPECT_FALSE(state->slots.at(1).frost);
}

TEST_F(FrostHarness, FreezeNowSkipsHiddenDisplays) {
    desk.foreground_window = Foreground{Foreground::Kind::Normal, kSecond};
    start();
    run_for(seconds(2));
    state->pending_command = cmd::FreezeNow{};
    run_for(millis(20));
    EXPECT_EQ(phase(0), FrostPhase::Freezing);
    EXPECT_FALSE(state->slots.at(1).frost);
}

TEST_F(FrostHarness, AFrostLayerThatCannotBeMadeLeavesTheSlotWithoutFrost) {
    start();
    run_for(seconds(2));
    desk.fail_overlay_creation = true;
    state->pending_command = cmd::FreezeNow{};
    run_for(millis(20));
    EXPECT_FALSE(state->slots.at(0).frost);
    EXPECT_FALSE(state->slots.at(1).frost);
    EXPECT_FALSE(frost_active(state->slots));
    EXPECT_EQ(desk.overlays().size(), 2u);  // no window was left behind
    // The next request, once windows can be made again, works.
    desk.fail_overlay_creation = false;
    state->pending_command = cmd::FreezeNow{};
    run_for(millis(20));
    EXPECT_EQ(phase(0), FrostPhase::Freezing);
    EXPECT_EQ(phase(1), FrostPhase::Freezing);
}

TEST_F(FrostHarness, ALayerThatCannotBeMadeIsRetriedAfterOneSecondDoublingToAMinute) {
    const auto log = dir.path() / "nivora.log";
    set_log_path_for_testing(log);
    forget_logged_kinds_for_testing();
    // A window over both displays: the snow rests, and the loop passes every 250 ms.
    desk.windows = {SimWindow{0x777, RectD{0, 0, 480, 160}}};
    start();
    run_for(seconds(2));
    desk.fail_overlay_creation = true;
    const std::uint32_t before = desk.overlay_creation_attempts;
    idle_since(seconds(5 * 60));
    // Tries of each slot: at once, then 1, 2, 4, 8, 16, 32 and 60, 60, … s after the
    // previous one; tries come on the passes of the per-pass frost rule, at most one
    // pass (a 250 ms wait) late each, which the span leaves room for: the last try in it
    // comes at 303 s, 3 s at most late, the next at 363 s.
    const std::int64_t span = 310;
    std::int64_t tries = 0;
    for (std::int64_t t = 0, wait = 1; t <= span;
         t += wait, wait = std::min<std::int64_t>(wait * 2, 60))
        ++tries;
    run_for(seconds(span) + millis(100));
    const std::uint32_t made = desk.overlay_creation_attempts - before;
    EXPECT_EQ(tries, 11);
    EXPECT_EQ(made, static_cast<std::uint32_t>(2 * tries));
    EXPECT_FALSE(frost_active(state->slots));
    // One line for the kind of failure, however often it came.
    const std::string text = read_file_bytes(log).value_or("");
    std::size_t lines = 0;
    for (std::size_t at =
             text.find("frost: cannot make the frost layer: overlay window (0x80004005)");
         at != std::string::npos; at = text.find("frost: cannot make the frost layer", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << text;
    set_log_path_for_testing({});
    // Once windows can be made again, the next due try succeeds.
    desk.fail_overlay_creation = false;
    run_for(seconds(61));
    EXPECT_EQ(phase(0), FrostPhase::Freezing);
    EXPECT_EQ(phase(1), FrostPhase::Freezing);
}

TEST_F(FrostHarness, MeltedFrostGivesBackThePaintersImagesUntilTheNextFreeze) {
    start();
    run_for(seconds(2));
    demo("freeze");
    run_for(seconds(2));  // past the guard that keeps the choosing click from melting it
    ASSERT_TRUE(state->slots.at(0).frost);
    FrostPainter& painter = *state->slots.at(0).frost->painter;
    EXPECT_TRUE(painter.holds_images());
    key();  // after the guard: melts
    run_for(millis(500));
    ASSERT_EQ(phase(0), FrostPhase::Melting);
    EXPECT_TRUE(painter.holds_images());  // still drawn while it melts
    run_for(seconds(3));
    ASSERT_EQ(phase(0), FrostPhase::None);
    EXPECT_FALSE(painter.holds_images());
    EXPECT_FALSE(state->slots.at(1).frost->painter->holds_images());
    // The next freeze makes them again once its pattern is ready (a generator thread:
    // wait in real time, with a deadline).
    const std::uint32_t restarts = painter.counters().restarts;
    demo("freeze");
    run_for(millis(100));
    ASSERT_EQ(phase(0), FrostPhase::Freezing);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!painter.holds_images()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no images for the next pattern";
        run_for(millis(17));
    }
    EXPECT_EQ(painter.counters().restarts, restarts + 1);  // with the next pattern
}

TEST_F(FrostHarness, FrostNowAtStartIgnoresInputForFifteenSeconds) {
    config.frost_now = "1";
    start();
    ASSERT_EQ(phase(0), FrostPhase::Freezing);
    EXPECT_FLOAT_EQ(frost(0).rate, 0.125f);
    run_for(seconds(10));
    key();
    run_for(seconds(1));
    EXPECT_EQ(phase(0), FrostPhase::Frozen);
    run_for(seconds(4));
    key();
    run_for(millis(20));
    EXPECT_EQ(phase(0), FrostPhase::Melting);
}

TEST_F(FrostHarness, ARebuildDropsTheFrostLayers) {
    start();
    run_for(seconds(2));
    demo("freeze");
    run_for(seconds(1));
    ASSERT_TRUE(state->slots.at(0).frost);
    set_level(signal_flags().display_changed, true);
    run_for(millis(400));
    EXPECT_FALSE(state->slots.at(0).frost);
    EXPECT_FALSE(frost_active(state->slots));
}

}  // namespace
}  // namespace nivora
