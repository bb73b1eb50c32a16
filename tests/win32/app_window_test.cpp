#include <gtest/gtest.h>

#include <windows.h>
#include <wtsapi32.h>

#include "app/signal_flags.h"
#include "win32/app_window.h"
#include "win32/autostart_registry.h"
#include "win32/environment.h"
#include "win32/wide.h"

namespace nivora {
namespace {

HWND app_window() {
    static HWND window = [] {
        auto created = create_app_window();
        EXPECT_TRUE(created.has_value());
        return created.value_or(nullptr);
    }();
    return window;
}

TEST(AppWindow, IsAHiddenToolWindowFoundByClass) {
    HWND window = app_window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(FindWindowW(L"NivoraApp", nullptr), window);
    wchar_t title[32];
    GetWindowTextW(window, title, 32);
    EXPECT_STREQ(title, L"Nivora");
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(GetWindowLongW(window, GWL_STYLE) & WS_POPUP, static_cast<LONG>(WS_POPUP));
    EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    EXPECT_EQ(GetParent(window), nullptr);
}

TEST(AppWindow, NotificationsBecomeSignalFlags) {
    HWND window = app_window();
    SignalFlags& flags = signal_flags();
    take_flag(flags.menu_requested);
    take_flag(flags.display_changed);

    SendMessageW(window, WM_APP + 2, 0, 0);
    EXPECT_TRUE(take_flag(flags.menu_requested));

    // Tray callback: only button-up clicks open the menu.
    SendMessageW(window, WM_APP + 1, 0, WM_MOUSEMOVE);
    EXPECT_FALSE(take_flag(flags.menu_requested));
    SendMessageW(window, WM_APP + 1, 0, WM_RBUTTONUP);
    EXPECT_TRUE(take_flag(flags.menu_requested));
    SendMessageW(window, WM_APP + 1, 0, WM_LBUTTONUP);
    EXPECT_TRUE(take_flag(flags.menu_requested));

    SendMessageW(window, WM_DISPLAYCHANGE, 32, MAKELPARAM(1920, 1080));
    EXPECT_TRUE(take_flag(flags.display_changed));

    SendMessageW(window, WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 0);
    EXPECT_TRUE(level(flags.locked));
    SendMessageW(window, WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, 0);
    EXPECT_FALSE(level(flags.locked));

    SendMessageW(window, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
    EXPECT_TRUE(level(flags.suspended));
    SendMessageW(window, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
    EXPECT_FALSE(level(flags.suspended));
    SendMessageW(window, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
    SendMessageW(window, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);
    EXPECT_FALSE(level(flags.suspended));
}

TEST(Environment, SetButEmptyIsNotUnset) {
    SetEnvironmentVariableW(L"NIVORA_TEST_EMPTY", L"");
    SetEnvironmentVariableW(L"NIVORA_TEST_VALUE", L"Снег");
    SetEnvironmentVariableW(L"NIVORA_TEST_UNSET", nullptr);
    EXPECT_EQ(read_env(L"NIVORA_TEST_EMPTY"), std::optional<std::string>(""));
    EXPECT_EQ(read_env(L"NIVORA_TEST_VALUE"), std::optional<std::string>("Снег"));
    EXPECT_EQ(read_env(L"NIVORA_TEST_UNSET"), std::nullopt);
    const std::string long_value(3000, 'x');
    SetEnvironmentVariableW(L"NIVORA_TEST_LONG", widen(long_value).c_str());
    EXPECT_EQ(read_env(L"NIVORA_TEST_LONG"), long_value);
}

std::optional<std::wstring> run_value(const wchar_t* name) {
    wchar_t data[1024];
    DWORD size = sizeof data;
    DWORD type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                     name, RRF_RT_ANY, &type, data, &size) != ERROR_SUCCESS)
        return std::nullopt;
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    return std::wstring(data);
}

TEST(Autostart, RunValueHoldsTheQuotedPathAndSwitchingOffRemovesBoth) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                              0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const wchar_t legacy[] = L"\"C:\\old\\snowquill.exe\"";
    RegSetValueExW(key, L"Snowquill", 0, REG_SZ, reinterpret_cast<const BYTE*>(legacy),
                   sizeof legacy);
    RegCloseKey(key);

    write_autostart(true);
    const auto exe = executable_path();
    ASSERT_TRUE(exe);
    EXPECT_EQ(run_value(L"Nivora"), L"\"" + exe->wstring() + L"\"");
    EXPECT_EQ(run_value(L"Snowquill"), std::nullopt);

    write_autostart(false);
    EXPECT_EQ(run_value(L"Nivora"), std::nullopt);
}

}  // namespace
}  // namespace nivora
