/*
 * Checks the pure rules that turn facts about the active window into a foreground record and a
 * notification state. The facts are hand-built, so no display is needed. plain() and fullscreen()
 * give base facts, and each case toggles one flag. foreground_from must drop windows that are
 * absent, minimised, hidden, the desktop or a panel, and must add frame extents to the client
 * rectangle. notification_state_from reports busy only for a full-screen window over the primary
 * monitor.
 */
#include "linux/active_window.h"

#include <gtest/gtest.h>

#include <optional>

namespace nivora {
namespace {

// A decorated 800x600 window at (100, 100) on a 1920x1080 primary monitor.
ActiveWindowFacts plain() {
    ActiveWindowFacts a;
    a.present = true;
    // The rectangle holds corners, not a size: 100..900 by 100..700 is 800x600.
    a.client = RectI{100, 100, 900, 700};
    a.extents = FrameExtents{2, 3, 24, 4};
    return a;
}

// Openbox's full-screen window: no decorations, exactly the monitor.
ActiveWindowFacts fullscreen(RectI monitor) {
    ActiveWindowFacts a;
    a.present = true;
    a.client = monitor;
    a.fullscreen = true;
    return a;
}

const RectD kPrimary{0, 0, 1920, 1080};

TEST(ActiveWindow, ForegroundRecord) {
    using K = Foreground::Kind;
    struct Case {
        const char* name;
        ActiveWindowFacts facts;
        K kind;
        RectD rect;  // for Normal
    };
    ActiveWindowFacts none;
    ActiveWindowFacts iconic = plain();
    iconic.iconic = true;
    ActiveWindowFacts hidden = plain();
    hidden.hidden = true;
    // Built from a full-screen window and then cleared, so only the desktop flag can make it None.
    ActiveWindowFacts desktop = fullscreen(RectI{0, 0, 1920, 1080});
    desktop.fullscreen = false;
    desktop.desktop = true;
    ActiveWindowFacts dock = plain();
    dock.dock = true;
    ActiveWindowFacts maximized = plain();
    maximized.maximized_vert = maximized.maximized_horz = true;
    ActiveWindowFacts tall = plain();
    tall.maximized_vert = true;
    ActiveWindowFacts wide = plain();
    wide.maximized_horz = true;
    // Some window managers keep the maximised state under full screen: full screen wins.
    ActiveWindowFacts maximized_fullscreen = fullscreen(RectI{0, 0, 1920, 1080});
    maximized_fullscreen.maximized_vert = maximized_fullscreen.maximized_horz = true;
    // The client starts 20 rows down with a 20-row top extent, so the frame is exactly the
    // monitor. The expected kPrimary thus shows extents applied under full screen too.
    ActiveWindowFacts decorated_fullscreen = fullscreen(RectI{0, 20, 1920, 1080});
    decorated_fullscreen.extents = FrameExtents{0, 0, 20, 0};

    const Case cases[] = {
        {"no active window", none, K::None, {}},
        {"minimised", iconic, K::None, {}},
        {"hidden", hidden, K::None, {}},
        {"the desktop", desktop, K::None, {}},
        {"a panel", dock, K::None, {}},
        {"ordinary, with its decorations", plain(), K::Normal, RectD{98, 76, 903, 704}},
        {"maximised both ways", maximized, K::Maximized, {}},
        {"maximised only vertically", tall, K::Normal, RectD{98, 76, 903, 704}},
        {"maximised only horizontally", wide, K::Normal, RectD{98, 76, 903, 704}},
        {"full screen", fullscreen(RectI{0, 0, 1920, 1080}), K::Normal, kPrimary},
        {"full screen and maximised", maximized_fullscreen, K::Normal, kPrimary},
        {"full screen, title bar kept", decorated_fullscreen, K::Normal, kPrimary},
    };
    for (const Case& c : cases) {
        const Foreground fg = foreground_from(c.facts);
        EXPECT_EQ(fg.kind, c.kind) << c.name;
        // Only Normal carries a rectangle, so the other kinds are checked by kind alone.
        if (c.kind == K::Normal) {
            EXPECT_EQ(fg.rect, c.rect) << c.name;
        }
    }
}

TEST(ActiveWindow, BusyOnlyForFullScreenOverThePrimaryMonitor) {
    // Starts where the primary monitor ends, so it touches it without covering any of it.
    const RectI second{1920, 0, 3200, 1024};
    ActiveWindowFacts primary_fs = fullscreen(RectI{0, 0, 1920, 1080});
    ActiveWindowFacts minimised_fs = primary_fs;
    minimised_fs.iconic = true;
    // Covering more than the primary monitor still counts as covering it.
    ActiveWindowFacts spanning = fullscreen(RectI{0, 0, 3200, 1080});
    // Its bottom edge at 1079 leaves the last row of the primary monitor uncovered, which is
    // enough to not be busy.
    ActiveWindowFacts short_by_a_row = fullscreen(RectI{0, 0, 1920, 1079});
    // A borderless window that covers the monitor without asking for full screen is the
    // foreground rule's business only.
    ActiveWindowFacts borderless = primary_fs;
    borderless.fullscreen = false;
    ActiveWindowFacts maximized = plain();
    maximized.maximized_vert = maximized.maximized_horz = true;
    struct Case {
        const char* name;
        ActiveWindowFacts facts;
        std::optional<RectD> primary;
        std::uint32_t state;
    };
    const Case cases[] = {
        {"full screen on the primary monitor", primary_fs, kPrimary, kNotificationBusy},
        {"full screen over both monitors", spanning, kPrimary, kNotificationBusy},
        {"full screen on the second monitor", fullscreen(second), kPrimary, 0},
        {"one row short of the primary monitor", short_by_a_row, kPrimary, 0},
        {"minimised full-screen window", minimised_fs, kPrimary, 0},
        {"borderless, not full screen", borderless, kPrimary, 0},
        {"maximised", maximized, kPrimary, 0},
        {"no primary monitor known", primary_fs, std::nullopt, 0},
        {"no active window", ActiveWindowFacts{}, kPrimary, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(notification_state_from(c.facts, c.primary), c.state) << c.name;
}

}  // namespace
}  // namespace nivora
