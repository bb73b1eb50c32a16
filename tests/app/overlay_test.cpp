/*
 * Tests the overlay window's fades and band switching on a simulated desktop. set_visible shows
 * the window at once but starts its fade at a given instant; set_topmost starts a band switch in
 * the same way. Each later tick moves the opacities on from that instant and pushes them to the
 * window. The tests also cover when place_beneath actually moves the window, how work_pixels turns
 * a span into a pixel count, and which monitor fields same_layout compares.
 */
#include "app/overlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/monitors.h"
#include "headless/sim_desktop.h"

namespace nivora {
namespace {

struct OverlayFixture : ::testing::Test {
    SimDesktop desk;
    // Every moment in these tests is an offset from this instant, so a fade started at t0 ends at
    // t0 plus its duration.
    Instant t0 = Instant(seconds(100));
    Overlay make(bool topmost = false) {
        auto o =
            create_overlay(desk, SimDesktop::make_monitor(RectD{0, 0, 640, 480}), topmost, true);
        EXPECT_TRUE(o.has_value());
        return std::move(*o);
    }
    // The cast holds only because every overlay here is created on the simulated desktop.
    SimOverlayWindow& window(const Overlay& o) { return static_cast<SimOverlayWindow&>(*o.window); }
};

TEST_F(OverlayFixture, ShowFadesInFromTransparentAndHideEndsHidden) {
    Overlay o = make();
    EXPECT_FALSE(window(o).shown());
    set_visible(o, true, t0);
    EXPECT_TRUE(window(o).shown());
    EXPECT_EQ(window(o).alpha(), 0);  // shown fully transparent first
    tick(o, t0 + millis(210));        // half way: smoothstep(0.5) = 0.5
    EXPECT_EQ(window(o).alpha(), 128);
    // The fade in lasts 420 ms: at its end alpha is full and fade_start is cleared.
    tick(o, t0 + millis(420));
    EXPECT_EQ(window(o).alpha(), 255);
    EXPECT_FALSE(o.fade_start);

    set_visible(o, true, t0 + seconds(1));  // the same request again: nothing
    EXPECT_FALSE(o.fade_start);

    set_visible(o, false, t0 + seconds(2));
    // Fading out keeps the window shown until the full 420 ms have passed; only then is it hidden
    // and shown becomes false.
    tick(o, t0 + seconds(2) + millis(419));
    EXPECT_TRUE(window(o).shown());
    tick(o, t0 + seconds(2) + millis(420));
    EXPECT_FALSE(window(o).shown());
    EXPECT_FALSE(o.shown);
}

TEST_F(OverlayFixture, HidingDuringAFadeInStartsFromTheOpacityReached) {
    Overlay o = make();
    set_visible(o, true, t0);
    tick(o, t0 + millis(210));
    const float reached = o.visible_opacity;
    // Hiding mid-fade starts the fade out from the opacity already reached, not from full, so the
    // window does not jump.
    set_visible(o, false, t0 + millis(210));
    EXPECT_EQ(o.fade_from, reached);
    tick(o, t0 + millis(211));
    EXPECT_LE(o.visible_opacity, reached);
    // Shown again while still fading out: it fades back in without a new show.
    set_visible(o, true, t0 + millis(300));
    EXPECT_GT(o.fade_from, 0.0f);
    EXPECT_TRUE(o.shown);
}

TEST_F(OverlayFixture, OverBeneathSwitchFadesOutChangesBandAndFadesIn) {
    Overlay o = make(false);
    set_visible(o, true, t0);
    tick(o, t0 + seconds(1));
    set_topmost(o, false, t0 + seconds(1));  // already beneath: nothing
    EXPECT_FALSE(o.switch_start);

    const Instant s = t0 + seconds(2);
    // The switch fades out over 160 ms, changes the band while alpha is 0, then fades back in over
    // the next 160 ms: at 80 ms the switch opacity is 0.5 and the window is still beneath.
    set_topmost(o, true, s);
    tick(o, s + millis(80));
    EXPECT_NEAR(o.switch_opacity, 0.5f, 1e-6f);
    EXPECT_FALSE(window(o).topmost());
    tick(o, s + millis(160));
    EXPECT_TRUE(window(o).topmost());
    EXPECT_TRUE(o.switched);
    EXPECT_EQ(window(o).alpha(), 0);
    tick(o, s + millis(320));
    EXPECT_EQ(o.switch_opacity, 1.0f);
    EXPECT_EQ(window(o).alpha(), 255);

    // A second request while switching restarts from the current switch opacity.
    set_topmost(o, false, s + seconds(1));
    tick(o, s + seconds(1) + millis(40));
    const float mid = o.switch_opacity;
    set_topmost(o, true, s + seconds(1) + millis(40));
    EXPECT_EQ(o.switch_from, mid);
    EXPECT_FALSE(o.switched);
}

TEST_F(OverlayFixture, PlaceBeneathOnlyWhenShownBeneathAndNotAlreadyThere) {
    Overlay o = make(false);
    place_beneath(o, true, 0x42);
    EXPECT_EQ(window(o).place_calls(), 0u);  // not shown yet
    set_visible(o, true, t0);
    place_beneath(o, false, 0x42);
    EXPECT_EQ(window(o).place_calls(), 0u);  // no anchor found
    place_beneath(o, true, 0x42);
    place_beneath(o, true, 0x42);
    EXPECT_EQ(window(o).place_calls(), 1u);  // already in place
    place_beneath(o, true, 0x43);
    EXPECT_EQ(window(o).place_calls(), 2u);

    Overlay top = make(true);
    set_visible(top, true, t0);
    place_beneath(top, true, 0x42);
    EXPECT_EQ(window(top).place_calls(), 0u);  // over windows: never placed
}

TEST_F(OverlayFixture, ZeroSizedWorkAreaAndSaturatedSizes) {
    // An empty or reversed span gives 0, a fraction is cut off (1920.9 gives 1920), NaN gives 0,
    // and a span too wide stops at 2147483647.
    EXPECT_EQ(work_pixels(100, 100), 0u);
    EXPECT_EQ(work_pixels(100, 50), 0u);
    EXPECT_EQ(work_pixels(0, 1920.9), 1920u);
    EXPECT_EQ(work_pixels(0, std::numeric_limits<double>::quiet_NaN()), 0u);
    EXPECT_EQ(work_pixels(-1e12, 1e12), 2147483647u);
    // A monitor with an empty rectangle still yields an overlay, with zero width and height.
    auto o = create_overlay(
        desk, SimDesktop::make_monitor(RectD{0, 0, 0, 0}, 1.0, 60, RectD{0, 0, 0, 0}), false, true);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->width, 0u);
    EXPECT_EQ(o->height, 0u);
}

TEST(SameLayout, ComparesEverythingButTheHandle) {
    MonitorInfo a{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1, 1.0, 60};
    MonitorInfo b = a;
    // Only the handle differs, and same_layout ignores it; a list of a different length never
    // matches.
    b.handle = 2;
    const MonitorInfo one[] = {a};
    EXPECT_TRUE(same_layout(one, std::span<const MonitorInfo>(&b, 1)));
    EXPECT_FALSE(same_layout(one, {}));

    auto differs = [&](auto change) {
        MonitorInfo c = a;
        change(c);
        return !same_layout(one, std::span<const MonitorInfo>(&c, 1));
    };
    EXPECT_TRUE(differs([](MonitorInfo& m) { m.work.left = 48; }));  // taskbar moved left
    EXPECT_TRUE(differs([](MonitorInfo& m) { m.monitor.right = 2560; }));
    EXPECT_TRUE(differs([](MonitorInfo& m) { m.scale = 1.5; }));
    EXPECT_TRUE(differs([](MonitorInfo& m) { m.refresh_hz = 59; }));
    MonitorInfo nan = a;
    nan.scale = std::numeric_limits<double>::quiet_NaN();
    const MonitorInfo with_nan[] = {nan};
    // A NaN scale never compares equal, so a layout holding one differs even from itself.
    EXPECT_FALSE(same_layout(with_nan, with_nan));
}

}  // namespace
}  // namespace nivora
