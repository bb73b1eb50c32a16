// The main loop's side of the live wallpaper: the thread starts with the setting, fades
// out and is joined when switched off, comes back when switched on, and is told to stop
// drawing while every display is covered.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "app/loop.h"
#include "app/signal_flags.h"
#include "loop_harness.h"

namespace nivora {
namespace {

// A desktop whose wallpaper layer cannot be found: each thread ends at once and keeps
// level 0, so the loop's rules can be watched without drawing anything.
struct NoLayerHost final : WallpaperHost {
    explicit NoLayerHost(std::atomic<int>& runs) : runs_(runs) {}
    bool find_desktop_layer() override {
        ++runs_;
        return false;
    }
    Result<std::unique_ptr<WallpaperSurface>> create_surface(const MonitorInfo&) override {
        return fail("unused");
    }
    void restore_wallpaper() override {}
    void pump_messages() override {}
    Instant now() override { return Instant{}; }
    void sleep_until(Instant) override {}
    std::optional<std::uint64_t> unix_nanos() override { return std::nullopt; }
    void diagnostic(const std::string&) override {}

  private:
    std::atomic<int>& runs_;
};

struct FakePlatform final : WallpaperPlatform {
    std::atomic<int> hosts{0}, runs{0};
    std::unique_ptr<WallpaperHost> make_host() override {
        ++hosts;
        return std::make_unique<NoLayerHost>(runs);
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
        std::ofstream(config.settings_path) << "{\n  \"wallpaper\": " << (wallpaper ? "true" : "false")
                                            << "\n}\n";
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

TEST_F(WallpaperLoopTest, InactiveOnlyWhileEveryDisplayIsCovered) {
    write_settings(true);
    state.emplace(start_loop(config, ports));
    ASSERT_NE(handle(), nullptr);
    ASSERT_FALSE(state->slots.empty());
    set_wallpaper_active(*state);
    EXPECT_TRUE(handle()->control.active->load());
    std::fill(state->covered.begin(), state->covered.end(), 1);
    set_wallpaper_active(*state);
    EXPECT_FALSE(handle()->control.active->load());
    state->covered[0] = 0;
    set_wallpaper_active(*state);
    EXPECT_TRUE(handle()->control.active->load());
    // No displays at all: nothing is known to be covered.
    std::fill(state->covered.begin(), state->covered.end(), 1);
    set_wallpaper_active(*state);
    state->slots.clear();
    state->covered.clear();
    set_wallpaper_active(*state);
    EXPECT_TRUE(handle()->control.active->load());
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
