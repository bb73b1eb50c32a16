/*
 * Tests Win32 display enumeration and the snow overlay window. It covers the monitor list from the
 * system, how a work area is turned into a whole-pixel window placement, the overlay's styles and
 * message replies, its layered presentation path, drawing through its canvas with read-back of
 * what was presented, and z-order control. Most overlay tests build a MonitorInfo by hand with
 * small_display, so the overlay's size is known in advance. Expectations such as a single 1920 ×
 * 1080 monitor, scale 1 and the layered path are tied to the test display and assume Wine.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <limits>

#include "app/monitors.h"
#include "app/signal_flags.h"
#include "render/canvas.h"
#include "win32/displays_win32.h"
#include "win32/overlay_window_win32.h"

namespace nivora {
namespace {

// Dispatches every queued message without translating keys, which is enough to run the alpha
// change that set_alpha leaves for later.
void pump_messages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// handle() is an opaque value that holds the HWND on Win32.
HWND hwnd_of(const OverlayWindow& w) {
    return reinterpret_cast<HWND>(w.handle());
}

// A 1920 × 1080 monitor with the given work area; the other fields keep their defaults.
MonitorInfo small_display(RectD work) {
    MonitorInfo m;
    m.monitor = RectD{0, 0, 1920, 1080};
    m.work = work;
    return m;
}

TEST(Win32Displays, EnumerateMonitorsReportsTheScreen) {
    const auto monitors = enumerate_monitors_win32();
    // Exactly one monitor is expected on the test display.
    ASSERT_EQ(monitors.size(), 1u);
    const MonitorInfo& m = monitors[0];
    // The primary screen as the window system sizes it (1920 × 1080 on the test display).
    EXPECT_EQ(m.monitor, (RectD{0, 0, static_cast<double>(GetSystemMetrics(SM_CXSCREEN)),
                                static_cast<double>(GetSystemMetrics(SM_CYSCREEN))}));
    EXPECT_TRUE(contains(m.monitor, m.work));
    EXPECT_GT(m.work.width(), 0.0);
    EXPECT_NE(m.handle, 0);
    // Scale 1 means the test display runs at 100 %.
    EXPECT_EQ(m.scale, 1.0);
    EXPECT_GE(m.refresh_hz, 2);
    // Two enumerations of an unchanged desktop describe the same layout.
    EXPECT_TRUE(same_layout(monitors, enumerate_monitors_win32()));
}

// x and y are the left and top edges truncated toward zero. Width and height are right minus left
// and bottom minus top, truncated. For example, {-1.7, 10.9, 100.2, 20.5} gives -1, 10,
// trunc(101.9) = 101 and trunc(9.6) = 9. Values beyond the int range saturate to its limits, and
// NaN becomes 0.
TEST(Win32Displays, OverlayPlacementTruncatesAndSaturates) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr int max = std::numeric_limits<int>::max();
    constexpr int min = std::numeric_limits<int>::min();
    struct Case {
        RectD work;
        WindowPlacement expected;
    } cases[] = {
        {{0, 0, 1920, 1040}, {0, 0, 1920, 1040}}, {{-1.7, 10.9, 100.2, 20.5}, {-1, 10, 101, 9}},
        {{nan, nan, 5, 5}, {0, 0, 0, 0}},         {{-1e12, 0, 1e12, 3e12}, {min, 0, max, max}},
        {{100, 100, 100, 100}, {100, 100, 0, 0}},
    };
    for (const Case& c : cases) {
        const WindowPlacement p = overlay_placement(c.work);
        EXPECT_EQ(p.x, c.expected.x);
        EXPECT_EQ(p.y, c.expected.y);
        EXPECT_EQ(p.width, c.expected.width);
        EXPECT_EQ(p.height, c.expected.height);
    }
}

TEST(Win32Overlay, WindowIsAHiddenClickThroughPopupWithTheOverlayStyles) {
    const MonitorInfo display = enumerate_monitors_win32().at(0);
    for (bool topmost : {false, true}) {
        SCOPED_TRACE(topmost);
        auto overlay = create_overlay_window_win32(display, topmost, true);
        ASSERT_TRUE(overlay.has_value()) << overlay.error().describe();
        HWND w = hwnd_of(**overlay);
        const auto ex = static_cast<DWORD>(GetWindowLongW(w, GWL_EXSTYLE));
        // The extended style must equal this exact value, plus WS_EX_TOPMOST when topmost is
        // requested, so any extra or missing extended bit fails.
        EXPECT_EQ(ex, 0x082800A0u | (topmost ? WS_EX_TOPMOST : 0u));
        // Apart from WS_CLIPSIBLINGS, which this check ignores, the style is exactly WS_POPUP.
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE)) & ~WS_CLIPSIBLINGS,
                  static_cast<DWORD>(WS_POPUP));
        wchar_t text[32];
        GetClassNameW(w, text, 32);
        EXPECT_STREQ(text, L"NivoraSnow");
        GetWindowTextW(w, text, 32);
        EXPECT_STREQ(text, L"snow");
        RECT r;
        GetWindowRect(w, &r);
        // The left and bottom edges match the work area after conversion to LONG.
        EXPECT_EQ(r.left, static_cast<LONG>(display.work.left));
        EXPECT_EQ(r.bottom, static_cast<LONG>(display.work.bottom));

        // The overlay is created hidden; only show() makes it visible.
        EXPECT_FALSE(IsWindowVisible(w));
        (*overlay)->show();
        EXPECT_TRUE(IsWindowVisible(w));
        EXPECT_NE(GetForegroundWindow(), w);  // shown without activation
        (*overlay)->hide();
        EXPECT_FALSE(IsWindowVisible(w));
    }
}

TEST(Win32Overlay, ProcedureLetsTheMouseThroughAndReportsDpiChanges) {
    auto overlay = create_overlay_window_win32(small_display({10, 10, 210, 110}), false, false);
    ASSERT_TRUE(overlay.has_value());
    HWND w = hwnd_of(**overlay);
    // HTTRANSPARENT passes mouse input on to the window beneath, and MA_NOACTIVATE keeps a click
    // from activating the overlay.
    EXPECT_EQ(SendMessageW(w, WM_NCHITTEST, 0, MAKELPARAM(50, 50)), HTTRANSPARENT);
    EXPECT_EQ(SendMessageW(w, WM_MOUSEACTIVATE, 0, 0), MA_NOACTIVATE);
    // The flag is taken first to clear it, so the later take sees only the change caused by
    // WM_DPICHANGED.
    take_flag(signal_flags().display_changed);
    RECT suggested{0, 0, 100, 100};
    EXPECT_EQ(
        SendMessageW(w, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested)),
        0);
    // A DPI change is reported through the shared display_changed flag.
    EXPECT_TRUE(take_flag(signal_flags().display_changed));
}

TEST(Win32Overlay, WineTakesTheLayeredWindowPath) {
    auto overlay = create_overlay_window_win32(small_display({0, 0, 64, 64}), false, false);
    ASSERT_TRUE(overlay.has_value());
    // Wine implements neither composition swap chains nor DirectComposition.
    EXPECT_EQ(overlay_path(), OverlayPath::Layered);
}

TEST(Win32Overlay, DrawsThroughItsCanvasAndPresents) {
    auto overlay = create_overlay_window_win32(small_display({300, 200, 460, 300}), true, false);
    ASSERT_TRUE(overlay.has_value());
    OverlayWindow& o = **overlay;
    o.show();
    Canvas& canvas = o.canvas();
    ASSERT_NE(canvas.target(), nullptr);
    // The target has the work area's size: 460 − 300 by 300 − 200, that is 160 × 100.
    EXPECT_EQ(canvas.target()->size().width, 160u);
    EXPECT_EQ(canvas.target()->size().height, 100u);

    canvas.begin_draw();
    canvas.clear(Color{0, 0, 0, 0});
    // Aliased drawing puts rectangle edges on whole pixels, so the sampled interior pixels are
    // exact.
    canvas.set_antialias_mode(AntialiasMode::Aliased);
    canvas.fill_rectangle(RectF{10, 20, 50, 60}, Brush::solid(Color{1, 0, 0, 1}));
    canvas.fill_rectangle(RectF{100, 20, 140, 60}, Brush::solid(Color{1, 1, 1, 1}, 0.5f));
    ASSERT_TRUE(canvas.end_draw().has_value());
    auto presented = o.present();
    ASSERT_TRUE(presented.has_value()) << presented.error().describe();

    // What the window shows is the premultiplied picture of the canvas.
    const auto pixels = layered_overlay_pixels(o);
    ASSERT_TRUE(pixels.has_value());
    auto px = [&](int x, int y) {
        const std::uint8_t* p = pixels->bytes.data() + y * pixels->pitch + x * 4;
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    // Opaque red reads as B 0, G 0, R 255 and A 255.
    EXPECT_EQ(px(30, 40), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(px(5, 5), (std::array<int, 4>{0, 0, 0, 0}));
    const auto half = px(120, 40);
    // White at opacity 0.5, premultiplied, is 255 × 0.5 in every channel, which rounds to 127 or
    // 128.
    for (int c : half) EXPECT_NEAR(c, 128, 1);

    // A fade step costs no redraw: the new opacity reaches the window when messages
    // are next pumped, or with the next present if that comes first.
    EXPECT_EQ(layered_overlay_alpha(o), 255);
    o.set_alpha(128);
    // Right after set_alpha the window still shows the old alpha.
    EXPECT_EQ(layered_overlay_alpha(o), 255);
    pump_messages();
    EXPECT_EQ(layered_overlay_alpha(o), 128);
    o.set_alpha(64);
    // present applies the pending alpha itself, without waiting for the pump.
    EXPECT_TRUE(o.present().has_value());
    EXPECT_EQ(layered_overlay_alpha(o), 64);
    pump_messages();
    EXPECT_EQ(layered_overlay_alpha(o), 64);
    EXPECT_TRUE(IsWindowVisible(hwnd_of(o)));
}

TEST(Win32Overlay, ZeroSizedWorkAreaStillMakesAUsableOverlay) {
    auto overlay = create_overlay_window_win32(small_display({50, 50, 50, 50}), false, false);
    ASSERT_TRUE(overlay.has_value());
    Canvas& canvas = (*overlay)->canvas();
    // A zero-sized work area still yields a target 1 pixel wide, so drawing and presenting work.
    EXPECT_EQ(canvas.target()->size().width, 1u);
    canvas.begin_draw();
    canvas.clear(Color{1, 1, 1, 1});
    ASSERT_TRUE(canvas.end_draw().has_value());
    EXPECT_TRUE((*overlay)->present().has_value());
}

TEST(Win32Overlay, ZOrderFollowsTopmostAndPlaceBelow) {
    auto a = create_overlay_window_win32(small_display({0, 0, 100, 100}), false, false);
    auto b = create_overlay_window_win32(small_display({0, 0, 100, 100}), false, false);
    ASSERT_TRUE(a && b);
    (*a)->show();
    (*b)->show();
    (*a)->place_below((*b)->handle());
    // place_below puts a directly under b, so the window just above a is b.
    EXPECT_EQ((*a)->window_above(), (*b)->handle());
    (*a)->set_topmost(true);
    EXPECT_TRUE(GetWindowLongW(hwnd_of(**a), GWL_EXSTYLE) & WS_EX_TOPMOST);
    (*a)->set_topmost(false);
    EXPECT_FALSE(GetWindowLongW(hwnd_of(**a), GWL_EXSTYLE) & WS_EX_TOPMOST);
    // Destroying the overlay destroys its window.
    HWND w = hwnd_of(**a);
    // Resetting the owning pointer held in a destroys the overlay, and its window with it.
    a->reset();
    EXPECT_FALSE(IsWindow(w));
}

}  // namespace
}  // namespace nivora
