/*
 * Tests the New Year scheduling that surrounds a fireworks show. Once a second, the seconds left
 * to midnight come from an override or from the local date, and new_year_schedule turns them into
 * an action. That action can set the latch, create a show in countdown or show mode, or reset a
 * running show through apply_new_year_action. Per frame, advance_show steps the fireworks and
 * eases the dim level. It also yields the countdown digit or the greeting. The latch is the state
 * shared between these paths: once midnight is met, it blocks any further countdown or greeting.
 */
#include "fireworks/show.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace nivora {
namespace {

// Sits 1000 hours past the clock's zero, so the negative offsets used below, such as kT0 +
// seconds(-12), stay after it.
const Instant kT0 = Instant{} + std::chrono::hours(1000);

// Month 1 falls in 2025 and every other month in 2024, so December 31 and January 1 are
// consecutive days across one year boundary.
LocalDateTime at(int month, int day, int hour, int minute, int second) {
    LocalDateTime d;
    d.year = 2024 + (month == 1 ? 1 : 0);
    d.month = static_cast<std::uint8_t>(month);
    d.day = static_cast<std::uint8_t>(day);
    d.hour = static_cast<std::uint8_t>(hour);
    d.minute = static_cast<std::uint8_t>(minute);
    d.second = static_cast<std::uint8_t>(second);
    return d;
}

// The rules checked below: one optional sign, leading zeros accepted, no whitespace, exponent,
// fraction, hex or embedded NUL. Values beyond the int64 range and an unset text also give
// nullopt.
TEST(MidnightIn, ParsesOnlyPlainSigned64BitDecimals) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::optional<std::string_view> text;
        std::optional<std::int64_t> value;
    };
    const Case cases[] = {
        {"15", 15},
        {"+15", 15},
        {"-3", -3},
        {"0", 0},
        {"-0", 0},
        {"007", 7},
        {"9223372036854775807", kMax},
        {"-9223372036854775808", kMin},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"abc", std::nullopt},
        {" 15", std::nullopt},
        {"15 ", std::nullopt},
        {"1e3", std::nullopt},
        {"1.5", std::nullopt},
        {"+-5", std::nullopt},
        {"--5", std::nullopt},
        {"0x10", std::nullopt},
        {std::string_view("1\0"
                          "2",
                          3),
         std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_midnight_in(c.text), c.value) << std::string(c.text.value_or("<unset>"));
    }
    // Invalid text yields no override. A valid one keeps the parsed seconds and the instant it was
    // read at, which is what later elapsed time is measured from.
    EXPECT_FALSE(midnight_override_from("abc", kT0).has_value());
    const auto o = midnight_override_from("15", kT0);
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(o->seconds, 15);
    EXPECT_EQ(o->start, kT0);
}

// December 31 counts down to the coming midnight, so 00:00:00 gives 86400 and 23:59:55 gives 5.
// January 1 counts the seconds since midnight as negatives. Any other day has no midnight.
TEST(SecondsToMidnight, FromTheLocalDate) {
    struct Case {
        LocalDateTime local;
        std::optional<std::int64_t> t;
    };
    const Case cases[] = {
        {at(12, 31, 23, 59, 55), 5},
        {at(12, 31, 23, 59, 59), 1},
        {at(12, 31, 0, 0, 0), 86'400},
        {at(1, 1, 0, 0, 0), 0},
        {at(1, 1, 0, 0, 30), -30},
        {at(1, 1, 23, 59, 59), -86'399},
        {at(12, 30, 23, 59, 59), std::nullopt},
        {at(1, 2, 0, 0, 1), std::nullopt},
        {at(6, 15, 12, 0, 0), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(seconds_to_midnight(c.local), c.t)
            << int(c.local.month) << "-" << int(c.local.day) << " " << int(c.local.hour) << ":"
            << int(c.local.minute) << ":" << int(c.local.second);
    }
}

// Expires only once the current date is a later calendar day than the latched one. An earlier
// date, from a clock set back, keeps the latch.
TEST(NewYearLatch, HoldsUntilItsLocalDateHasPassed) {
    auto on = [](std::int32_t year, int month, int day, int hour = 0) {
        LocalDateTime t;
        t.year = year;
        t.month = static_cast<std::uint8_t>(month);
        t.day = static_cast<std::uint8_t>(day);
        t.hour = static_cast<std::uint8_t>(hour);
        return t;
    };
    const LocalDateTime latched = on(2026, 1, 1);
    struct Case {
        LocalDateTime now;
        bool expired;
    } cases[] = {
        {on(2026, 1, 1, 0), false},                                   // the show's own night
        {on(2026, 1, 1, 23), false},                                  // the rest of that day
        {on(2026, 1, 2, 0), true},                                    // the day after
        {on(2026, 12, 31, 23), true},                                 // before the next New Year
        {on(2027, 1, 1, 0), true},    {on(2025, 12, 31, 23), false},  // a clock set back keeps it
        {on(2025, 1, 2, 0), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(midnight_latch_expired(latched, c.now), c.expired)
            << c.now.year << "-" << int(c.now.month) << "-" << int(c.now.day);
}

// Whole elapsed seconds are truncated before they are subtracted: 4.999 s elapsed removes only 4,
// leaving 15 − 4 = 11.
TEST(SecondsToMidnight, OverrideCountsWholeSecondsAndWinsOverTheDate) {
    const MidnightOverride o{15, kT0};
    EXPECT_EQ(seconds_to_midnight(o, kT0), 15);
    EXPECT_EQ(seconds_to_midnight(o, kT0 + millis(4999)), 11);
    EXPECT_EQ(seconds_to_midnight(o, kT0 + seconds(5)), 10);
    EXPECT_EQ(seconds_to_midnight(o, kT0 + seconds(16)), -1);
    // The override wins even though a June date alone would give nullopt. Without an override,
    // 23:59:50 on December 31 gives 10.
    EXPECT_EQ(seconds_to_midnight(std::optional{o}, kT0 + seconds(5), at(6, 1, 0, 0, 0)), 10);
    EXPECT_EQ(seconds_to_midnight(std::nullopt, kT0, at(12, 31, 23, 59, 50)), 10);
    // The most negative override does not wrap around to a far future.
    const MidnightOverride low{std::numeric_limits<std::int64_t>::min(), kT0};
    // 10 seconds past the minimum would wrap to a huge positive count. Instead the result stays at
    // the minimum.
    EXPECT_EQ(seconds_to_midnight(low, kT0 + seconds(10)),
              std::numeric_limits<std::int64_t>::min());
}

// Fields are latch, start_show, countdown_number and begin_show. A start_show of true creates a
// show in countdown mode, and false creates one already showing. The countdown window is 10 to 1
// seconds left and the show begins from 0 to −5. Snow off, a set latch or no midnight give the
// empty action.
TEST(NewYearSchedule, DecidesByTheSecondsLeft) {
    constexpr std::int32_t kGame = kNotificationD3dFullScreen;
    struct Case {
        const char* name;
        NewYearInput in;
        NewYearAction out;
    };
    // A full-screen game at midnight still latches but starts nothing. Notification value 4 is not
    // treated as a game.
    const Case cases[] = {
        {"countdown", {true, false, 10, 0}, {false, true, 10, false}},
        {"last second", {true, false, 1, 0}, {false, true, 1, false}},
        {"too early", {true, false, 11, 0}, {}},
        {"midnight", {true, false, 0, 0}, {true, false, std::nullopt, true}},
        {"late by five", {true, false, -5, 0}, {true, false, std::nullopt, true}},
        {"late by six", {true, false, -6, 0}, {}},
        {"no midnight today", {true, false, std::nullopt, 0}, {}},
        {"snow off", {false, false, 5, 0}, {}},
        {"snow off at midnight", {false, false, 0, 0}, {}},
        {"latched", {true, true, 0, 0}, {}},
        {"latched countdown", {true, true, 5, 0}, {}},
        {"game in countdown", {true, false, 5, kGame}, {}},
        {"game at midnight", {true, false, 0, kGame}, {true, std::nullopt, std::nullopt, false}},
        {"presentation is no game", {true, false, 5, 4}, {false, true, 5, false}},
    };
    for (const Case& c : cases) {
        const NewYearAction a = new_year_schedule(c.in);
        EXPECT_EQ(a.latch, c.out.latch) << c.name;
        EXPECT_EQ(a.start_show, c.out.start_show) << c.name;
        EXPECT_EQ(a.countdown_number, c.out.countdown_number) << c.name;
        EXPECT_EQ(a.begin_show, c.out.begin_show) << c.name;
    }
}

// The loop's side of the schedule, as it runs once per second.
struct Loop {
    struct Show {
        ShowControl control;
        Fireworks fireworks;
    };
    bool running = true;
    bool latch = false;
    std::optional<MidnightOverride> override_at;
    std::optional<Show> show;
    int shows_started = 0;

    // The latch is set before the show is touched. A show is created only when none exists, with
    // start_show's value as its countdown flag. The action is then applied to whichever show is
    // present, so a show that already runs is taken over rather than duplicated.
    void second(Instant now, const LocalDateTime& local, std::int32_t notification = 0) {
        const NewYearAction a = new_year_schedule(
            {running, latch, seconds_to_midnight(override_at, now, local), notification});
        if (a.latch) latch = true;
        if (a.start_show && !show) {
            show = Show{make_show_control(*a.start_show, now),
                        make_fireworks(1920.0f, 1080.0f, 1.0f, kShowDuration, 42)};
            // Counts creations only, so a takeover of an existing show leaves it unchanged.
            ++shows_started;
        }
        if (show) apply_new_year_action(a, show->control, show->fireworks, now);
    }
    bool counting_down() const { return show && show->control.countdown_active; }
    bool showing() const { return show && !show->control.countdown_active; }
};

// With 15 seconds left, the first five seconds (15 to 11 left) create nothing. Seconds 5 to 14
// count down 10 to 1, each stamped with that second's instant, and second 15 begins the show.
TEST(NewYearShow, MidnightInFifteenSeconds) {
    Loop loop;
    loop.override_at = midnight_override_from("15", kT0);
    const LocalDateTime june = at(6, 1, 12, 0, 0);
    for (int s = 0; s < 5; ++s) {
        loop.second(kT0 + seconds(s) + millis(300), june);
        EXPECT_FALSE(loop.show.has_value()) << s;
    }
    for (int s = 5; s < 15; ++s) {
        loop.second(kT0 + seconds(s) + millis(300), june);
        ASSERT_TRUE(loop.counting_down()) << s;
        EXPECT_EQ(loop.show->control.countdown_number, 15 - s);
        EXPECT_EQ(loop.show->control.countdown_stamp, kT0 + seconds(s) + millis(300));
    }
    // A nonzero time here makes the reset to 0 at midnight observable.
    loop.show->fireworks.t = 3.0f;  // nothing launched in countdown mode, but to be sure
    loop.second(kT0 + seconds(15) + millis(300), june);
    ASSERT_TRUE(loop.showing());
    EXPECT_TRUE(loop.latch);
    EXPECT_EQ(loop.show->fireworks.t, 0.0f);
    EXPECT_EQ(loop.shows_started, 1);

    // Half a second of the freshly begun show, with the latch set, gives the greeting at opacity
    // 0.5.
    const ShowFrame f = advance_show(loop.show->control, loop.show->fireworks, 0.5f,
                                     kT0 + seconds(16), loop.latch, "Happy New Year!");
    ASSERT_TRUE(f.text.has_value());
    EXPECT_EQ(f.text->kind, SaluteTextKind::Greeting);
    EXPECT_EQ(f.text->text, "Happy New Year!");
    EXPECT_FLOAT_EQ(f.text->opacity, 0.5f);

    // Without a valid value the date decides, and June has no midnight.
    Loop plain;
    // The bad text leaves no override, so the June date decides and yields nullopt every second.
    plain.override_at = midnight_override_from("abc", kT0);
    for (int s = 0; s < 30; ++s) plain.second(kT0 + seconds(s), june);
    EXPECT_FALSE(plain.show.has_value());
    EXPECT_FALSE(plain.latch);
}

// Snow is off through the countdown and switched on s seconds after midnight. 3 and 5 fall inside
// the −5 window and still begin the show, while 6 is one second too late.
TEST(NewYearShow, SnowSwitchedOnJustAfterMidnight) {
    struct Case {
        int switched_on_at;  // seconds after midnight
        bool show;
    };
    for (const Case c : {Case{3, true}, Case{5, true}, Case{6, false}}) {
        Loop loop;
        loop.running = false;
        for (int s = -12; s < c.switched_on_at; ++s) {
            // Before midnight, second s maps to 23:59:(60 + s) on December 31, for example s = −12
            // gives 23:59:48.
            loop.second(kT0 + seconds(s), s < 0 ? at(12, 31, 23, 59, 60 + s) : at(1, 1, 0, 0, s));
        }
        EXPECT_FALSE(loop.show.has_value());
        EXPECT_FALSE(loop.latch);
        loop.running = true;
        for (int s = c.switched_on_at; s < 60; ++s) {
            loop.second(kT0 + seconds(s), at(1, 1, 0, 0, s));
        }
        EXPECT_EQ(loop.showing(), c.show) << c.switched_on_at;
        EXPECT_EQ(loop.latch, c.show) << c.switched_on_at;
    }
}

// The game blocks the show at midnight, but the latch is set anyway. When the game ends, the latch
// keeps the later seconds (−1 to −5 past midnight, still inside the window) from starting
// anything.
TEST(NewYearShow, FullScreenGameAtMidnightMeansNoShowThisRun) {
    Loop loop;
    for (int s = -5; s <= 0; ++s) {
        const LocalDateTime local = s < 0 ? at(12, 31, 23, 59, 60 + s) : at(1, 1, 0, 0, 0);
        loop.second(kT0 + seconds(s), local, kNotificationD3dFullScreen);
        EXPECT_FALSE(loop.show.has_value()) << s;
    }
    EXPECT_TRUE(loop.latch);
    // The game ends a second later: midnight has been met, nothing comes.
    for (int s = 1; s <= 5; ++s) loop.second(kT0 + seconds(s), at(1, 1, 0, 0, s));
    EXPECT_FALSE(loop.show.has_value());
}

// Thirty seconds past midnight is already beyond the −5 window, so neither a show nor the latch
// appears.
TEST(NewYearShow, StartedHalfAMinuteIntoTheYear) {
    Loop loop;
    for (int s = 30; s < 120; ++s) loop.second(kT0 + seconds(s), at(1, 1, 0, s / 60, s % 60));
    EXPECT_FALSE(loop.show.has_value());
    EXPECT_FALSE(loop.latch);
}

// A show on demand runs for 20 simulated seconds first, so its time is well past zero before
// midnight arrives.
TEST(NewYearShow, MidnightTakesOverAShowStartedOnDemand) {
    Loop loop;
    loop.show = Loop::Show{make_show_control(false, kT0),
                           make_fireworks(1920.0f, 1080.0f, 1.0f, kShowDuration, 7)};
    Loop::Show& show = *loop.show;
    for (int i = 0; i < 20 * 60; ++i)
        advance_show(show.control, show.fireworks, 1.0f / 60, kT0, false, "");
    const float before = show.fireworks.t;
    EXPECT_GT(before, 19.0f);

    // During the last five seconds the running show is not switched to countdown. Its countdown
    // number keeps its initial 10 and its time is untouched.
    for (int s = -5; s < 0; ++s) {
        loop.second(kT0 + seconds(s), at(12, 31, 23, 59, 60 + s));
        EXPECT_FALSE(show.control.countdown_active);
        EXPECT_EQ(show.control.countdown_number, 10);
        EXPECT_EQ(show.fireworks.t, before);
    }
    // Midnight restarts the existing show at time 0 instead of creating a second one.
    loop.second(kT0, at(1, 1, 0, 0, 0));
    EXPECT_TRUE(loop.latch);
    EXPECT_EQ(loop.shows_started, 0);
    EXPECT_EQ(show.fireworks.t, 0.0f);

    // The restarted minute carries the greeting.
    const ShowFrame f =
        advance_show(show.control, show.fireworks, 0.05f, kT0, loop.latch, "Happy New Year!");
    ASSERT_TRUE(f.text.has_value());
    EXPECT_EQ(f.text->kind, SaluteTextKind::Greeting);
    EXPECT_FLOAT_EQ(f.text->opacity, 0.05f);
    EXPECT_TRUE(f.with_fireworks);
}

// The latch is cleared after the override is set. With 11 seconds left nothing starts; one second
// later, 10 are left and the countdown begins at 10.
TEST(NewYearShow, DemoMidnightAfterAShowCountsDownAgain) {
    Loop loop;
    loop.latch = true;  // an earlier New Year show, since dropped
    loop.override_at = MidnightOverride{11, kT0};
    loop.latch = false;
    loop.second(kT0, at(6, 1, 0, 0, 0));
    EXPECT_FALSE(loop.show.has_value());
    loop.second(kT0 + seconds(1), at(6, 1, 0, 0, 1));
    ASSERT_TRUE(loop.counting_down());
    EXPECT_EQ(loop.show->control.countdown_number, 10);
}

// Either flag gives a target of 0, and only both false darken to 0.72. Easing approaches the
// target exponentially with a 0.32 s time constant. It snaps to the target within 0.002, so a
// 0.0015 gap snaps and a 0.01 gap does not.
TEST(ShowDim, EasesTowardsItsTargetAndSnaps) {
    EXPECT_EQ(dim_target(true, false), 0.0f);
    EXPECT_EQ(dim_target(false, true), 0.0f);
    EXPECT_EQ(dim_target(true, true), 0.0f);
    EXPECT_EQ(dim_target(false, false), 0.72f);

    const float dt = 1.0f / 60.0f;
    // For dt = 1/60, the factor 1 − exp(−0.0521) ≈ 0.0508 moves 0 to about 0.0366.
    EXPECT_EQ(ease_dim(0.0f, 0.72f, dt), (1.0f - std::exp(-dt / 0.32f)) * 0.72f);
    EXPECT_EQ(ease_dim(0.3f, 0.3f, dt), 0.3f);
    EXPECT_EQ(ease_dim(0.71f, 0.72f, 0.0f), 0.71f);    // 0.01 away: no step, no snap
    EXPECT_EQ(ease_dim(0.7185f, 0.72f, 0.0f), 0.72f);  // within 0.002: snaps
    EXPECT_EQ(ease_dim(0.0015f, 0.0f, 0.0f), 0.0f);

    // Rising to full darkness and back to none both end exactly on the target.
    float dim = 0.0f;
    int frames = 0;
    while (dim != 0.72f && frames < 1000) dim = ease_dim(dim, 0.72f, dt), ++frames;
    EXPECT_EQ(dim, 0.72f);
    EXPECT_LT(frames, 200);
    frames = 0;
    while (!show_can_drop(true, dim) && frames < 1000) dim = ease_dim(dim, 0.0f, dt), ++frames;
    EXPECT_LT(dim, 0.004f);
    EXPECT_LT(frames, 200);

    // A show may be dropped only when it has finished and the dim level is strictly below 0.004.
    EXPECT_TRUE(show_can_drop(true, 0.0039f));
    EXPECT_FALSE(show_can_drop(true, 0.004f));
    EXPECT_FALSE(show_can_drop(false, 0.0f));
}

TEST(ShowTexts, CountdownPulseAndGreetingFade) {
    struct Pulse {
        Duration since;
        float strength;
    };
    // The pulse falls linearly from 1 to 0.5 at 500 ms, then stays at 0.25 from 750 ms on. A
    // negative elapsed time counts as full strength.
    for (const Pulse& p :
         {Pulse{Duration::zero(), 1.0f}, Pulse{millis(500), 0.5f}, Pulse{millis(750), 0.25f},
          Pulse{seconds(2), 0.25f}, Pulse{millis(-300), 1.0f}}) {
        EXPECT_FLOAT_EQ(countdown_pulse(p.since), p.strength) << to_millis(p.since);
    }
    struct Greeting {
        bool latch;
        float t;
        std::optional<float> opacity;
    };
    // The greeting fades in over the first second, is full at 4.5 s, is half at 5.25 s and is gone
    // from 6 s on. Without the latch it never shows.
    const Greeting cases[] = {
        {true, 0.0f, 0.0f},          {true, 0.5f, 0.5f},          {true, 1.0f, 1.0f},
        {true, 4.5f, 1.0f},          {true, 5.25f, 0.5f},         {true, 6.0f, std::nullopt},
        {true, 30.0f, std::nullopt}, {false, 2.0f, std::nullopt},
    };
    for (const Greeting& g : cases) {
        const auto o = greeting_opacity(g.latch, g.t);
        ASSERT_EQ(o.has_value(), g.opacity.has_value()) << g.t;
        if (o) {
            EXPECT_FLOAT_EQ(*o, *g.opacity) << g.t;
        }
    }
}

TEST(ShowFrames, CountdownNeitherStepsNorDarkens) {
    // The control is made at kT0, so 500 ms later the pulse of digit 7 is 0.5.
    ShowControl control = make_show_control(true, kT0);
    control.countdown_number = 7;
    Fireworks fw = make_fireworks(1920.0f, 1080.0f, 1.0f, kShowDuration, 3);
    const ShowFrame f = advance_show(control, fw, 0.05f, kT0 + millis(500), true, "greeting");
    EXPECT_EQ(fw.t, 0.0f);
    // The generator state still equal to its seed 3 shows that no random draw happened, and so no
    // step was taken.
    EXPECT_EQ(fw.rng.state, 3u);
    EXPECT_EQ(control.dim, 0.0f);
    EXPECT_FALSE(f.with_fireworks);
    EXPECT_EQ(f.sounds, StepSounds{});
    ASSERT_TRUE(f.text.has_value());
    EXPECT_EQ(f.text->kind, SaluteTextKind::Countdown);
    EXPECT_EQ(f.text->text, "7");
    EXPECT_FLOAT_EQ(f.text->opacity, 0.5f);
}

TEST(ShowFrames, ShowRunsBurnsOutAndFades) {
    ShowControl control = make_show_control(false, kT0);
    // A 5-second show. The loop allows a minute of frames, so the fade-out must finish well within
    // that cap.
    Fireworks fw = make_fireworks(1920.0f, 1080.0f, 1.0f, 5.0f, 9);
    std::uint64_t bangs = 0;
    int frames = 0;
    bool finished_seen = false;
    for (; frames < 60 * 60; ++frames) {
        const ShowFrame f = advance_show(control, fw, 1.0f / 60, kT0, false, "unused");
        bangs += f.sounds.bangs;
        EXPECT_FALSE(f.text.has_value());
        // Fireworks are drawn exactly while the show has not finished, including its final frames.
        EXPECT_EQ(f.with_fireworks, !fireworks_finished(fw));
        if (fw.t > 1.0f && !finished_seen) {
            EXPECT_GT(control.dim, 0.5f);
        }
        finished_seen = finished_seen || fireworks_finished(fw);
        if (show_can_drop(fireworks_finished(fw), control.dim)) break;
    }
    EXPECT_TRUE(finished_seen);
    EXPECT_LT(frames, 60 * 60);
    // Each burst yields one bang, so the bangs summed over all frames equal the burst count.
    EXPECT_EQ(bangs, fw.bursts);
    EXPECT_GT(bangs, 0u);
}

}  // namespace
}  // namespace nivora
