/*
 * Tests the pure rules that turn a client window's facts into an outer frame, decide whether a
 * window counts for snow, and build a topmost-first snapshot from a bottom-first stacking list.
 * The helper `plain` builds an ordinary decorated window, and each table case then changes one or
 * two of its fields.
 */
#include "linux/window_rules.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace nivora {
namespace {

// These extents are left 2, right 3, top 24, bottom 4, so a 300x200 client grows to a 305x228
// frame.
ClientWindowFacts plain(WindowHandle frame, RectI client) {
    ClientWindowFacts w;
    w.frame = frame;
    w.client = client;
    w.extents = FrameExtents{2, 3, 24, 4};
    return w;
}

TEST(WindowRules, OuterFrameGrowsByTheExtents) {
    // Rects are left, top, right, bottom: 100-2=98, 200-24=176, 500+3=503, 600+4=604, all as
    // doubles.
    EXPECT_EQ(outer_frame(RectI{100, 200, 500, 600}, FrameExtents{2, 3, 24, 4}),
              (RectD{98, 176, 503, 604}));
    EXPECT_EQ(outer_frame(RectI{0, 0, 10, 10}, FrameExtents{}), (RectD{0, 0, 10, 10}));
    // The four values land in the order left, right, top, bottom.
    const FrameExtents e = extents_from_values(std::array<std::uint32_t, 4>{1, 2, 3, 4});
    EXPECT_EQ(e.left, 1u);
    EXPECT_EQ(e.right, 2u);
    EXPECT_EQ(e.top, 3u);
    EXPECT_EQ(e.bottom, 4u);
    // A list of three values yields no extents at all, so the sum of the four sides is zero.
    const FrameExtents none = extents_from_values(std::array<std::uint32_t, 3>{1, 2, 3});
    EXPECT_EQ(none.left + none.right + none.top + none.bottom, 0u);
}

TEST(WindowRules, WhichWindowsCount) {
    struct Case {
        const char* name;
        void (*change)(ClientWindowFacts&);
        bool counts;
    };
    const Case cases[] = {
        {"ordinary", [](ClientWindowFacts&) {}, true},
        {"unmapped", [](ClientWindowFacts& w) { w.viewable = false; }, false},
        {"minimised", [](ClientWindowFacts& w) { w.iconic = true; }, false},
        {"hidden", [](ClientWindowFacts& w) { w.hidden = true; }, false},
        {"desktop", [](ClientWindowFacts& w) { w.desktop = true; }, false},
        {"dock", [](ClientWindowFacts& w) { w.dock = true; }, false},
        {"kept above", [](ClientWindowFacts& w) { w.above = true; }, true},
        // Frames count with their decorations: a 0x0 client in a 5+5 wide frame is a window.
        {"empty client, decorated",
         [](ClientWindowFacts& w) {
             // With the default extents this zero-size client's frame runs from 8 to 13 across and
             // -14 to 14 down, which is 5 wide and 28 high.
             w.client = RectI{10, 10, 10, 10};
         },
         true},
        {"one pixel wide",
         [](ClientWindowFacts& w) {
             // Without extents the frame is just the client, 1 pixel wide, and that is too narrow;
             // the 2x2 case below shows that two pixels in each direction are enough.
             w.client = RectI{10, 10, 11, 100};
             w.extents = {};
         },
         false},
        {"two pixels each way",
         [](ClientWindowFacts& w) {
             w.client = RectI{10, 10, 12, 12};
             w.extents = {};
         },
         true},
        {"one pixel high",
         [](ClientWindowFacts& w) {
             w.client = RectI{10, 10, 100, 11};
             w.extents = {};
         },
         false},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh ordinary window, so no change carries over into the next
        // case.
        ClientWindowFacts w = plain(1, RectI{100, 100, 400, 300});
        c.change(w);
        EXPECT_EQ(counts_for_snow(w), c.counts) << c.name;
    }
}

TEST(WindowRules, SnapshotTopmostFirstWithTheBottomOrdinaryAnchor) {
    std::vector<ClientWindowFacts> stacking;  // bottom first
    ClientWindowFacts desktop = plain(10, RectI{0, 0, 1920, 1080});
    desktop.desktop = true;
    stacking.push_back(desktop);
    ClientWindowFacts minimised = plain(11, RectI{50, 50, 300, 300});
    minimised.iconic = true;
    stacking.push_back(minimised);
    stacking.push_back(plain(12, RectI{100, 100, 400, 300}));
    stacking.push_back(plain(13, RectI{200, 150, 700, 500}));
    ClientWindowFacts above = plain(14, RectI{600, 600, 900, 800});
    above.above = true;
    stacking.push_back(above);
    ClientWindowFacts dock = plain(15, RectI{0, 1040, 1920, 1080});
    dock.dock = true;
    stacking.push_back(dock);

    // The desktop, minimised and dock windows drop out, and the rest come back reversed; window 14
    // becomes 598,576,903,804 by the same extents. The anchor is 12, the lowest counted window
    // that is not kept above.
    const WindowSnapshot s = snapshot_from_stacking(stacking);
    ASSERT_EQ(s.windows.size(), 3u);
    EXPECT_EQ(s.windows[0], (WindowRect{14, 598, 576, 903, 804}));
    EXPECT_EQ(s.windows[1], (WindowRect{13, 198, 126, 703, 504}));
    EXPECT_EQ(s.windows[2], (WindowRect{12, 98, 76, 403, 304}));
    EXPECT_EQ(s.anchor, 12);

    // Only windows kept above: no anchor.
    const WindowSnapshot only_above = snapshot_from_stacking(std::span(&above, 1));
    EXPECT_EQ(only_above.windows.size(), 1u);
    EXPECT_EQ(only_above.anchor, 0);
    // An empty stacking list gives an empty snapshot.
    EXPECT_TRUE(snapshot_from_stacking({}).windows.empty());
}

}  // namespace
}  // namespace nivora
