/*
 * Tests the main loop two ways: its pure rules (refresh rate, frame divider, cursor mapping,
 * command names, demo-command parsing, the update-install gate) are called directly, and whole
 * runs go through LoopHarness on the simulated desktop. A run test sets the desktop's fields
 * (monitors, windows, rate, battery) before start(), then moves time with run_until/run_for, or
 * with desk.advance to fake a stall. It then inspects LoopState, the overlay windows and the
 * desktop's event log. Commands are injected through state->pending_command and are taken by a
 * later pass. Flags in signal_flags() are process-wide levels that each harness zeroes when it is
 * built, so a test that sets one affects only its own run.
 */
#include "app/loop.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/conditions.h"
#include "app/signal_flags.h"
#include "base/file.h"
#include "loop_harness.h"
#include "maintenance/deployment.h"

namespace nivora {
namespace {

namespace fs = std::filesystem;

// Rectangles are {left, top, right, bottom}: kSecond begins where kScreen ends, so the two form
// side-by-side 1920×1080 displays.
const RectD kScreen{0, 0, 1920, 1080};
const RectD kSecond{1920, 0, 3840, 1080};

// A gtest fixture that is also a harness, so TEST_F bodies reach desk, config, state, start() and
// the run helpers directly, with a fresh temporary folder per test.
class LoopTest : public ::testing::Test, public testing::LoopHarness {};

// Rates from 24 to 500 Hz are taken as given. 23 Hz, 600 Hz, a zero denominator, a missing rate
// and 60000/1001 all give 60.
TEST(LoopRules, RefreshRateAndDivider) {
    struct Case {
        std::optional<CompositionRate> rate;
        std::uint32_t hz;
    } rates[] = {
        {CompositionRate{60, 1}, 60},
        {CompositionRate{144, 1}, 144},
        {CompositionRate{23, 1}, 60},
        {CompositionRate{24, 1}, 24},
        {CompositionRate{600, 1}, 60},
        {CompositionRate{500, 1}, 500},
        {CompositionRate{60000, 1001}, 60},
        {CompositionRate{60, 0}, 60},
        {std::nullopt, 60},
    };
    for (const auto& c : rates) EXPECT_EQ(refresh_rate_from(c.rate), c.hz);

    // The divider is hz divided by a target of 60 (30 on battery), rounded half up and never below
    // 1: 144/60 = 2.4 gives 2, 90/60 = 1.5 gives 2, 149/60 ≈ 2.48 gives 2, 75/30 = 2.5 gives 3,
    // 24/30 = 0.8 gives 1.
    struct Div {
        std::uint32_t hz;
        bool battery;
        std::uint32_t divider;
    } dividers[] = {{60, false, 1},  {89, false, 1},  {90, false, 2}, {144, false, 2},
                    {149, false, 2}, {150, false, 3}, {144, true, 5}, {60, true, 2},
                    {24, false, 1},  {24, true, 1},   {75, true, 3}};
    // The streamed values name the failing row, since the loop shares one test.
    for (const auto& d : dividers)
        EXPECT_EQ(frame_divider(d.hz, d.battery), d.divider) << d.hz << " " << d.battery;
}

// The left and top edges are inclusive and the right edge exclusive: {299, 149} maps to {199, 99},
// while x = 300 or x = 99 lies outside. The 200 and 100 match the work area's size here.
TEST(LoopRules, CursorOnWorkArea) {
    const RectD work{100, 50, 300, 150};
    EXPECT_EQ(cursor_on_work_area({100, 50}, work, 200, 100), (PointF{0, 0}));
    EXPECT_EQ(cursor_on_work_area({299, 149}, work, 200, 100), (PointF{199, 99}));
    EXPECT_FALSE(cursor_on_work_area({300, 60}, work, 200, 100));
    EXPECT_FALSE(cursor_on_work_area({99, 60}, work, 200, 100));
}

// The harness sets first_run because no settings file exists yet. start() must write the file and
// put the tray icon before the balloon.
TEST_F(LoopTest, FirstRunSavesSettingsAndShowsTheBalloonOnce) {
    desk.monitors = {SimDesktop::make_monitor(kScreen)};
    start();
    EXPECT_TRUE(fs::exists(config.settings_path));
    ASSERT_GE(desk.events.size(), 2u);
    EXPECT_EQ(desk.events[0], "tray.add");
    EXPECT_EQ(desk.events[1],
              "tray.balloon Snow is falling ❄ | Open settings from the Nivora icon by the clock.");

    testing::LoopHarness second_run;  // the same folder, a file now exists
    // Copying config points the second run at the first run's data folder and settings file; its
    // own temporary folder stays unused.
    second_run.config = config;
    // The copied config still carries first_run = true from the first harness's constructor, so it
    // is cleared by hand.
    second_run.config.first_run = false;
    second_run.desk.monitors = desk.monitors;
    second_run.start();
    EXPECT_EQ(second_run.desk.events, (std::vector<std::string>{"tray.add"}));
}

// With no monitor the loop has no compositor to pace on, so it sleeps in 250 ms waits: 12 s gives
// 48 of them, and the check allows two fewer for the start-up.
TEST_F(LoopTest, NoDisplayIdlesAndRetriesEveryFiveSeconds) {
    start();
    EXPECT_TRUE(state->slots.empty());
    EXPECT_TRUE(desk.tray_icon);
    run_until(seconds(12));
    EXPECT_EQ(desk.flushes, 0u);  // nothing to pace on: 250 ms waits only
    EXPECT_GE(desk.waits, 12 * 4 - 2);
    EXPECT_TRUE(state->slots.empty());

    // A display appears at 12 s: the next retry, at 15 s, picks it up.
    desk.monitors = {SimDesktop::make_monitor(kScreen)};
    // Retries fall at 5, 10 and 15 s, so the display added at 12 s stays unseen just before 15 s
    // and is picked up just after.
    run_until(millis(14900));
    EXPECT_TRUE(state->slots.empty());
    run_until(millis(15300));
    ASSERT_EQ(state->slots.size(), 1u);

    // The menu still opens while there is nothing to draw.
    raise_flag(signal_flags().menu_requested);
    run_for(millis(300));
    // The flag is already cleared, which shows the loop took the request itself.
    EXPECT_FALSE(take_flag(signal_flags().menu_requested));
}

TEST_F(LoopTest, DisplayChangesRebuildTheSlots) {
    desk.monitors = {SimDesktop::make_monitor(kScreen)};
    start();
    run_until(seconds(2));
    ASSERT_EQ(state->slots.size(), 1u);
    ASSERT_GT(presents(0), 0u);

    // A second display: found by the once-per-second comparison.
    desk.monitors.push_back(SimDesktop::make_monitor(kSecond));
    // The display's arrival is timed from here; 16 ms polling plus the once-per-second comparison
    // keeps it within 1.1 s.
    const Instant added = desk.now();
    while (state->slots.size() != 2) run_for(millis(16));
    EXPECT_LE(desk.now() - added, millis(1100));

    // A DPI change announced by the system: rebuilt 0.3 s after the notification.
    desk.monitors[1].scale = 1.5;
    raise_flag(signal_flags().display_changed);
    const Instant notified = desk.now();
    auto* before = &state->slots[1].overlay;
    // A rebuild shows as a new window handle for the slot, which the loop below waits for.
    const WindowHandle old_handle = before->window->handle();
    while (state->slots[1].overlay.window->handle() == old_handle) run_for(millis(16));
    // The 300–350 ms range allows the 0.3 s delay plus the length of one pass.
    EXPECT_GE(desk.now() - notified, millis(300));
    EXPECT_LE(desk.now() - notified, millis(350));
    EXPECT_EQ(state->slots[1].overlay.display.scale, 1.5);

    // Unplugged and plugged back with a new handle: the same layout, no rebuild.
    const WindowHandle kept = state->slots[0].overlay.window->handle();
    // Only the handle changes while the rectangle stays, so the layout comparison finds nothing to
    // rebuild and the old window is kept.
    desk.monitors[0].handle += 1000;
    run_for(seconds(2));
    EXPECT_EQ(state->slots[0].overlay.window->handle(), kept);
}

// Worked numbers: 144 Hz on mains uses divider 2, so 72 work frames a second; on battery, divider
// 5 gives 28.8 ≈ 29. An unknown battery state counts as mains. At 23 or 600 Hz the assumed rate is
// 60, so the divider is 1 and every compositor frame is worked.
TEST_F(LoopTest, WorkFramesFollowTheRefreshRateAndPower) {
    // The compositor paces the passes; the divider keeps work near 60 (30 on battery)
    // frames a second. Rates outside 24..500 are not trusted and 60 is assumed.
    struct Case {
        std::uint32_t hz;
        std::optional<bool> battery;
        std::uint32_t assumed_hz;
        int frames_per_second;
    } cases[] = {{60, false, 60, 60},          {144, false, 144, 72}, {144, true, 144, 29},
                 {144, std::nullopt, 144, 72}, {23, false, 60, 23},   {600, false, 60, 600}};
    for (const auto& c : cases) {
        testing::LoopHarness t;
        t.desk.monitors = {SimDesktop::make_monitor(RectD{0, 0, 320, 240})};
        t.desk.rate = CompositionRate{c.hz, 1};
        t.desk.battery = c.battery;
        t.start();
        // The first 6 s let the rate and power readings settle before the 5 s count.
        t.run_until(seconds(6));
        EXPECT_EQ(t.state->refresh_hz, c.assumed_hz);
        const auto before = t.presents(0);
        t.run_for(seconds(5));
        const double per_second = static_cast<double>(t.presents(0) - before) / 5.0;
        EXPECT_NEAR(per_second, c.frames_per_second, 1.0) << c.hz;
    }
}

TEST_F(LoopTest, StepIsCappedAndResetAfterPauses) {
    desk.monitors = {SimDesktop::make_monitor(kScreen)};
    start();
    run_until(seconds(2));
    // last_dt is measured in frames, so a steady pace gives about 1.0.
    EXPECT_NEAR(state->last_dt, 1.0f, 0.01f);

    // The program stalls for a second: the next step is capped at 3.
    desk.advance(seconds(1));
    const auto frames = presents(0);
    while (presents(0) == frames) run_for(millis(1));
    EXPECT_EQ(state->last_dt, 3.0f);

    // A command resets the base of the step.
    run_for(millis(100));
    // A 500 ms stall would give a step near 30 frames, but the command on the same pass moves the
    // step's base, keeping it under 1.5.
    desk.advance(millis(500));
    state->pending_command = cmd::FrostAfter{10};
    const auto before_command = presents(0);
    while (presents(0) == before_command) run_for(millis(1));
    EXPECT_LT(state->last_dt, 1.5f);

    // Hidden while locked, shown again: no big step after the pause.
    set_level(signal_flags().locked, true);
    run_for(seconds(3));
    EXPECT_FALSE(overlay(0).shown());
    set_level(signal_flags().locked, false);
    const auto hidden_frames = presents(0);
    while (presents(0) == hidden_frames) run_for(millis(1));
    EXPECT_LT(state->last_dt, 1.5f);
}

TEST_F(LoopTest, VisibilityFollowsTheSystem) {
    desk.monitors = {SimDesktop::make_monitor(kScreen), SimDesktop::make_monitor(kSecond)};
    start();
    run_until(seconds(2));
    ASSERT_TRUE(overlay(0).shown() && overlay(1).shown());

    // 1.5 s covers the fade-out or fade-in after each change.
    auto settle = [&] { run_for(millis(1500)); };
    auto shown = [&] { return std::pair{overlay(0).shown(), overlay(1).shown()}; };

    set_level(signal_flags().locked, true);
    settle();
    EXPECT_EQ(shown(), std::pair(false, false));
    set_level(signal_flags().locked, false);
    settle();
    EXPECT_EQ(shown(), std::pair(true, true));

    set_level(signal_flags().suspended, true);
    settle();
    EXPECT_EQ(shown(), std::pair(false, false));
    set_level(signal_flags().suspended, false);

    // Notification states 2 to 4 hide both overlays, and going back to 0 shows them again.
    for (std::uint32_t n : {2u, 3u, 4u}) {
        desk.notification = n;
        settle();
        EXPECT_EQ(shown(), std::pair(false, false)) << n;
        desk.notification = 0;
        settle();
        EXPECT_EQ(shown(), std::pair(true, true)) << n;
    }
    desk.notification = 5;  // QUNS_ACCEPTS_NOTIFICATIONS: nothing hides
    settle();
    EXPECT_EQ(shown(), std::pair(true, true));

    // A borderless full-screen video on the second display hides only that one.
    desk.foreground_window = Foreground{Foreground::Kind::Normal, kSecond};
    settle();
    EXPECT_EQ(shown(), std::pair(true, false));
    // A maximised window is not full screen.
    desk.foreground_window = Foreground{Foreground::Kind::Maximized, kScreen};
    settle();
    EXPECT_EQ(shown(), std::pair(true, true));
}

TEST_F(LoopTest, HideFadesOutOverTheFadeTime) {
    desk.monitors = {SimDesktop::make_monitor(kScreen)};
    start();
    run_until(seconds(2));
    EXPECT_EQ(overlay(0).alpha(), 255);
    set_level(signal_flags().locked, true);
    while (state->slots[0].overlay.requested_visible) run_for(millis(1));
    run_for(millis(200));
    // Part-way through the fade the window is still shown with partial alpha. It must be hidden
    // within 450 ms of the request dropping.
    EXPECT_GT(overlay(0).alpha(), 0);
    EXPECT_LT(overlay(0).alpha(), 255);
    EXPECT_TRUE(overlay(0).shown());
    run_for(millis(250));
    EXPECT_FALSE(overlay(0).shown());
}

TEST_F(LoopTest, CoveredMonitorPausesAndTheLoopIdles) {
    desk.monitors = {SimDesktop::make_monitor(kScreen)};
    // The window reaches 8 px past the screen edges, as maximised windows do, so it covers the
    // whole work area.
    desk.windows = {SimWindow{0x500, RectD{-8, -8, 1928, 1048}, "maximised"}};
    start();
    run_until(seconds(2));
    EXPECT_EQ(testing::covered_flags(*state), (std::vector<std::uint8_t>{1}));
    const auto frames = presents(0);
    const auto waits = desk.waits;
    run_for(seconds(2));
    EXPECT_EQ(presents(0), frames);               // neither stepped nor drawn
    EXPECT_GE(desk.waits - waits, 7u);            // wait B, 250 ms at a time
    EXPECT_TRUE(overlay(0).shown());              // the overlay itself stays
    EXPECT_EQ(overlay(0).window_above(), 0x500);  // beneath the user's windows

    // Over windows nothing is covered.
    state->pending_command = cmd::OverWindows{};
    run_for(seconds(1));
    EXPECT_EQ(testing::covered_flags(*state), (std::vector<std::uint8_t>{0}));
    EXPECT_GT(presents(0), frames);
}

// The window scan gives the snow the top edges it may rest on, and follows a window
// that moves. Edges are in pixels from the work area's corner; this display's scale is 1.
TEST_F(LoopTest, TheWindowScanGivesTheSnowItsWindowEdges) {
    desk.monitors = {SimDesktop::make_monitor(kScreen)};
    desk.windows = {SimWindow{0x600, RectD{300, 400, 900, 800}, "editor"}};
    config.first_run = false;
    start();
    run_until(seconds(1));
    auto edges = [&] {
        std::vector<std::pair<float, float>> out;  // (left, top) of each window edge
        for (const DriftSurface& s : state->slots[0].snow.surfaces) out.emplace_back(s.left, s.top);
        return out;
    };
    EXPECT_EQ(edges(), (std::vector<std::pair<float, float>>{{300.0f, 400.0f}}));
    // Moving the window must move the snow's resting edge within a second, so the scan repeats
    // rather than running once.
    desk.windows[0].rect = RectD{500, 250, 1100, 650};
    run_for(seconds(1));
    EXPECT_EQ(edges(), (std::vector<std::pair<float, float>>{{500.0f, 250.0f}}));
}

TEST_F(LoopTest, ToggleOffWhileHiddenCompletesAtOnce) {
    desk.monitors = {SimDesktop::make_monitor(kScreen)};
    start();
    run_until(seconds(2));
    set_level(signal_flags().locked, true);
    run_for(seconds(2));
    ASSERT_FALSE(state->slots[0].overlay.shown);
    // Hidden slots count as cleared: the pass that switches off also completes it.
    state->pending_command = cmd::Toggle{};
    // One pass only: switching off and completing it happen together because no visible slot has
    // snow to clear.
    ASSERT_EQ(run_pass(*state, ports), PassOutcome::Continue);
    EXPECT_FALSE(state->stopping);
    EXPECT_FALSE(state->running);
    EXPECT_FALSE(state->settings.enabled);
    // The off state is also written to the settings file.
    EXPECT_EQ(load_settings(config.settings_path).enabled, false);
}

TEST_F(LoopTest, ToggleTwiceWithinASecondGivesFreshSlots) {
    desk.monitors = {SimDesktop::make_monitor(kScreen)};
    start();
    run_until(seconds(20));
    const WindowHandle old_window = state->slots[0].overlay.window->handle();
    state->pending_command = cmd::Toggle{};
    // 400 ms in, the clear-out is still running; a second toggle now must cancel it rather than
    // wait for it to end.
    run_for(millis(400));
    EXPECT_TRUE(state->stopping);
    state->pending_command = cmd::Toggle{};
    run_for(millis(100));
    EXPECT_FALSE(state->stopping);
    EXPECT_TRUE(state->running);
    EXPECT_TRUE(state->settings.enabled);
    ASSERT_EQ(state->slots.size(), 1u);
    // A new window handle and a snow field that is not clearing show the slots were rebuilt, not
    // resumed.
    EXPECT_NE(state->slots[0].overlay.window->handle(), old_window);
    EXPECT_FALSE(is_clearing(state->slots[0].snow));
    EXPECT_TRUE(load_settings(config.settings_path).enabled);
}

TEST_F(LoopTest, ToggleOffClearsOutThenHides) {
    desk.monitors = {SimDesktop::make_monitor(kScreen)};
    start();
    run_until(seconds(10));
    state->pending_command = cmd::Toggle{};
    run_for(millis(100));
    EXPECT_TRUE(state->stopping);
    EXPECT_TRUE(overlay(0).shown());  // the clear-out plays on the visible overlay
    // 30 s is enough for the clear-out to end; after it the overlay count stays at one, but
    // hidden.
    run_for(seconds(30));
    EXPECT_FALSE(state->running);
    EXPECT_FALSE(state->stopping);
    ASSERT_EQ(desk.overlays().size(), 1u);
    EXPECT_FALSE(overlay(0).shown());  // fresh, hidden slots
}

TEST_F(LoopTest, QuitRemovesTheTrayIconBeforeSlotsAreDropped) {
    desk.monitors = {SimDesktop::make_monitor(kScreen), SimDesktop::make_monitor(kSecond)};
    start();
    desk.post_quit_at(Instant(seconds(3)));
    // The program's own loop: passes until the quit message, then the shutdown.
    EXPECT_EQ(run_loop(*state, ports), 0);
    EXPECT_GE(desk.now(), Instant(seconds(3)));
    EXPECT_FALSE(desk.tray_icon);
    const auto& e = desk.events;
    // std::find gives the first occurrence of each event, so comparing the iterators checks their
    // order in the log.
    const auto remove = std::find(e.begin(), e.end(), "tray.remove");
    const auto destroy = std::find(e.begin(), e.end(), "overlay.destroy");
    ASSERT_NE(remove, e.end());
    ASSERT_NE(destroy, e.end());
    EXPECT_LT(remove, destroy);
    EXPECT_TRUE(desk.overlays().empty());
}

TEST_F(LoopTest, TheInstallRuleSeesIdleTimeAcrossTheTickWrapTheAttemptAShowAndTheMenu) {
    desk.monitors = {SimDesktop::make_monitor(kScreen)};
    start();
    run_until(seconds(2));
    // The last input 4096 ms before the 32-bit tick count wrapped.
    desk.last_input = 0xFFFFF000u;
    UpdateInstallCheck check = install_check_now(*state, ports);
    // Idle time is the tick count minus the last input, taken in 32-bit unsigned arithmetic, so
    // the wrap does not break it: at tick 2000 the result is 2000 − 0xFFFFF000 = 6096 ms.
    EXPECT_EQ(check.idle_ms, desk.tick_count() + 4096u);
    EXPECT_FALSE(check.tried);
    EXPECT_FALSE(check.show_or_menu);
    EXPECT_FALSE(check.ready) << "no updater in the development profile";

    state->update_install_tried = true;
    EXPECT_TRUE(install_check_now(*state, ports).tried);

    // A demo-command file in the data folder is picked up within one or two passes; "salute"
    // starts a fireworks show.
    std::ofstream(dir.path() / "demo-command") << "salute";
    run_for(millis(20));
    ASSERT_TRUE(state->fireworks.show);
    EXPECT_TRUE(install_check_now(*state, ports).show_or_menu) << "a show";
    // Clearing the show makes the next check depend on the menu alone.
    state->fireworks.show.reset();

    raise_flag(signal_flags().menu_requested);
    run_for(millis(20));
    ASSERT_TRUE(state->menu);
    EXPECT_TRUE(install_check_now(*state, ports).show_or_menu) << "the menu panel";
}

TEST_F(LoopTest, DemoCommandFile) {
    desk.monitors = {SimDesktop::make_monitor(kScreen)};
    start();
    run_until(seconds(1));
    // The latch would otherwise stop a second New Year show in the same run.
    state->fireworks.midnight_latch = true;  // a New Year's show has already run
    // The trailing CR and LF are ignored, and the file is deleted once read.
    std::ofstream(dir.path() / "demo-command") << "midnight\r\n";
    run_for(millis(20));
    EXPECT_FALSE(fs::exists(dir.path() / "demo-command"));
    ASSERT_TRUE(state->fireworks.midnight_override);
    EXPECT_EQ(state->fireworks.midnight_override->seconds, 11);
    EXPECT_FALSE(state->fireworks.midnight_latch) << "the pretend New Year gets its own show";

    // Leading and trailing whitespace is trimmed, but matching is case-sensitive. Unknown words
    // and empty text give nothing.
    EXPECT_TRUE(std::holds_alternative<cmd::FreezeNow>(*parse_demo_command(" freeze\n")));
    EXPECT_TRUE(std::holds_alternative<cmd::Salute>(*parse_demo_command("salute")));
    EXPECT_FALSE(parse_demo_command("Freeze"));
    EXPECT_FALSE(parse_demo_command("quit"));
    EXPECT_FALSE(parse_demo_command(""));
}

// The demo-command file is read once and removed; only "midnight" asks for the
// pretend New Year, and the two commands never do.
TEST(Commands, DemoCommandFileRequests) {
    struct Row {
        const char* text;
        // Commands are compared by the variant's index, so rows need no equality on command
        // values.
        int command;  // the variant's index, or -1 for none
        bool midnight;
    };
    const int freeze = static_cast<int>(TrayCommand{cmd::FreezeNow{}}.index());
    const int salute = static_cast<int>(TrayCommand{cmd::Salute{}}.index());
    const Row rows[] = {
        {" freeze\n", freeze, false}, {"salute", salute, false}, {"midnight\r\n", -1, true},
        {"Midnight", -1, false},      {"quit", -1, false},       {"", -1, false},
    };
    TempDir dir;
    for (const Row& row : rows) {
        std::ofstream(dir.path() / "demo-command") << row.text;
        const DemoRequest got = demo_command(dir.path());
        EXPECT_EQ(got.command ? static_cast<int>(got.command->index()) : -1, row.command)
            << row.text;
        EXPECT_EQ(got.midnight, row.midnight) << row.text;
        EXPECT_FALSE(fs::exists(dir.path() / "demo-command")) << row.text;
    }
    // With the file gone after the last row, reading again gives an empty request.
    const DemoRequest none = demo_command(dir.path());
    EXPECT_FALSE(none.command);
    EXPECT_FALSE(none.midnight);
}

// Parameters appear in parentheses after the command's name, as the log shows them.
TEST(Commands, LogNames) {
    EXPECT_EQ(command_name(cmd::Toggle{}), "Toggle");
    EXPECT_EQ(command_name(cmd::SetIntensity{Intensity::High}), "Intensity(High)");
    EXPECT_EQ(command_name(cmd::FrostAfter{10}), "FrostAfter(10)");
    EXPECT_EQ(command_name(cmd::SendReport{}), "SendReport");
}

TEST_F(LoopTest, CommandsChangeSettingsAndSystem) {
    desk.monitors = {SimDesktop::make_monitor(kScreen)};
    config.development = false;  // capture exclusion applies outside development
    start();
    run_until(seconds(1));
    // Outside development the overlay starts excluded from screen capture; the Screenshots command
    // lifts this and raises the capture_visible level.
    EXPECT_TRUE(overlay(0).excluded_from_capture());

    state->pending_command = cmd::Screenshots{};
    run_for(millis(20));
    EXPECT_FALSE(overlay(0).excluded_from_capture());
    EXPECT_TRUE(level(signal_flags().capture_visible));

    state->pending_command = cmd::Autostart{};
    run_for(millis(20));
    // One autostart write of false, matching the saved setting checked below.
    EXPECT_EQ(desk.autostart_writes, (std::vector<bool>{false}));

    state->pending_command = cmd::SetIntensity{Intensity::High};
    run_for(millis(20));
    // Intensity High sets the slot's snow intensity to 1.8 straight away.
    EXPECT_EQ(state->slots[0].snow.intensity, 1.8f);

    // Over windows: the overlay fades out, goes above the windows and fades in again.
    EXPECT_FALSE(overlay(0).topmost());
    state->pending_command = cmd::OverWindows{};
    run_for(seconds(1));
    EXPECT_TRUE(overlay(0).topmost());

    state->pending_command = cmd::Support{};
    run_for(millis(20));
    state->pending_command = cmd::About{};
    run_for(millis(20));
    state->pending_command = cmd::Channel{};
    run_for(millis(20));
    // The URLs follow the command order: Support opens the site's chat anchor, About the site, and
    // Channel the news channel.
    const std::string site(site_origin(config.english));
    EXPECT_EQ(desk.urls, (std::vector<std::string>{site + "/#chat", site,
                                                   std::string(deployment().news_channel_url)}));

    // Every command above must also be saved to the settings file.
    const Settings saved = load_settings(config.settings_path);
    EXPECT_TRUE(saved.screenshots);
    EXPECT_FALSE(saved.autostart);
    EXPECT_EQ(saved.intensity, Intensity::High);
    EXPECT_TRUE(saved.over_windows);

    state->pending_command = cmd::Quit{};
    // Quit ends the loop within this one pass and removes the tray icon before returning.
    EXPECT_EQ(run_pass(*state, ports), PassOutcome::Shutdown);
    EXPECT_FALSE(desk.tray_icon);
}

}  // namespace
}  // namespace nivora

namespace nivora {
namespace {

TEST(UpdateInstall, OnlyWhileNobodyIsAtTheComputerAndNotNearNewYear) {
    // The base case passes the gate; each line below changes one field of a copy to test that
    // field alone.
    UpdateInstallCheck ok;
    ok.ready = true;
    // 600000 ms is ten minutes without input: the limit itself passes, and one millisecond less
    // does not.
    ok.idle_ms = 600000;
    EXPECT_TRUE(update_install_due(ok));

    auto with = [&](auto change) {
        UpdateInstallCheck c = ok;
        change(c);
        return update_install_due(c);
    };
    EXPECT_FALSE(with([](auto& c) { c.tried = true; }));
    EXPECT_FALSE(with([](auto& c) { c.ready = false; }));
    EXPECT_FALSE(with([](auto& c) { c.idle_ms = 599999; }));
    // Notification state 3 blocks an install and 5 does not.
    EXPECT_FALSE(with([](auto& c) { c.notification_state = 3; }));
    EXPECT_TRUE(with([](auto& c) { c.notification_state = 5; }));
    EXPECT_FALSE(with([](auto& c) { c.display_required = true; }));
    EXPECT_FALSE(with([](auto& c) { c.show_or_menu = true; }));
    // 23:30 on 31 December: 1800 s to midnight. 01:00 on 1 January: −3600.
    EXPECT_FALSE(with([](auto& c) { c.seconds_to_midnight = 1800; }));
    // The hour before midnight belongs to the fireworks as well, up to its first second.
    EXPECT_FALSE(with([](auto& c) { c.seconds_to_midnight = 3599; }));
    // The blocked span is strictly between −3600 and 3600 seconds from midnight; both ends, and a
    // value as far away as INT64_MIN, allow the install.
    EXPECT_TRUE(with([](auto& c) { c.seconds_to_midnight = 3600; }));
    EXPECT_FALSE(with([](auto& c) { c.seconds_to_midnight = -3599; }));
    EXPECT_TRUE(with([](auto& c) { c.seconds_to_midnight = -3600; }));
    EXPECT_TRUE(with([](auto& c) { c.seconds_to_midnight = INT64_MIN; }));
}

}  // namespace
}  // namespace nivora
