// Two ways a show used to outstay its welcome: a countdown whose midnight never comes,
// and a greeting that came back with every later show.
#include <gtest/gtest.h>

#include "fireworks/show.h"

namespace nivora {
namespace {

const Instant kT0{};

TEST(CountdownStranded, OnlyWhileTheScheduleCountsDownOrBeginsTheShow) {
    struct Case {
        const char* what;
        NewYearInput in;
        bool stranded;
    } cases[] = {
        {"counting down", {true, false, 7, 0}, false},
        {"the last second", {true, false, 1, 0}, false},
        {"midnight", {true, false, 0, 0}, false},
        {"five seconds into the year", {true, false, -5, 0}, false},
        {"a game during the countdown", {true, false, 7, 3}, true},
        {"a game at midnight", {true, false, 0, 3}, true},
        {"snow switched off", {false, false, 7, 0}, true},
        {"the clock jumped back", {true, false, 3600, 0}, true},
        {"slept across midnight", {true, false, -60, 0}, true},
        {"the date changed", {true, false, std::nullopt, 0}, true},
        {"midnight already met", {true, true, 5, 0}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(countdown_stranded(new_year_schedule(c.in)), c.stranded) << c.what;
}

TEST(NewYearGreeting, BelongsOnlyToTheShowThatMidnightBegan) {
    const std::string_view greeting = "Happy New Year!";
    // A show on demand, after midnight was met in this run: no greeting.
    {
        ShowControl control = make_show_control(false, kT0);
        Fireworks fw = make_fireworks(1920.0f, 1080.0f, 1.0f, kShowDuration, 5);
        const ShowFrame frame = advance_show(control, fw, 1.0f, kT0, true, greeting);
        EXPECT_FALSE(frame.text.has_value());
        EXPECT_FALSE(control.new_year);
    }
    // A countdown that midnight turns into the show: the greeting.
    {
        ShowControl control = make_show_control(true, kT0);
        Fireworks fw = make_fireworks(1920.0f, 1080.0f, 1.0f, kShowDuration, 5);
        apply_new_year_action(new_year_schedule({true, false, 3, 0}), control, fw, kT0);
        EXPECT_FALSE(control.new_year);
        apply_new_year_action(new_year_schedule({true, false, 0, 0}), control, fw, kT0);
        EXPECT_TRUE(control.new_year);
        const ShowFrame frame = advance_show(control, fw, 1.0f, kT0, true, greeting);
        ASSERT_TRUE(frame.text.has_value());
        EXPECT_EQ(frame.text->text, greeting);
        EXPECT_EQ(frame.text->kind, SaluteTextKind::Greeting);
    }
    // A show on demand that midnight takes over gets it too.
    {
        ShowControl control = make_show_control(false, kT0);
        Fireworks fw = make_fireworks(1920.0f, 1080.0f, 1.0f, kShowDuration, 5);
        fw.t = 20.0f;
        apply_new_year_action(new_year_schedule({true, false, -2, 0}), control, fw, kT0);
        EXPECT_TRUE(control.new_year);
        EXPECT_EQ(fw.t, 0.0f);
        EXPECT_TRUE(advance_show(control, fw, 1.0f, kT0, true, greeting).text.has_value());
    }
}

}  // namespace
}  // namespace nivora
