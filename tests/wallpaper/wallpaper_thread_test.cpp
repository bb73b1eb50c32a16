// The wallpaper thread's loop on a scripted desktop with a fake clock: the layer search,
// displays that fail, the 33.3 ms grid and its resynchronisation, the fade, pausing while
// covered, stopping, and giving the user's wallpaper back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <utility>

#include "render/software/software_canvas.h"
#include "wallpaper/wallpaper.h"

namespace nivora {
namespace {

struct FakeSurface final : WallpaperSurface {
    FakeSurface(std::uint32_t w, std::uint32_t h, std::vector<std::string>& log)
        : w_(w), h_(h), canvas_(create_software_canvas({w, h})), log_(log) {}
    ~FakeSurface() override {
        log_.push_back("release");
        if (gone) gone(this);
    }
    std::function<void(FakeSurface*)> gone;
    std::uint32_t width() const override { return w_; }
    std::uint32_t height() const override { return h_; }
    Canvas& canvas() override { return *canvas_; }
    Result<void> present() override {
        if (present_fails) return fail("present failed", 0x887A0005u);
        ++presents;
        log_.push_back("present");
        if (keep_frames) last_frame = *canvas_->target()->read_back();
        return {};
    }
    static inline bool keep_frames = false;
    static inline PixelBuffer last_frame;
    void destroy_window() override { log_.push_back("destroy window"); }
    bool attached() const override { return !detached; }
    bool device_lost() const override { return lost; }
    int presents = 0;
    bool detached = false;  // the window was destroyed with the shell's layer
    bool lost = false;      // the device is gone
    bool present_fails = false;

  private:
    std::uint32_t w_, h_;
    std::unique_ptr<Canvas> canvas_;
    std::vector<std::string>& log_;
};

struct FakeHost final : WallpaperHost {
    bool layer = true;
    WallpaperBlock why = WallpaperBlock::None;  // what the host says when there is no layer
    std::vector<bool> surface_fails;            // per monitor
    Instant clock{};
    std::vector<std::string> log;
    std::vector<Instant> sleeps;              // deadlines asked for
    std::vector<float> intervals;             // frame_done
    std::function<void(FakeHost&)> on_frame;  // runs after every drawn frame
    std::function<Duration(std::size_t)> oversleep = [](std::size_t) { return Duration{}; };
    std::size_t created = 0;
    std::vector<Instant> layer_searches;  // when the layer was looked for
    std::vector<FakeSurface*> surfaces;   // the live ones, in order of creation
    std::vector<int> widths;              // of every surface made
    std::vector<std::string> logged;      // lines for the program's log
    bool taskbar_created = false;         // "TaskbarCreated" arrives with the next pump

    bool find_desktop_layer() override {
        layer_searches.push_back(clock);
        return layer;
    }
    WallpaperBlock why_no_layer() override { return why; }
    Result<std::unique_ptr<WallpaperSurface>> create_surface(const MonitorInfo& m) override {
        const std::size_t i = created++;
        if (i < surface_fails.size() && surface_fails[i]) return fail("no swap chain", 0x80004001u);
        log.push_back("surface");
        widths.push_back(static_cast<int>(m.monitor.width()));
        auto surface =
            std::make_unique<FakeSurface>(static_cast<std::uint32_t>(m.monitor.width()),
                                          static_cast<std::uint32_t>(m.monitor.height()), log);
        surface->gone = [this](FakeSurface* f) { std::erase(surfaces, f); };
        surfaces.push_back(surface.get());
        return std::unique_ptr<WallpaperSurface>(std::move(surface));
    }
    bool shell_restarted() override { return std::exchange(taskbar_created, false); }
    void write_log(const std::string& line) override { logged.push_back(line); }
    void restore_wallpaper() override { log.push_back("restore wallpaper"); }
    void pump_messages() override {}
    Instant now() override { return clock; }
    void sleep_until(Instant deadline) override {
        sleeps.push_back(deadline);
        if (deadline > clock) clock = deadline;
        clock += oversleep(sleeps.size() - 1);
    }
    std::optional<std::uint64_t> unix_nanos() override { return 1'700'000'000'000'000'000ull; }
    void diagnostic(const std::string& line) override { log.push_back(line); }
    void frame_done(float interval_ms, float) override {
        intervals.push_back(interval_ms);
        if (on_frame) on_frame(*this);
    }
};

MonitorInfo monitor(double w, double h) {
    MonitorInfo m;
    m.monitor = RectD{0, 0, w, h};
    m.work = m.monitor;
    return m;
}

WallpaperRunOptions development() {
    WallpaperRunOptions o;
    o.development = true;
    return o;
}

std::size_t count(const std::vector<std::string>& log, const std::string& what) {
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), what));
}

TEST(WallpaperRules, DeadlineGridAndFade) {
    const Instant t0{};
    // On time: one frame on.
    EXPECT_EQ(next_wallpaper_deadline(t0, t0), t0 + kWallpaperFrame);
    EXPECT_EQ(next_wallpaper_deadline(t0, t0 + millis(50)), t0 + kWallpaperFrame);
    // Exactly at the limit: still on the grid; past it: resynchronised to now.
    EXPECT_EQ(next_wallpaper_deadline(t0, t0 + 2 * kWallpaperFrame), t0 + kWallpaperFrame);
    const Instant late = t0 + 2 * kWallpaperFrame + std::chrono::nanoseconds(1);
    EXPECT_EQ(next_wallpaper_deadline(t0, late), late);

    // fade += (target − fade)(1 − e^(−dt / 0.42)), snapping within 0.001.
    EXPECT_NEAR(step_wallpaper_fade(0.0f, true, 0.1f), 1.0f - std::exp(-0.1f / 0.42f), 1e-6f);
    EXPECT_NEAR(step_wallpaper_fade(1.0f, false, 0.42f), std::exp(-1.0f), 1e-6f);
    EXPECT_EQ(step_wallpaper_fade(0.9995f, true, 0.0f), 1.0f);
    EXPECT_EQ(step_wallpaper_fade(0.0009f, false, 0.0f), 0.0f);
    EXPECT_NEAR(step_wallpaper_fade(0.0011f, false, 0.0f), 0.0011f, 1e-7f);
    EXPECT_EQ(wallpaper_level(1.0f), 255u);
    EXPECT_EQ(wallpaper_level(0.5f), 128u);  // 127.5 rounds up
    EXPECT_EQ(wallpaper_level(0.0f), 0u);
    EXPECT_EQ(wallpaper_seed(std::nullopt), 5u);
    EXPECT_EQ(wallpaper_seed(123u), 123u);
}

TEST(WallpaperThread, NoDesktopLayerEndsAtOnce) {
    for (bool dev : {true, false}) {
        for (WallpaperBlock why : {WallpaperBlock::None, WallpaperBlock::OtherDesktop}) {
            FakeHost host;
            host.layer = false;
            host.why = why;
            WallpaperControl control;
            control.blocked->store(7);  // whatever was there before is replaced
            WallpaperRunOptions o;
            o.development = dev;
            run_wallpaper(host, control, {monitor(64, 36)}, o);
            EXPECT_EQ(host.created, 0u);
            EXPECT_TRUE(host.sleeps.empty());
            EXPECT_EQ(control.level->load(), 0u);
            // The main loop learns why, for the menu.
            EXPECT_EQ(control.blocked->load(), static_cast<std::uint8_t>(why));
            if (dev) {
                EXPECT_EQ(host.log, std::vector<std::string>{"[wallpaper] no desktop layer"});
            } else {
                EXPECT_TRUE(host.log.empty());
            }
        }
    }
}

TEST(WallpaperThread, DisplaysThatFailAreSkipped) {
    // Both surfaces fail: the loop ends at once and nothing is restored.
    FakeHost host;
    host.surface_fails = {true, true};
    WallpaperControl control;
    run_wallpaper(host, control, {monitor(64, 36), monitor(64, 36)}, development());
    EXPECT_EQ(host.created, 2u);
    EXPECT_TRUE(host.sleeps.empty());
    EXPECT_EQ(count(host.log, "[wallpaper] no swap chain (0x80004001)"), 2u);
    EXPECT_EQ(count(host.log, "restore wallpaper"), 0u);

    // A scene that cannot be made (a broken picture): its window goes, then the user's
    // wallpaper comes back, then the devices are released.
    FakeHost broken;
    WallpaperRunOptions o = development();
    static const std::uint8_t junk[] = {1, 2, 3, 4};
    o.assets.photo = junk;
    run_wallpaper(broken, control, {monitor(64, 36)}, o);
    ASSERT_EQ(broken.log.size(), 5u);
    EXPECT_EQ(broken.log[0], "surface");
    EXPECT_EQ(broken.log[1], "destroy window");
    EXPECT_EQ(broken.log[2], "restore wallpaper");
    EXPECT_EQ(broken.log[3], "release");
    EXPECT_EQ(broken.log[4].rfind("[wallpaper] scene ", 0), 0u) << broken.log[4];
    EXPECT_TRUE(broken.sleeps.empty());
}

TEST(WallpaperThread, PacesFadesPausesAndStops) {
    FakeHost host;
    WallpaperControl control;
    std::vector<std::uint32_t> levels;
    int frames = 0;
    host.on_frame = [&](FakeHost&) {
        levels.push_back(control.level->load());
        ++frames;
        if (frames == 30) control.active->store(false);  // every display covered
        if (frames == 31) control.shown->store(false);   // switched off
        if (frames == 200) control.stop->store(true);
    };
    // The sixth sleep overruns by 150 ms: a slow frame.
    host.oversleep = [](std::size_t i) { return i == 5 ? millis(150) : Duration{}; };
    // Re-activate once the main thread would see the desktop again: after 10 naps.
    int naps = 0;
    auto base_sleep = host.oversleep;
    host.oversleep = [&](std::size_t i) {
        if (!control.active->load() && ++naps == 10) control.active->store(true);
        return base_sleep(i);
    };
    run_wallpaper(host, control, {monitor(96, 54)}, development());

    // Fade in from 0: the first frame's level follows one step of 33.3 ms.
    ASSERT_GE(levels.size(), 31u);
    EXPECT_EQ(levels[0], wallpaper_level(step_wallpaper_fade(0.0f, true, 1.0f / 30.0f)));
    for (std::size_t i = 1; i < 30; ++i) EXPECT_GE(levels[i], levels[i - 1]);
    // The grid: 33.3 ms apart, except after the slow frame, where it restarts from then.
    ASSERT_GE(host.sleeps.size(), 8u);
    EXPECT_EQ(host.sleeps[1] - host.sleeps[0], kWallpaperFrame);
    EXPECT_EQ(host.sleeps[5] - host.sleeps[4], kWallpaperFrame);
    EXPECT_EQ(host.sleeps[6], host.sleeps[5] + millis(150));  // now, not a burst to catch up
    EXPECT_EQ(host.sleeps[7] - host.sleeps[6], kWallpaperFrame);
    // dt is capped at 0.1 s.
    EXPECT_FLOAT_EQ(host.intervals[5], 100.0f);
    // While covered, the thread naps 200 ms at a time and draws nothing.
    EXPECT_EQ(naps, 10);
    // Switched off: the level falls to 0 within a few seconds and stays there.
    ASSERT_EQ(levels.size(), 200u);
    EXPECT_EQ(levels.back(), 0u);
    const auto first_zero = std::find(levels.begin() + 31, levels.end(), 0u);
    ASSERT_NE(first_zero, levels.end());
    EXPECT_LT(first_zero - (levels.begin() + 31), 30 * 4);
    // Stopped: the scene's window goes, the wallpaper is restored, the devices released.
    ASSERT_GE(host.log.size(), 3u);
    EXPECT_EQ(host.log[host.log.size() - 3], "destroy window");
    EXPECT_EQ(host.log[host.log.size() - 2], "restore wallpaper");
    EXPECT_EQ(host.log.back(), "release");
    EXPECT_EQ(count(host.log, "present"), 200u);
}

TEST(WallpaperThread, EachSceneFitsItsOwnDisplay) {
    // A 64 x 36 display shows the whole photo at 1/40: the moon (2260, 182) lands on
    // pixel (56, 4) and is bright there; a scene made for another size would not be.
    FakeHost host;
    WallpaperControl control;
    int frames = 0;
    host.on_frame = [&](FakeHost&) {
        if (++frames == 40) control.stop->store(true);  // fully faded in by then
    };
    FakeSurface::keep_frames = true;
    run_wallpaper(host, control, {monitor(64, 36)}, development());
    FakeSurface::keep_frames = false;
    const PixelBuffer& px = FakeSurface::last_frame;
    ASSERT_EQ(px.size.width, 64u);
    ASSERT_EQ(px.size.height, 36u);
    const std::uint8_t* moon = &px.bytes[4 * px.pitch + 56 * 4];
    EXPECT_GT(moon[2], 150);
    EXPECT_GT(moon[1], 150);
    const std::uint8_t* sky = &px.bytes[4 * px.pitch + 30 * 4];
    EXPECT_LT(sky[1], 90);
}

TEST(WallpaperRules, ReattachRateCausesAndHandover) {
    const Instant t0{};
    EXPECT_FALSE(reattach_allowed(t0, t0));
    EXPECT_FALSE(reattach_allowed(t0, t0 + seconds(1) - std::chrono::nanoseconds(1)));
    EXPECT_TRUE(reattach_allowed(t0, t0 + seconds(1)));
    EXPECT_TRUE(reattach_allowed(t0, t0 + seconds(5)));

    struct Case {
        ReattachTriggers t;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{.shell_restarted = true}, "the shell restarted"},
        {{.layer_lost = true}, "a window left the layer"},
        {{.displays_changed = true}, "the displays changed"},
        {{.device_lost = true}, "the device was lost"},
        {{.shell_restarted = true, .device_lost = true},
         "the shell restarted and the device was lost"},
        {{true, true, true, true},
         "the shell restarted and a window left the layer and the displays changed and the device "
         "was lost"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reattach_causes(c.t), c.text);
        EXPECT_EQ(c.t.any(), *c.text != 0) << c.text;
    }
    ReattachTriggers a{.layer_lost = true};
    a |= ReattachTriggers{.displays_changed = true};
    EXPECT_TRUE(a.layer_lost && a.displays_changed && !a.shell_restarted && !a.device_lost);

    // The thread takes only what was handed over after what it has seen, the newest list.
    DisplayHandover handover;
    std::uint32_t seen = 0;
    EXPECT_FALSE(handover.take_newer(seen).has_value());
    handover.hand_over({monitor(64, 36)});
    handover.hand_over({monitor(128, 72), monitor(64, 36)});
    auto taken = handover.take_newer(seen);
    ASSERT_TRUE(taken.has_value());
    ASSERT_EQ(taken->size(), 2u);
    EXPECT_EQ((*taken)[0].monitor.width(), 128.0);
    EXPECT_FALSE(handover.take_newer(seen).has_value());
}

// Passes come one frame apart on the fake clock, so the first one allowed to re-attach
// is the first at least a second after the last attach.
std::size_t passes_within_a_second() {
    return static_cast<std::size_t>(
        (kReattachInterval + kWallpaperFrame - std::chrono::nanoseconds(1)) / kWallpaperFrame);
}

std::uint32_t first_fade_in_level() {
    return wallpaper_level(step_wallpaper_fade(0.0f, true, 1.0f / 30.0f));
}

TEST(WallpaperThread, ReattachesWhenItsWindowLeavesTheLayerAndFadesInAgain) {
    FakeHost host;
    WallpaperControl control;
    std::vector<std::uint32_t> levels;
    host.on_frame = [&](FakeHost& h) {
        levels.push_back(control.level->load());
        if (levels.size() == 10) h.surfaces.at(0)->detached = true;  // the shell went away
        if (levels.size() == 100) control.stop->store(true);
    };
    run_wallpaper(host, control, {monitor(64, 36)}, development());

    // Looked for the layer at the start and once more, a second after the first attach.
    ASSERT_EQ(host.layer_searches.size(), 2u);
    const Duration gap = host.layer_searches[1] - host.layer_searches[0];
    EXPECT_GE(gap, kReattachInterval);
    EXPECT_LT(gap, kReattachInterval + kWallpaperFrame);
    EXPECT_EQ(host.logged,
              std::vector<std::string>{
                  "wallpaper: re-attached after a window left the layer, 1 of 1 displays"});
    // The old window goes the way a stopped one does, then a new one is made.
    const std::vector<std::string> expected{"surface", "destroy window", "restore wallpaper",
                                            "release", "surface"};
    std::vector<std::string> steps;
    std::copy_if(host.log.begin(), host.log.end(), std::back_inserter(steps),
                 [](const std::string& line) { return line != "present"; });
    ASSERT_GE(steps.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(steps.begin(), steps.begin() + 5), expected);
    // Until then the old window kept drawing; the new one fades in from nothing.
    const std::size_t before = passes_within_a_second();
    ASSERT_GT(levels.size(), before);
    EXPECT_GT(levels[before - 1], 200u);
    EXPECT_EQ(levels[before], first_fade_in_level());
    for (std::size_t i = before + 1; i < levels.size(); ++i) EXPECT_GE(levels[i], levels[i - 1]);
}

TEST(WallpaperThread, AtMostOneReattachASecond) {
    FakeHost host;
    WallpaperControl control;
    int frames = 0;
    host.on_frame = [&](FakeHost& h) {
        ++frames;
        if (frames == 45) h.taskbar_created = true;  // 1.5 s in: re-attaches at once
        if (frames == 47) control.displays->hand_over({monitor(128, 72), monitor(96, 54)});
        if (frames == 150) control.stop->store(true);
    };
    run_wallpaper(host, control, {monitor(64, 36)}, development());
    ASSERT_EQ(host.layer_searches.size(), 3u);
    // The shell's announcement is acted on at the next pass; the new displays wait a second.
    EXPECT_EQ(host.layer_searches[1] - host.layer_searches[0], 45 * kWallpaperFrame);
    const Duration gap = host.layer_searches[2] - host.layer_searches[1];
    EXPECT_GE(gap, kReattachInterval);
    EXPECT_LT(gap, kReattachInterval + kWallpaperFrame);
    EXPECT_EQ(host.logged,
              (std::vector<std::string>{
                  "wallpaper: re-attached after the shell restarted, 1 of 1 displays",
                  "wallpaper: re-attached after the displays changed, 2 of 2 displays"}));
    EXPECT_EQ(host.widths, (std::vector<int>{64, 64, 128, 96}));
}

TEST(WallpaperThread, WaitsForTheShellToComeBack) {
    FakeHost host;
    WallpaperControl control;
    int frames = 0;
    host.on_frame = [&](FakeHost& h) {
        ++frames;
        if (frames == 10) {  // the shell quits: its layer and our window go
            h.surfaces.at(0)->detached = true;
            h.layer = false;
            h.why = WallpaperBlock::OtherDesktop;
        }
        if (frames == 60) control.stop->store(true);
    };
    const Instant back = Instant{} + millis(3500);
    auto sleeps = host.oversleep;
    bool told_blocked = false;
    host.oversleep = [&](std::size_t i) {
        // While the layer is missing, the menu is told why after the first search.
        if (!host.layer && host.layer_searches.size() >= 2)
            told_blocked =
                told_blocked ||
                control.blocked->load() == static_cast<std::uint8_t>(WallpaperBlock::OtherDesktop);
        if (!host.layer && host.clock >= back) {  // a new shell, which announces itself
            host.layer = true;
            host.taskbar_created = true;
        }
        return sleeps(i);
    };
    run_wallpaper(host, control, {monitor(64, 36)}, development());
    // Looked once at the start, then once a second until the layer was back.
    ASSERT_GE(host.layer_searches.size(), 4u);
    for (std::size_t i = 1; i < host.layer_searches.size(); ++i) {
        EXPECT_GE(host.layer_searches[i] - host.layer_searches[i - 1], kReattachInterval) << i;
        EXPECT_LT(host.layer_searches[i] - host.layer_searches[i - 1],
                  kReattachInterval + kWallpaperInactiveNap + kWallpaperFrame)
            << i;
    }
    EXPECT_LT(host.layer_searches[host.layer_searches.size() - 2], back);
    EXPECT_GE(host.layer_searches.back(), back);
    // One line, for the re-attach that worked, with both causes.
    EXPECT_EQ(host.logged,
              std::vector<std::string>{"wallpaper: re-attached after the shell restarted and a "
                                       "window left the layer, 1 of 1 displays"});
    EXPECT_TRUE(told_blocked);
    EXPECT_EQ(control.blocked->load(), 0u) << "the layer is back: nothing blocks";
    // Nothing was drawn while there was nowhere to draw: 10 frames before, 50 after.
    EXPECT_EQ(frames, 60);
    EXPECT_EQ(count(host.log, "surface"), 2u);
}

TEST(WallpaperThread, ALostDeviceReattachesAFailedPresentAloneDoesNot) {
    for (bool lost : {true, false}) {
        FakeHost host;
        WallpaperControl control;
        int frames = 0;
        host.on_frame = [&](FakeHost& h) {
            if (++frames == 10) {
                h.surfaces.at(0)->present_fails = true;
                h.surfaces.at(0)->lost = lost;
            }
            if (frames == 80) control.stop->store(true);
        };
        run_wallpaper(host, control, {monitor(64, 36)}, development());
        if (lost) {
            ASSERT_EQ(host.layer_searches.size(), 2u);
            EXPECT_EQ(host.logged,
                      std::vector<std::string>{
                          "wallpaper: re-attached after the device was lost, 1 of 1 displays"});
        } else {
            EXPECT_EQ(host.layer_searches.size(), 1u);
            EXPECT_TRUE(host.logged.empty());
        }
    }
}

}  // namespace
}  // namespace nivora
