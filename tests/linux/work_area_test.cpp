#include "linux/work_area.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace nivora {
namespace {

constexpr std::uint32_t kW = 3840, kH = 1080;  // two 1920x1080 monitors side by side
constexpr RectI kLeft{0, 0, 1920, 1080};
constexpr RectI kRight{1920, 0, 3840, 1080};

Strut bottom_panel(std::uint32_t height, std::uint32_t from_x, std::uint32_t to_x) {
    Strut s;
    s.bottom = height;
    s.bottom_start_x = from_x;
    s.bottom_end_x = to_x;
    return s;
}

TEST(WorkArea, StrutsCutOnlyTheMonitorsTheyReach) {
    struct Case {
        const char* name;
        RectI monitor;
        std::vector<Strut> struts;
        RectD expected;
    };
    Strut left_bar;
    left_bar.left = 48;
    left_bar.left_start_y = 0;
    left_bar.left_end_y = 1079;
    Strut right_bar;
    right_bar.right = 30;
    right_bar.right_start_y = 100;
    right_bar.right_end_y = 199;
    Strut top_bar;
    top_bar.top = 24;
    top_bar.top_start_x = 1920;
    top_bar.top_end_x = 3839;
    const std::vector<Case> cases = {
        {"no struts", kLeft, {}, {0, 0, 1920, 1080}},
        {"bottom panel on the left monitor",
         kLeft,
         {bottom_panel(40, 0, 1919)},
         {0, 0, 1920, 1040}},
        {"the same panel misses the right monitor",
         kRight,
         {bottom_panel(40, 0, 1919)},
         {1920, 0, 3840, 1080}},
        // The inclusive end 1920 reaches the first column of the right monitor.
        {"one column into the right monitor",
         kRight,
         {bottom_panel(40, 0, 1920)},
         {1920, 0, 3840, 1040}},
        {"left bar", kLeft, {left_bar}, {48, 0, 1920, 1080}},
        {"right bar, partial height", kRight, {right_bar}, {1920, 0, 3810, 1080}},
        {"top bar on the right monitor only", kLeft, {top_bar}, {0, 0, 1920, 1080}},
        {"top bar and bottom panel",
         kRight,
         {top_bar, bottom_panel(32, 1920, 3839)},
         {1920, 24, 3840, 1048}},
        {"the larger of two bottom struts",
         kLeft,
         {bottom_panel(40, 0, 1919), bottom_panel(60, 0, 100)},
         {0, 0, 1920, 1020}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(work_area(c.monitor, kW, kH, c.struts, std::nullopt), c.expected) << c.name;
    }
}

TEST(WorkArea, NetWorkareaOnlyWithoutStruts) {
    const std::optional<RectI> net = RectI{0, 30, 3840, 1050};
    EXPECT_EQ(work_area(kLeft, kW, kH, {}, net), (RectD{0, 30, 1920, 1050}));
    const std::array struts = {bottom_panel(40, 0, 1919)};
    EXPECT_EQ(work_area(kLeft, kW, kH, struts, net), (RectD{0, 0, 1920, 1040}));
    // Every side of the work area counts.
    EXPECT_EQ(work_area(kRight, kW, kH, {}, RectI{1900, 10, 3800, 1070}),
              (RectD{1920, 10, 3800, 1070}));
    // A work area off this monitor says nothing about it.
    EXPECT_EQ(work_area(kRight, kW, kH, {}, RectI{0, 0, 1920, 1080}), (RectD{1920, 0, 3840, 1080}));
}

TEST(WorkArea, NothingLeftFallsBackToTheMonitor) {
    Strut huge;
    huge.top = 5000;
    huge.top_end_x = 3839;
    const std::array struts = {huge};
    EXPECT_EQ(work_area(kLeft, kW, kH, struts, std::nullopt), (RectD{0, 0, 1920, 1080}));
}

TEST(WorkArea, StrutValues) {
    const std::array<std::uint32_t, 12> partial = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const auto p = strut_from_values(partial, kW, kH);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->left, 1u);
    EXPECT_EQ(p->right, 2u);
    EXPECT_EQ(p->top, 3u);
    EXPECT_EQ(p->bottom, 4u);
    EXPECT_EQ(p->left_start_y, 5u);
    EXPECT_EQ(p->right_end_y, 8u);
    EXPECT_EQ(p->top_start_x, 9u);
    EXPECT_EQ(p->bottom_end_x, 12u);
    // The older form reserves along the whole edge.
    const std::array<std::uint32_t, 4> legacy = {0, 0, 0, 40};
    const auto l = strut_from_values(legacy, kW, kH);
    ASSERT_TRUE(l);
    EXPECT_EQ(work_area(kRight, kW, kH, std::array{*l}, std::nullopt),
              (RectD{1920, 0, 3840, 1040}));
    EXPECT_EQ(work_area(kLeft, kW, kH, std::array{*l}, std::nullopt), (RectD{0, 0, 1920, 1040}));
    // On monitors stacked one above the other, a side bar of the older form runs down
    // both of them.
    const std::array<std::uint32_t, 4> side = {48, 30, 0, 0};
    const auto bar = strut_from_values(side, 1920, 2160);
    ASSERT_TRUE(bar);
    EXPECT_EQ(work_area(RectI{0, 1080, 1920, 2160}, 1920, 2160, std::array{*bar}, std::nullopt),
              (RectD{48, 1080, 1890, 2160}));
    const std::array<std::uint32_t, 4> top = {0, 0, 24, 0};
    const auto top_bar = strut_from_values(top, kW, kH);
    ASSERT_TRUE(top_bar);
    EXPECT_EQ(work_area(kRight, kW, kH, std::array{*top_bar}, std::nullopt),
              (RectD{1920, 24, 3840, 1080}));
    const std::array<std::uint32_t, 3> odd = {1, 2, 3};
    EXPECT_FALSE(strut_from_values(odd, kW, kH));
}

TEST(DisplayScale, FromTheXftDpiResource) {
    struct Case {
        const char* text;
        double scale;
    };
    const Case cases[] = {
        {"", 1.0},
        {"Xft.dpi:\t96\n", 1.0},
        {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 1.5},
        {"Xft.dpi: 120", 1.25},
        {"Xft.dpi:\t192\r\n", 2.0},
        {"Xft.dpi:\t47\n", 1.0},    // below the range
        {"Xft.dpi:\t48\n", 0.5},    // its lower end
        {"Xft.dpi:\t960\n", 10.0},  // its upper end
        {"Xft.dpi:\t961\n", 1.0},
        {"Xft.dpi:\tlarge\n", 1.0},
        {"Xft.dpi:\t144x\n", 1.0},
        {"xterm*Xft.dpi:\t200\n", 1.0},  // another program's resource
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(scale_from_resources(c.text), c.scale) << c.text;
}

TEST(DisplayScale, RefreshFromMode) {
    // 1920x1080 at 60 Hz (CEA timing): 148.5 MHz over 2200 x 1125.
    EXPECT_EQ(refresh_from_mode(148'500'000, 2200, 1125), 60);
    // 144 Hz: 325.08 MHz over 2080 x 1085 gives 144.04.
    EXPECT_EQ(refresh_from_mode(325'080'000, 2080, 1085), 144);
    // 59.94: rounds to 60.
    EXPECT_EQ(refresh_from_mode(148'351'648, 2200, 1125), 60);
    EXPECT_EQ(refresh_from_mode(0, 2200, 1125), 60);
    EXPECT_EQ(refresh_from_mode(148'500'000, 0, 1125), 60);
    EXPECT_EQ(refresh_from_mode(148'500'000, 2200, 0), 60);
    EXPECT_EQ(refresh_from_mode(75'000'000, 1000, 1000), 75);
}

TEST(MonitorAt, ThePointsMonitorOrTheNearest) {
    // Two monitors side by side, the right one lower and shorter.
    std::vector<MonitorInfo> monitors(2);
    monitors[0].monitor = RectD{0, 0, 1920, 1080};
    monitors[1].monitor = RectD{1920, 200, 3200, 1000};
    using I = std::optional<std::size_t>;
    struct Case {
        PointI point;
        I index;
    };
    const Case cases[] = {
        {{0, 0}, 0},       {{1919, 1079}, 0},  // the left one's corners
        {{1920, 200}, 1},  {{3199, 999}, 1},   // the right one's corners
        {{1920, 199}, 0},                      // above the right one: one row from both
        {{2500, 1050}, 1},                     // below the right one, nearer to it
        {{1990, 150}, 1},                      // above it: 50 rows away, 71 columns from the left
        {{-500, 500}, 0},  {{5000, 500}, 1},   // far off either side
        {{3200, 1000}, 1},                     // its right and bottom edges are outside
    };
    for (const Case& c : cases)
        EXPECT_EQ(monitor_at(monitors, c.point), c.index) << c.point.x << "," << c.point.y;
    EXPECT_EQ(monitor_at({}, PointI{0, 0}), I{});
}

}  // namespace
}  // namespace nivora
