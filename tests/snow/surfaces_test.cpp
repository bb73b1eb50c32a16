/*
 * Checks compute_surfaces, which turns a list of window rectangles plus one monitor and its work
 * area into SurfaceSpec edges that snow can rest on. Windows listed earlier lie above later ones
 * and can hide parts of their top edges. Each spec's key is the window handle, a colon and the
 * index of the visible piece. Its position and width are measured from the work area's corner.
 * Each test builds windows with win, calls compute_surfaces once per case and compares either the
 * whole result or a per-window count from edges_of.
 */
#include "snow/surfaces.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace nivora {
namespace {

// One 1920×1080 monitor with a 40 px taskbar at the bottom.
constexpr RectI kMonitor{0, 0, 1920, 1080};
// The 40 px strip below y 1040 is outside the work area, so a top edge at 1040 already offers
// nothing.
constexpr RectI kWork{0, 0, 1920, 1040};

WindowRect win(std::intptr_t hwnd, double left, double top, double right, double bottom) {
    return {hwnd, left, top, right, bottom};
}

// Counts pieces by matching the handle followed by ':', so handle "7" never counts keys such as
// "71:0".
std::size_t edges_of(const std::vector<SurfaceSpec>& specs, std::string_view hwnd) {
    std::size_t n = 0;
    for (const SurfaceSpec& s : specs) {
        if (s.key.starts_with(hwnd) && s.key[hwnd.size()] == ':') ++n;
    }
    return n;
}

TEST(ComputeSurfaces, EdgeNeedsEightyPixels) {
    struct Case {
        const char* name;
        std::vector<WindowRect> windows;
        std::size_t edges;
    };
    // Widths are right minus left after clipping. For example, with window 1 from x 179, window
    // 7's edge from 100 is visible only up to 179, which is 79 px and too short.
    const Case cases[] = {
        {"79 px window", {win(7, 100, 200, 179, 500)}, 0},
        {"80 px window", {win(7, 100, 200, 180, 500)}, 1},
        // The higher window leaves 79 px of the lower one's top edge visible.
        {"79 px visible", {win(1, 179, 100, 600, 800), win(7, 100, 200, 400, 500)}, 0},
        {"80 px visible", {win(1, 180, 100, 600, 800), win(7, 100, 200, 400, 500)}, 1},
        // Only the part inside the monitor counts.
        {"79 px on screen", {win(7, -300, 200, 79, 500)}, 0},
        {"80 px on screen", {win(7, -300, 200, 80, 500)}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(edges_of(compute_surfaces(c.windows, kMonitor, kWork), "7"), c.edges) << c.name;
    }
}

TEST(ComputeSurfaces, EdgeNearTheTopOrOutsideTheAreaOffersNothing) {
    struct Case {
        double top;
        std::size_t edges;
    };
    // A maximised window's top is at the work area's top: no room for snow.
    const Case cases[] = {{0, 0}, {2, 0}, {3, 1}, {1039, 1}, {1040, 0}};
    for (const Case& c : cases) {
        const std::vector<WindowRect> windows = {win(5, 100, c.top, 900, 1080)};
        EXPECT_EQ(compute_surfaces(windows, kMonitor, kWork).size(), c.edges) << c.top;
    }
}

TEST(ComputeSurfaces, KeysPositionsAndWidthsAreRelativeToTheWorkArea) {
    // A second monitor to the right whose taskbar is on the left (work area from x 2000).
    const RectI monitor{1920, 0, 3840, 1080};
    const RectI work{2000, 0, 3840, 1080};
    const std::vector<WindowRect> windows = {win(-42, 1950, 300, 2500, 900)};
    const auto out = compute_surfaces(windows, monitor, work);
    ASSERT_EQ(out.size(), 1u);
    // The window's left at 1950 is clipped to the work area's 2000, giving x 0 and width 2500 −
    // 2000 = 500. The negative handle keeps its sign in the key.
    EXPECT_EQ(out[0], (SurfaceSpec{"-42:0", 0.0, 300.0, 500.0}));
}

TEST(ComputeSurfaces, CoveredMiddleSplitsTheEdgeAndNumbersTheParts) {
    struct Case {
        const char* name;
        double cover_left, cover_right;
        std::vector<SurfaceSpec> expected;
    };
    // The lower edge spans 100..1000 at y 300. Covering 400..600 leaves 100..400 and 600..1000.
    // Covering 150..600 leaves only 50 px on the left, which is dropped, so the right piece
    // becomes index 0.
    const Case cases[] = {
        {"both parts long", 400, 600, {{"9:0", 100, 300, 300}, {"9:1", 600, 300, 400}}},
        {"left part short", 150, 600, {{"9:0", 600, 300, 400}}},
        {"covered whole", 50, 1100, {}},
    };
    for (const Case& c : cases) {
        const std::vector<WindowRect> windows = {win(3, c.cover_left, 200, c.cover_right, 700),
                                                 win(9, 100, 300, 1000, 900)};
        auto out = compute_surfaces(windows, kMonitor, kWork);
        // The covering window has its own edge first.
        if (!out.empty() && out.front().key == "3:0") out.erase(out.begin());
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST(ComputeSurfaces, OnlyWindowsStraddlingTheEdgeHideIt) {
    struct Case {
        const char* name;
        double higher_top, higher_bottom;
        std::size_t edges_of_lower;
    };
    // A higher window hides the edge only when its top is strictly above y 300 and its bottom
    // strictly below; touching at either end hides nothing.
    const Case cases[] = {
        {"higher window starts at the same height", 300, 700, 1},
        {"higher window starts 1 px above", 299, 700, 0},
        {"higher window ends at the edge", 100, 300, 1},
        {"higher window ends 1 px below", 100, 301, 0},
    };
    for (const Case& c : cases) {
        const std::vector<WindowRect> windows = {win(3, 50, c.higher_top, 1200, c.higher_bottom),
                                                 win(9, 100, 300, 1000, 900)};
        EXPECT_EQ(edges_of(compute_surfaces(windows, kMonitor, kWork), "9"), c.edges_of_lower)
            << c.name;
    }
}

TEST(ComputeSurfaces, WindowSpanningTwoMonitorsGetsAnEdgeOnEach) {
    const RectI left_monitor{0, 0, 1920, 1080};
    const RectI right_monitor{1920, 0, 3840, 1080};
    const std::vector<WindowRect> windows = {win(11, 1500, 400, 2300, 900)};
    // Each monitor gets its own clipped piece: 1920 − 1500 = 420 on the left, and 2300 − 1920 =
    // 380 from x 0 on the right.
    EXPECT_EQ(compute_surfaces(windows, left_monitor, {0, 0, 1920, 1040}),
              (std::vector<SurfaceSpec>{{"11:0", 1500, 400, 420}}));
    EXPECT_EQ(compute_surfaces(windows, right_monitor, {1920, 0, 3840, 1040}),
              (std::vector<SurfaceSpec>{{"11:0", 0, 400, 380}}));
}

TEST(ComputeSurfaces, WindowReachingAboveTheMonitorHidesButOffersNoEdge) {
    // The upper monitor's window hangs down into this monitor and covers 400..800.
    const RectI monitor{0, 1080, 1920, 2160};
    const RectI work{0, 1080, 1920, 2120};
    const std::vector<WindowRect> windows = {win(1, 400, 900, 800, 1600),
                                             win(2, 200, 1300, 1000, 1900),
                                             win(3, 100, 500, 300, 700)};  // off this monitor
    // Window 2's top 1300 lies 220 below the work top 1080. Window 1 covers 400..800 of its
    // 200..1000 edge, leaving two 200 px pieces.
    EXPECT_EQ(compute_surfaces(windows, monitor, work),
              (std::vector<SurfaceSpec>{{"2:0", 200, 220, 200}, {"2:1", 800, 220, 200}}));
}

}  // namespace
}  // namespace nivora
