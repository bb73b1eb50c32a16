// The wallpaper's window for one display, made in a small shell of the test's own (a
// "Progman" window with a "WorkerW" child). Where composition is missing (Wine), the
// picture goes to a layered popup that lets clicks through and is shown only with its
// first picture, so that a fading scene lets the shell's wallpaper show through it.
#include <gtest/gtest.h>

#include <windows.h>

#include "render/canvas.h"
#include "win32/wallpaper_win32.h"

namespace nivora {
namespace {

struct TestShell {
    TestShell() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"Progman";
        RegisterClassW(&wc);
        wc.lpszClassName = L"WorkerW";
        RegisterClassW(&wc);
        progman =
            CreateWindowExW(WS_EX_TOOLWINDOW, L"Progman", L"Program Manager", WS_POPUP | WS_VISIBLE,
                            0, 0, 200, 150, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        worker = CreateWindowExW(0, L"WorkerW", L"", WS_CHILD | WS_VISIBLE, 0, 0, 200, 150, progman,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~TestShell() {
        if (progman) DestroyWindow(progman);
        UnregisterClassW(L"WorkerW", GetModuleHandleW(nullptr));
        UnregisterClassW(L"Progman", GetModuleHandleW(nullptr));
    }
    HWND progman = nullptr, worker = nullptr;
};

struct Found {
    HWND shell;
    HWND window = nullptr;
};

BOOL CALLBACK find_wallpaper_window(HWND top, LPARAM out) {
    auto* found = reinterpret_cast<Found*>(out);
    wchar_t name[64] = {};
    GetClassNameW(top, name, 64);
    if (lstrcmpW(name, kWallpaperClass) == 0 && GetWindow(top, GW_OWNER) == found->shell)
        found->window = top;
    return TRUE;
}

TEST(WallpaperSurfaceWin32, TheSubstituteIsLayeredClickThroughAndShownWithItsFirstPicture) {
    if (FindWindowW(L"Progman", nullptr)) GTEST_SKIP() << "a shell is running";
    TestShell shell;
    ASSERT_NE(shell.worker, nullptr);
    Win32WallpaperPlatform platform;
    std::unique_ptr<WallpaperHost> host = platform.make_host();
    ASSERT_TRUE(host->find_desktop_layer());

    MonitorInfo monitor;
    monitor.monitor = RectD{20, 10, 84, 58};
    auto surface = host->create_surface(monitor);
    ASSERT_TRUE(surface.has_value()) << surface.error().describe();
    EXPECT_EQ((*surface)->width(), 64u);
    EXPECT_EQ((*surface)->height(), 48u);

    if (HWND child = FindWindowExW(shell.worker, nullptr, kWallpaperClass, nullptr)) {
        // Composition works: the window sits inside the layer.
        EXPECT_TRUE(GetWindowLongW(child, GWL_STYLE) & WS_CHILD);
        GTEST_SKIP() << "composition is implemented here";
    }
    Found found{shell.progman};
    EnumWindows(find_wallpaper_window, reinterpret_cast<LPARAM>(&found));
    ASSERT_NE(found.window, nullptr) << "no popup owned by the shell";
    const LONG ex = GetWindowLongW(found.window, GWL_EXSTYLE);
    EXPECT_EQ(ex & (WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_NOACTIVATE),
              WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_NOACTIVATE);
    EXPECT_FALSE(IsWindowVisible(found.window)) << "shown before it has a picture";
    RECT r{};
    GetWindowRect(found.window, &r);
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.top, 10);
    EXPECT_EQ(r.right - r.left, 64);
    EXPECT_EQ(r.bottom - r.top, 48);

    // A half-faded frame.
    Canvas& canvas = (*surface)->canvas();
    canvas.begin_draw();
    canvas.clear(Color{0.4f, 0.2f, 0.1f, 0.5f});
    ASSERT_TRUE(canvas.end_draw().has_value());
    const auto shown = (*surface)->present();
    ASSERT_TRUE(shown.has_value()) << shown.error().describe();
    EXPECT_TRUE(IsWindowVisible(found.window));

    (*surface)->destroy_window();
    EXPECT_FALSE(IsWindow(found.window));
    EXPECT_FALSE((*surface)->present().has_value());
}

TEST(WallpaperSurfaceWin32, NoticesTheShellGoingAndANewOneAnnouncingItself) {
    if (FindWindowW(L"Progman", nullptr)) GTEST_SKIP() << "a shell is running";
    auto shell = std::make_unique<TestShell>();
    ASSERT_NE(shell->worker, nullptr);
    Win32WallpaperPlatform platform;
    std::unique_ptr<WallpaperHost> host = platform.make_host();
    ASSERT_TRUE(host->find_desktop_layer());
    MonitorInfo monitor;
    monitor.monitor = RectD{0, 0, 32, 24};
    auto surface = host->create_surface(monitor);
    ASSERT_TRUE(surface.has_value()) << surface.error().describe();
    EXPECT_TRUE((*surface)->attached());
    EXPECT_FALSE((*surface)->device_lost());

    // "TaskbarCreated", broadcast by a new shell, is noticed once.
    host->pump_messages();
    EXPECT_FALSE(host->shell_restarted());
    PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    host->pump_messages();
    EXPECT_TRUE(host->shell_restarted());
    EXPECT_FALSE(host->shell_restarted());

    // The shell goes, and with it the layer the window belonged to.
    shell.reset();
    EXPECT_FALSE((*surface)->attached());
    (*surface)->destroy_window();
    EXPECT_FALSE((*surface)->attached());
}

}  // namespace
}  // namespace nivora
