/*
 * Tests the Win32 menu panel window end to end. Each test opens a panel through Win32MenuHost with
 * the cursor at a fixed point, finds its window by class, and drives it with synchronous window
 * messages. It then reads the panel state behind the window. Clicks are sent as button-up messages
 * with client coordinates in DIPs, which only match the layout because the tests that click first
 * set the panel scale to 1. The checks cover the window's styles and size, which controls keep the
 * panel open or close it, upward growth when an update version arrives, the rounded clip region
 * and repeated painting.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "win32/menu_window_win32.h"

namespace nivora {
namespace {

// Runs every queued message without waiting, so work the panel leaves queued, such as the resize
// after a refresh, is done before the checks.
void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Returns null when no window of the panel class exists, as after a close.
HWND panel_window() {
    return FindWindowW(kMenuPanelClass, nullptr);
}

// MAKELPARAM packs x into the low word and y into the high word, the layout that mouse messages
// use.
LPARAM at(int x, int y) {
    return MAKELPARAM(x, y);
}

// Opens a panel without the keyboard flag and with over_windows_on off, so the switch starts off.
class MenuWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetCursorPos(900, 1000);
        MenuOpening opening;
        opening.view.over_windows_on = false;
        opening.autostart_available = true;
        window = host.open_menu(opening);
        ASSERT_NE(window, nullptr);
        pump();
        // Not asserted here; each test asserts hwnd itself before using it.
        hwnd = panel_window();
    }

    Win32MenuHost host;
    std::unique_ptr<MenuWindow> window;
    HWND hwnd = nullptr;
};

TEST_F(MenuWindowTest, OpensWithItsClassSizeAndPlace) {
    ASSERT_NE(hwnd, nullptr);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    const float scale = window->panel().scale;
    RECT r{};
    GetWindowRect(hwnd, &r);
    // The outer size is 320 × 588 DIPs, converted with the panel scale by to_pixels.
    EXPECT_EQ(r.right - r.left, to_pixels(320, scale));
    EXPECT_EQ(r.bottom - r.top, to_pixels(588, scale));
    // A tool window stays off the taskbar, and topmost keeps the panel above normal windows.
    EXPECT_EQ(GetWindowLongW(hwnd, GWL_EXSTYLE) & (WS_EX_TOOLWINDOW | WS_EX_TOPMOST),
              WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)) & WS_POPUP,
              static_cast<DWORD>(WS_POPUP));
    wchar_t title[16] = {};
    GetWindowTextW(hwnd, title, 16);
    EXPECT_STREQ(title, L"Nivora");
}

TEST_F(MenuWindowTest, ClicksSwitchesAndEscape) {
    ASSERT_NE(hwnd, nullptr);
    window->panel().scale = 1.0f;  // client coordinates below are DIPs at 100 %
    // "Over windows": a switch keeps the panel open.
    SendMessageW(hwnd, WM_LBUTTONUP, 0, at(160, 294 + 102 + 17));
    ASSERT_TRUE(window->panel().pending_command);
    EXPECT_EQ(window->panel().pending_command->command, PanelCommand::OverWindows);
    EXPECT_FALSE(window->panel().closed);
    EXPECT_TRUE(IsWindow(hwnd));
    // The right button does nothing.
    window->panel().pending_command.reset();
    SendMessageW(hwnd, WM_RBUTTONUP, 0, at(160, 294 + 102 + 17));
    EXPECT_FALSE(window->panel().pending_command);
    // The About page, then Escape back to the main page, then Escape closes.
    SendMessageW(hwnd, WM_LBUTTONUP, 0, at(60, 294 + 252 + 15));
    EXPECT_EQ(window->panel().page, MenuPage::About);
    SendMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(window->panel().page, MenuPage::Main);
    EXPECT_TRUE(IsWindow(hwnd));
    // Escape steps back one page first and only closes from the main page. The close destroys the
    // window inside the SendMessage call.
    SendMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(window->panel().closed);
    EXPECT_FALSE(IsWindow(hwnd));
    // Dropping a panel whose window is gone is harmless.
    window.reset();
}

TEST_F(MenuWindowTest, ClosingClickDestroysTheWindowButKeepsTheCommand) {
    ASSERT_NE(hwnd, nullptr);
    window->panel().scale = 1.0f;
    SendMessageW(hwnd, WM_LBUTTONUP, 0, at(160, 294 + 204 + 17));  // Quit
    EXPECT_TRUE(window->panel().closed);
    EXPECT_FALSE(IsWindow(hwnd));
    // pending_command is still set after the window has been destroyed.
    ASSERT_TRUE(window->panel().pending_command);
    EXPECT_EQ(window->panel().pending_command->command, PanelCommand::Quit);
}

TEST_F(MenuWindowTest, RefreshGrowsUpwardAndIsIgnoredOnceClosed) {
    ASSERT_NE(hwnd, nullptr);
    const float scale = window->panel().scale;
    RECT before{};
    GetWindowRect(hwnd, &before);
    // An update version makes the panel grow from 588 to 626 DIPs. The growth comes from moving
    // the top edge up, so the bottom stays where it was.
    window->refresh(window->panel().view, std::string("1.0.5"));
    pump();
    RECT after{};
    GetWindowRect(hwnd, &after);
    EXPECT_EQ(after.bottom, before.bottom);
    EXPECT_EQ(after.bottom - after.top, to_pixels(626, scale));
    EXPECT_EQ(window->panel().update_version, std::optional<std::string>("1.0.5"));

    // WM_CLOSE marks the panel closed.
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(window->panel().closed);
    PanelView v;
    v.snow_on = !window->panel().view.snow_on;
    window->refresh(v, std::nullopt);
    // A refresh after the close changes nothing: the view keeps its old snow_on.
    EXPECT_NE(window->panel().view.snow_on, v.snow_on);
}

// Where the system cannot round the corners, the panel is clipped to a rounded region;
// when an update found while it is open makes it grow, the region grows with it, so
// the footer is not cut off.
TEST_F(MenuWindowTest, ARoundedRegionFollowsTheGrowingPanel) {
    ASSERT_NE(hwnd, nullptr);
    const float scale = window->panel().scale;
    const int width = to_pixels(320, scale);
    // The corner radius is 16 DIPs scaled and truncated to whole pixels, for example 24 at scale
    // 1.5.
    const int r = static_cast<int>(16.0f * scale);
    // Compares the window's region with a freshly made round rect by bounding box only. It also
    // checks that a point three pixels above the bottom is inside, then frees both regions.
    const auto region_is = [&](int height) {
        HRGN now = CreateRectRgn(0, 0, 0, 0);
        HRGN expected = CreateRoundRectRgn(0, 0, width + 1, height + 1, r, r);
        // GetWindowRgn returns ERROR when the window has no region, and that counts as a failure.
        const bool set = GetWindowRgn(hwnd, now) != ERROR;
        RECT box{}, wanted{};
        GetRgnBox(now, &box);
        GetRgnBox(expected, &wanted);
        const bool same = set && EqualRect(&box, &wanted);
        // The middle of the footer's lowest row of pixels is inside.
        const bool footer = set && PtInRegion(now, width / 2, height - 3);
        DeleteObject(now);
        DeleteObject(expected);
        EXPECT_TRUE(set);
        EXPECT_EQ(box.bottom, wanted.bottom);
        EXPECT_EQ(box.right, wanted.right);
        EXPECT_TRUE(footer) << height;
        return set && same && footer;
    };
    // The region is applied directly, so the test runs whether or not the system rounds corners
    // itself.
    clip_panel_to_rounded_region(hwnd, scale);
    EXPECT_TRUE(region_is(to_pixels(588, scale)));
    window->refresh(window->panel().view, std::string("1.0.5"));
    pump();
    EXPECT_TRUE(region_is(to_pixels(626, scale)));
    // Refreshing without a version shrinks the panel back to 588 DIPs, and the region follows.
    window->refresh(window->panel().view, std::nullopt);
    pump();
    EXPECT_TRUE(region_is(to_pixels(588, scale)));
}

TEST_F(MenuWindowTest, PaintsWithoutLosingThePanel) {
    ASSERT_NE(hwnd, nullptr);
    // Repeated paints, a hover and a resize all keep the window usable.
    for (int i = 0; i < 3; ++i) {
        InvalidateRect(hwnd, nullptr, FALSE);
        UpdateWindow(hwnd);
    }
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, at(40, 60));
    // At the opening scale this point lies on control 0, so hover becomes 0.
    EXPECT_EQ(window->panel().hover, std::optional<std::uint32_t>(0));
    UpdateWindow(hwnd);
    SendMessageW(hwnd, WM_MOUSELEAVE, 0, 0);
    // WM_MOUSELEAVE clears hover.
    EXPECT_FALSE(window->panel().hover);
    window->refresh(window->panel().view, std::string("2.0.0"));
    UpdateWindow(hwnd);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_FALSE(window->panel().closed);
}

}  // namespace
}  // namespace nivora
