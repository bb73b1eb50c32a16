// The main loop's side of the live wallpaper: the thread starts with the setting, fades
// out and is let go when switched off (never waited for), comes back when switched on,
// is told to stop drawing while nothing of the desktop can be seen, and is handed new
// displays after a display change.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "app/loop.h"
#include "app/monitors.h"
#include "app/signal_flags.h"
#include "loop_harness.h"

namespace nivora {
namespace {

// A host that never gets as far as drawing: only the search for the layer differs
// between the fakes below.
struct LayerlessHost : WallpaperHost {
    Result<std::unique_ptr<WallpaperSurface>> create_surface(const MonitorInfo&) override {
        return fail("unused");
    }
    void restore_wallpaper() override {}
    void pump_messages() override {}
    Instant now() override { return Instant{}; }
    void sleep_until(Instant) override {}
    std::optional<std::uint64_t> unix_nanos() override { return std::nullopt; }
    void diagnostic(const std::string&) override {}
};

// A desktop whose wallpaper layer cannot be found: each thread ends at once and keeps
// level 0, so the loop's rules can be watched without drawing anything.
struct NoLayerHost final : LayerlessHost {
    NoLayerHost(std::atomic<int>& runs, WallpaperBlock why, std::shared_future<void> gate)
        : runs_(runs), why_(why), gate_(std::move(gate)) {}
    bool find_desktop_layer() override {
        if (gate_.valid()) gate_.wait();
        ++runs_;
        return false;
    }
    WallpaperBlock why_no_layer() override { return why_; }

  private:
    std::atomic<int>& runs_;
    WallpaperBlock why_;
    std::shared_future<void> gate_;
};

struct FakePlatform final : WallpaperPlatform {
    std::atomic<int> hosts{0}, runs{0};
    std::atomic<WallpaperBlock> why{WallpaperBlock::None};  // what each new host says
    std::shared_future<void> gate;  // when set, each search waits for it (set before a start)
    std::unique_ptr<WallpaperHost> make_host() override {
        ++hosts;
        return std::make_unique<NoLayerHost>(runs, why.load(), gate);
    }
};

// Held in a base of its own so that it outlives the loop, which may still hold its thread.
struct WithFakePlatform {
    FakePlatform platform;
};

struct WallpaperLoopTest : ::testing::Test, WithFakePlatform, testing::LoopHarness {
    void SetUp() override {
        config.first_run = false;  // not the first start: no welcome balloon, no settings written
        ports.wallpaper = &platform;
        desk.monitors = {SimDesktop::make_monitor(RectD{0, 0, 1920, 1080})};
    }
    void write_settings(bool wallpaper) {
        std::ofstream(config.settings_path)
            << "{\n  \"wallpaper\": " << (wallpaper ? "true" : "false") << "\n}\n";
    }
    void pass() { ASSERT_EQ(run_pass(*state, ports), PassOutcome::Continue); }
    WallpaperThread* handle() { return state->wallpaper.handle.get(); }
};

TEST_F(WallpaperLoopTest, StartsWithTheSettingAndJoinsAfterFadingOut) {
    write_settings(true);
    state.emplace(start_loop(config, ports));
    ASSERT_NE(handle(), nullptr);
    EXPECT_TRUE(handle()->control.shown->load());
    pass();
    ASSERT_NE(handle(), nullptr) << "a thread that ended by itself keeps its handle while shown";

    // Switched off: shown goes false; the level is 0, so the next pass joins the thread.
    state->pending_command = cmd::Wallpaper{};
    WallpaperControl control = handle()->control;
    pass();
    EXPECT_FALSE(state->settings.wallpaper);
    EXPECT_FALSE(control.shown->load());
    pass();
    EXPECT_EQ(handle(), nullptr);
    EXPECT_TRUE(control.stop->load());

    // Switched on again: a new thread looks for the layer again.
    state->pending_command = cmd::Wallpaper{};
    pass();
    ASSERT_NE(handle(), nullptr);
    EXPECT_TRUE(handle()->control.shown->load());
    shut_down(*state);
    EXPECT_EQ(handle(), nullptr);
    EXPECT_EQ(platform.hosts.load(), 2);
    EXPECT_EQ(platform.runs.load(), 2);
}

TEST_F(WallpaperLoopTest, OffAtStartStaysOffAndOnWhileFadingOnlyShowsAgain) {
    write_settings(false);
    state.emplace(start_loop(config, ports));
    EXPECT_EQ(handle(), nullptr);
    desk.advance(seconds(2));
    pass();
    EXPECT_EQ(handle(), nullptr);

    state->pending_command = cmd::Wallpaper{};
    pass();
    ASSERT_NE(handle(), nullptr);
    // Off and on again before the level has reached 0: the same thread fades back in.
    handle()->control.level->store(200);
    WallpaperThread* first = handle();
    state->pending_command = cmd::Wallpaper{};
    pass();
    EXPECT_EQ(handle(), first);
    EXPECT_FALSE(first->control.shown->load());
    state->pending_command = cmd::Wallpaper{};
    pass();
    EXPECT_EQ(handle(), first);
    EXPECT_TRUE(first->control.shown->load());
    shut_down(*state);
}

TEST(WallpaperVisibility, SeenUnlessEveryDisplayIsUnderAWindowOrNobodyCanSee) {
    const RectD a{0, 0, 1920, 1040}, b{1920, 0, 3840, 1040};
    const WindowRect on_a{1, 0, 0, 1920, 1040};        // exactly a's work area
    const WindowRect over_a{2, -8, -8, 1928, 1048};    // a maximised window's frame
    const WindowRect short_of_a{3, 0, 0, 1919, 1040};  // a pixel of desktop shows
    const WindowRect on_b{4, 1920, 0, 3840, 1040};
    const WindowRect across{5, 0, 0, 3840, 1040};  // one window over both
    struct Case {
        const char* name;
        bool locked, dark;
        std::vector<RectD> areas;
        std::vector<WindowRect> windows;
        bool seen;
    } cases[] = {
        {"empty desktop", false, false, {a}, {}, true},
        {"window exactly on the work area", false, false, {a}, {on_a}, false},
        {"maximised window", false, false, {a}, {over_a}, false},
        {"a pixel short", false, false, {a}, {short_of_a}, true},
        {"second display free", false, false, {a, b}, {on_a}, true},
        {"both displays under windows", false, false, {a, b}, {on_b, on_a}, false},
        {"one window over both", false, false, {a, b}, {across}, false},
        {"no displays known", false, false, {}, {on_a}, true},
        {"locked or disconnected", true, false, {a}, {}, false},
        {"displays off", false, true, {a}, {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wallpaper_can_be_seen(c.locked, c.dark, c.areas, c.windows), c.seen) << c.name;
}

TEST_F(WallpaperLoopTest, CoveredFromTheWindowScanWhateverTheSnowDoes) {
    // Snow off, snow beneath windows, snow over windows: the wallpaper follows the windows.
    for (const char* snow :
         {"\"enabled\": false", "\"enabled\": true", "\"enabled\": true, \"over_windows\": true"}) {
        state.reset();
        desk.windows.clear();
        std::ofstream(config.settings_path) << "{\n  \"wallpaper\": true, " << snow << "\n}\n";
        state.emplace(start_loop(config, ports));
        ASSERT_NE(handle(), nullptr) << snow;
        run_for(seconds(1));
        EXPECT_TRUE(handle()->control.active->load()) << snow;

        const RectD work = desk.monitors[0].work;
        desk.windows.push_back(
            SimWindow{0x500, RectD{work.left - 8, work.top - 8, work.right + 8, work.bottom + 8}});
        const std::uint64_t scans = desk.scans;
        run_for(seconds(1));
        EXPECT_GT(desk.scans, scans) << snow;
        EXPECT_FALSE(handle()->control.active->load()) << snow;

        desk.windows.clear();
        run_for(seconds(1));
        EXPECT_TRUE(handle()->control.active->load()) << snow;
        shut_down(*state);
    }
}

TEST_F(WallpaperLoopTest, TheLoopWritesTheFlagAgainOnEveryPass) {
    // Whatever the flag holds between passes, the next pass states what is true now, so a
    // value the thread never had reason to see cannot linger for a second or more.
    write_settings(true);
    state.emplace(start_loop(config, ports));
    ASSERT_NE(handle(), nullptr);
    run_for(seconds(1));
    for (int i = 0; i < 3; ++i) {
        handle()->control.active->store(false);
        pass();
        EXPECT_TRUE(handle()->control.active->load()) << "pass " << i;
    }
    set_level(signal_flags().locked, true);
    run_for(millis(500));
    handle()->control.active->store(true);
    pass();
    EXPECT_FALSE(handle()->control.active->load());
    set_level(signal_flags().locked, false);
    shut_down(*state);
}

TEST_F(WallpaperLoopTest, RestsWhileLockedOrWithTheDisplaysOff) {
    write_settings(true);
    state.emplace(start_loop(config, ports));
    ASSERT_NE(handle(), nullptr);
    for (auto* flag : {&signal_flags().locked, &signal_flags().displays_off}) {
        set_level(*flag, true);
        run_for(millis(500));
        EXPECT_FALSE(handle()->control.active->load());
        set_level(*flag, false);
        run_for(millis(500));
        EXPECT_TRUE(handle()->control.active->load());
    }
    shut_down(*state);
}

TEST_F(WallpaperLoopTest, DisplayChangesGoToTheThreadAfterTheRebuild) {
    write_settings(true);
    state.emplace(start_loop(config, ports));
    ASSERT_NE(handle(), nullptr);
    DisplayHandover& handover = *handle()->control.displays;
    std::uint32_t seen = 0;
    run_for(seconds(2));
    EXPECT_FALSE(handover.take_newer(seen).has_value()) << "nothing changed";

    // The system reports a display change: the slots are made again 0.3 s later, and then
    // the thread gets the displays, although they look the same.
    raise_flag(signal_flags().display_settings_changed);
    raise_flag(signal_flags().display_changed);
    run_for(millis(200));
    EXPECT_FALSE(handover.take_newer(seen).has_value());
    run_for(millis(200));
    auto handed = handover.take_newer(seen);
    ASSERT_TRUE(handed.has_value());
    EXPECT_TRUE(same_layout(*handed, desk.monitors));

    // A rebuild of the same layout for another reason (a failed draw) hands nothing over.
    state->rebuild_at = desk.now();
    run_for(millis(100));
    EXPECT_FALSE(handover.take_newer(seen).has_value());

    // A second display appears: found by the once-a-second comparison, handed over.
    desk.monitors.push_back(SimDesktop::make_monitor(RectD{1920, 0, 3840, 1080}));
    run_for(millis(1500));
    handed = handover.take_newer(seen);
    ASSERT_TRUE(handed.has_value());
    EXPECT_EQ(handed->size(), 2u);
    EXPECT_TRUE(same_layout(*handed, desk.monitors));
    shut_down(*state);
}

// A desktop whose shell hangs: looking for the layer blocks until the test lets it go.
struct HungShell {
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    std::atomic<int> entered{0}, left{0};
    void wait() {
        ++entered;
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return released; });
    }
    void release() {
        {
            std::lock_guard<std::mutex> hold(lock);
            released = true;
        }
        changed.notify_all();
    }
    // Until `threads` threads have dropped their hosts (no clock: it only yields).
    void wait_until_gone(int threads) {
        while (left.load() < threads) std::this_thread::yield();
    }
};

struct HungHost final : LayerlessHost {
    explicit HungHost(HungShell& shell) : shell_(shell) {}
    ~HungHost() override { ++shell_.left; }
    bool find_desktop_layer() override {
        shell_.wait();
        return false;
    }

  private:
    HungShell& shell_;
};

struct HungPlatform final : WallpaperPlatform {
    HungShell shell;
    std::unique_ptr<WallpaperHost> make_host() override {
        return std::make_unique<HungHost>(shell);
    }
};

struct WithHungPlatform {
    HungPlatform hung;
};

struct HungShellTest : ::testing::Test, WithHungPlatform, testing::LoopHarness {
    void SetUp() override {
        config.first_run = false;
        ports.wallpaper = &hung;
        std::ofstream(config.settings_path) << "{\n  \"wallpaper\": true\n}\n";
    }
    void TearDown() override {
        hung.shell.release();
        hung.shell.wait_until_gone(threads);
    }
    int threads = 0;  // started by the test
    void pass() { ASSERT_EQ(run_pass(*state, ports), PassOutcome::Continue); }
};

TEST_F(HungShellTest, SwitchingOffAndOnNeverWaitsForTheThread) {
    threads = 2;
    state.emplace(start_loop(config, ports));
    ASSERT_NE(state->wallpaper.handle, nullptr);
    WallpaperControl first = state->wallpaper.handle->control;
    // Off: the level is 0, so the thread is told to stop; the pass does not wait for it.
    state->pending_command = cmd::Wallpaper{};
    pass();
    pass();
    EXPECT_EQ(state->wallpaper.handle, nullptr);
    EXPECT_TRUE(first.stop->load());
    ASSERT_EQ(state->wallpaper.leaving.size(), 1u);
    // On again at once: a new thread, while the old one is still held by the shell.
    state->pending_command = cmd::Wallpaper{};
    pass();
    ASSERT_NE(state->wallpaper.handle, nullptr);
    EXPECT_EQ(state->wallpaper.leaving.size(), 1u);

    // The shell answers: the old thread ends and a later pass joins it.
    hung.shell.release();
    state->wallpaper.leaving.front()->finished.wait();
    pass();
    EXPECT_TRUE(state->wallpaper.leaving.empty());
    shut_down(*state);
    EXPECT_EQ(state->wallpaper.handle, nullptr);
}

TEST_F(HungShellTest, TheEndOfTheRunGivesUpOnAHungThread) {
    threads = 1;
    state.emplace(start_loop(config, ports));
    ASSERT_NE(state->wallpaper.handle, nullptr);
    state->wallpaper.shutdown_grace = Duration{};
    shut_down(*state);
    EXPECT_EQ(state->wallpaper.handle, nullptr);
    EXPECT_TRUE(state->wallpaper.leaving.empty());
    // TearDown lets the shell answer and waits until the thread has gone.
}

// Another program draws the desktop: the thread ends at once and says so, and the menu's
// wallpaper tile reads as off with the reason, whether the panel opens afterwards or was
// open already; switched off, the tile says "off" again.
TEST_F(WallpaperLoopTest, TheMenuSaysWhenAnotherDesktopKeepsTheWallpaperAway) {
    platform.why = WallpaperBlock::OtherDesktop;
    auto wallpaper_tile = [&] {
        SimMenuWindow* w = desk.menu.current();
        EXPECT_NE(w, nullptr);
        const PanelLayout l = layout(w->panel());
        const auto tile = std::find_if(l.rows.begin(), l.rows.end(), [](const MenuRow& r) {
            return r.kind == RowKind::Tile && r.tile == TileKind::Wallpaper;
        });
        EXPECT_NE(tile, l.rows.end());
        return *tile;
    };
    auto thread_done = [&] {
        ASSERT_NE(handle(), nullptr);
        handle()->finished.wait();  // the thread body has returned: its word is written
    };

    // On at start: once the thread has looked, a panel opened afterwards says why at once
    // (in a pass without the once-a-second work, which would refresh it anyway).
    write_settings(true);
    state.emplace(start_loop(config, ports));
    thread_done();
    EXPECT_EQ(wallpaper_block(state->wallpaper), WallpaperBlock::OtherDesktop);
    state->last_monitor_check = desk.now();
    raise_flag(signal_flags().menu_requested);
    pass();
    EXPECT_EQ(wallpaper_tile().value, "icons in the way");
    EXPECT_FALSE(wallpaper_tile().on);

    // Switched off from the panel: "off", and no thread is left to say anything.
    state->pending_command = cmd::Wallpaper{};
    pass();
    pass();
    EXPECT_EQ(handle(), nullptr);
    EXPECT_EQ(wallpaper_block(state->wallpaper), WallpaperBlock::None);
    EXPECT_EQ(wallpaper_tile().value, "off");

    // Switched on while the panel is open and the thread is still looking: "on" at first;
    // once it has found the other desktop, the once-a-second check brings the reason in.
    std::promise<void> answer;
    platform.gate = answer.get_future().share();
    state->pending_command = cmd::Wallpaper{};
    pass();
    EXPECT_EQ(wallpaper_tile().value, "on");
    EXPECT_TRUE(wallpaper_tile().on);
    answer.set_value();
    thread_done();
    run_for(millis(1100));
    EXPECT_EQ(wallpaper_tile().value, "icons in the way");
    EXPECT_FALSE(wallpaper_tile().on);
    shut_down(*state);
}

TEST_F(WallpaperLoopTest, NoPlatformMeansNoThread) {
    write_settings(true);
    ports.wallpaper = nullptr;
    state.emplace(start_loop(config, ports));
    EXPECT_EQ(handle(), nullptr);
    shut_down(*state);
}

}  // namespace
}  // namespace nivora
