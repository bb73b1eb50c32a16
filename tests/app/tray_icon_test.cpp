#include "app/tray_icon.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/signal_flags.h"
#include "loop_harness.h"
#include "maintenance/log.h"
#include "test_support/temp_dir.h"

namespace nivora {
namespace {

Instant at_ms(std::int64_t ms) {
    return Instant{} + millis(ms);
}

// A notification area that refuses the icon until a given moment, and remembers when
// it was asked.
class StubTray final : public Tray {
  public:
    explicit StubTray(const Instant& clock) : clock_(clock) {}
    bool add_icon() override {
        asked.push_back(clock_);
        return clock_ >= accept_from;
    }
    void remove_icon() override {}
    void show_balloon(std::string_view title, std::string_view) override {
        balloons.push_back({clock_, std::string(title)});
    }

    Instant accept_from{};
    std::vector<Instant> asked;
    std::vector<std::pair<Instant, std::string>> balloons;

  private:
    const Instant& clock_;
};

class TrayIconLog : public ::testing::Test {
  protected:
    TrayIconLog() {
        for (auto* flag : {&signal_flags().tray_icon_added, &signal_flags().tray_icon_refused})
            flag->store(0);
        set_log_path_for_testing(dir.path() / "nivora.log");
    }
    ~TrayIconLog() override { set_log_path_for_testing({}); }

    std::vector<std::string> tray_lines() const {
        std::vector<std::string> out;
        std::ifstream in(dir.path() / "nivora.log");
        for (std::string line; std::getline(in, line);)
            if (auto p = line.find("tray: "); p != std::string::npos) out.push_back(line.substr(p));
        return out;
    }

    // Passes every 100 ms from `from` up to (not including) `to`.
    void passes(Instant from, Instant to) {
        for (now = from; now < to; now += millis(100)) keep_tray_icon(retry, tray, now);
    }

    TempDir dir;
    Instant now{};
    StubTray tray{now};
    TrayIconRetry retry;
};

TEST(TrayIconRetryRule, RefusalsAreRetriedEverySecondForTwoMinutes) {
    TrayIconRetry r;
    // The first refusal opens the two minutes and asks for the next offer a second on.
    EXPECT_EQ(note_icon_refused(r, at_ms(500), true), TrayIconNote::FirstRefusal);
    EXPECT_EQ(r.give_up_at, at_ms(500 + 120'000));
    EXPECT_FALSE(icon_retry_due(r, at_ms(1499)));
    EXPECT_TRUE(icon_retry_due(r, at_ms(1500)));
    // A retry refused later is timed from its own moment; the window stays put.
    EXPECT_EQ(note_icon_refused(r, at_ms(1730), false), TrayIconNote::None);
    EXPECT_EQ(r.next_attempt, at_ms(2730));
    EXPECT_EQ(r.give_up_at, at_ms(120'500));
    EXPECT_EQ(r.refused_since, at_ms(500));
    // Just before the end: one more retry; at the end: no more.
    EXPECT_EQ(note_icon_refused(r, at_ms(120'499), false), TrayIconNote::None);
    EXPECT_EQ(r.next_attempt, at_ms(121'499));
    EXPECT_EQ(note_icon_refused(r, at_ms(120'500), false), TrayIconNote::GaveUp);
    EXPECT_FALSE(r.next_attempt.has_value());
    EXPECT_FALSE(icon_retry_due(r, at_ms(500'000)));
    // A new taskbar that refuses as well opens new two minutes, without a second
    // "first refusal".
    EXPECT_EQ(note_icon_refused(r, at_ms(300'000), true), TrayIconNote::None);
    EXPECT_EQ(r.give_up_at, at_ms(420'000));
    EXPECT_EQ(r.next_attempt, at_ms(301'000));
    // Success ends it all.
    EXPECT_EQ(note_icon_added(r), TrayIconNote::AddedAfterRefusal);
    EXPECT_FALSE(r.next_attempt || r.refused_since);
    EXPECT_EQ(note_icon_added(r), TrayIconNote::None);  // an icon that was never refused
}

TEST(TrayIconRetryRule, AFreshRefusalDuringRetriesRestartsTheWindow) {
    TrayIconRetry r;
    note_icon_refused(r, at_ms(0), true);
    note_icon_refused(r, at_ms(100'000), true);  // a new taskbar refused it too
    EXPECT_EQ(r.give_up_at, at_ms(220'000));
    EXPECT_EQ(r.refused_since, at_ms(0));
    // A plain retry keeps the window it is in.
    note_icon_refused(r, at_ms(150'000), false);
    EXPECT_EQ(r.give_up_at, at_ms(220'000));
}

TEST_F(TrayIconLog, ARefusedIconArrivesWithinASecondOfTheTrayTakingIt) {
    // The tray refuses for 5.35 s; offers go out at 0 s, 1 s, … and the one at 6 s gets in.
    tray.accept_from = at_ms(5350);
    offer_tray_icon(retry, tray, now, true);
    passes(at_ms(100), at_ms(9000));
    std::vector<Instant> expected;
    for (int s = 0; s <= 6; ++s) expected.push_back(at_ms(s * 1000));
    EXPECT_EQ(tray.asked, expected);
    EXPECT_EQ(tray_lines(),
              (std::vector<std::string>{
                  "tray: the notification area refused the icon; trying again every second",
                  "tray: icon added, 6.0 s after the first refusal"}));
}

TEST_F(TrayIconLog, TwoMinutesOfRefusalsThenAQuietWaitForTheNextTaskbar) {
    tray.accept_from = at_ms(1'000'000);
    offer_tray_icon(retry, tray, now, true);
    passes(at_ms(100), at_ms(200'000));
    // The first offer and 120 retries, the last at exactly two minutes.
    ASSERT_EQ(tray.asked.size(), 121u);
    EXPECT_EQ(tray.asked.back(), at_ms(120'000));
    EXPECT_EQ(tray_lines().size(), 2u);
    EXPECT_EQ(tray_lines().back(),
              "tray: the icon was refused for two minutes; waiting for a new taskbar");

    // A new taskbar: the application window's own offer was refused again, so the
    // retries start over for two more minutes, quietly.
    raise_flag(signal_flags().tray_icon_refused);
    passes(at_ms(200'000), at_ms(203'050));
    EXPECT_EQ(tray.asked.size(), 124u);  // at 201, 202 and 203 s
    EXPECT_EQ(tray.asked.back(), at_ms(203'000));
    // Then that taskbar takes an offer of the window: the retries stop.
    raise_flag(signal_flags().tray_icon_added);
    passes(at_ms(203'100), at_ms(210'000));
    EXPECT_EQ(tray.asked.size(), 124u);
    EXPECT_EQ(tray_lines().back(), "tray: icon added, 203.1 s after the first refusal");
}

TEST_F(TrayIconLog, AnIconTakenAtOnceIsNeitherRetriedNorLogged) {
    offer_tray_icon(retry, tray, now, true);
    passes(at_ms(100), at_ms(5000));
    EXPECT_EQ(tray.asked.size(), 1u);
    // A new taskbar that refuses the window's offer starts the retries and says so.
    raise_flag(signal_flags().tray_icon_refused);
    tray.accept_from = at_ms(7500);
    passes(at_ms(5000), at_ms(9000));
    EXPECT_EQ(tray.asked, (std::vector<Instant>{at_ms(0), at_ms(6000), at_ms(7000), at_ms(8000)}));
    EXPECT_EQ(tray_lines(),
              (std::vector<std::string>{
                  "tray: the notification area refused the icon; trying again every second",
                  "tray: icon added, 3.0 s after the first refusal"}));
}

TEST_F(TrayIconLog, ABalloonWaitsForTheIconAndIsShownOnce) {
    // The icon is in: a balloon shows at once.
    offer_tray_icon(retry, tray, now, true);
    show_tray_balloon(retry, tray, "now", "");
    EXPECT_EQ(tray.balloons, (std::vector<std::pair<Instant, std::string>>{{at_ms(0), "now"}}));

    // A new taskbar refuses the icon until 2.5 s: a balloon asked for at 0.5 s waits,
    // the later of two replaces the earlier, and it shows with the offer that gets in.
    tray.balloons.clear();
    tray.accept_from = at_ms(2500);
    raise_flag(signal_flags().tray_icon_refused);
    passes(at_ms(0), at_ms(500));
    show_tray_balloon(retry, tray, "first", "");
    show_tray_balloon(retry, tray, "welcome", "");
    passes(at_ms(500), at_ms(6000));
    EXPECT_EQ(tray.balloons,
              (std::vector<std::pair<Instant, std::string>>{{at_ms(3000), "welcome"}}));

    // An icon the application window put in itself brings a waiting balloon too.
    tray.balloons.clear();
    tray.accept_from = at_ms(1'000'000);
    raise_flag(signal_flags().tray_icon_refused);
    passes(at_ms(6000), at_ms(6500));
    show_tray_balloon(retry, tray, "late", "");
    passes(at_ms(6500), at_ms(8000));
    EXPECT_TRUE(tray.balloons.empty());
    raise_flag(signal_flags().tray_icon_added);
    passes(at_ms(8000), at_ms(9000));
    EXPECT_EQ(tray.balloons, (std::vector<std::pair<Instant, std::string>>{{at_ms(8000), "late"}}));
}

// The whole program on a simulated desktop whose tray refuses the icon for 5 s.
TEST(TrayIconLoop, TheIconArrivesSoonAfterALateTray) {
    testing::LoopHarness h;
    h.desk.monitors = {SimDesktop::make_monitor({0, 0, 640, 480})};
    h.desk.refuse_tray_until = h.desk.now() + seconds(5);
    h.config.first_run = false;
    h.start();
    EXPECT_FALSE(h.desk.tray_icon);
    h.run_until(seconds(5));
    EXPECT_FALSE(h.desk.tray_icon);
    h.run_until(seconds(7));
    EXPECT_TRUE(h.desk.tray_icon);
    int refusals = 0, adds = 0;
    for (const std::string& e : h.desk.events) {
        refusals += e == "tray.refused";
        adds += e == "tray.add";
    }
    // Offers at 0, 1, 2, 3 and 4 s are refused (each retry a second after the last
    // one, the loop's passes being at most 250 ms apart when idle); the next gets in.
    EXPECT_EQ(refusals, 5);
    EXPECT_EQ(adds, 1);
}

// A first start at a slow sign-in: the welcome balloon comes with the late icon.
TEST(TrayIconLoop, TheFirstRunBalloonWaitsForALateIcon) {
    testing::LoopHarness h;
    h.desk.monitors = {SimDesktop::make_monitor({0, 0, 640, 480})};
    h.desk.refuse_tray_until = h.desk.now() + seconds(3);
    h.config.first_run = true;
    h.start();
    h.run_until(seconds(6));
    std::vector<std::string> tray_events;
    for (const std::string& e : h.desk.events)
        if (e.starts_with("tray.") && e != "tray.refused") tray_events.push_back(e);
    EXPECT_EQ(
        tray_events,
        (std::vector<std::string>{
            "tray.add",
            "tray.balloon Snow is falling ❄ | Open settings from the Nivora icon by the clock."}));
}

}  // namespace
}  // namespace nivora
