/*
 * Tests the hidden application window and its Win32 helpers against the real system. One window is
 * created on first use and shared by every test that needs it. Messages sent to it must set or
 * clear the matching signal flags. Power-setting notices are built by hand in the layout the
 * system uses. Environment values and the autostart registry entry are read back through the Win32
 * API after the code under test writes them.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <wtsapi32.h>

#include <cstring>

#include "app/signal_flags.h"
#include "win32/app_window.h"
#include "win32/autostart_registry.h"
#include "win32/environment.h"
#include "win32/wide.h"

namespace nivora {
namespace {

HWND app_window() {
    // The static initializer runs only on the first call, so every test gets the same handle. A
    // failed create is recorded as a test failure and leaves the handle null.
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
    // The flags are shared across tests, so taking these first clears anything set earlier; the
    // checks below then see only what these messages set.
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

    // This flag is cleared first so that the DPI check below can tell that only display_changed
    // was raised.
    take_flag(flags.display_settings_changed);
    SendMessageW(window, WM_DISPLAYCHANGE, 32, MAKELPARAM(1920, 1080));
    EXPECT_TRUE(take_flag(flags.display_changed));
    EXPECT_TRUE(take_flag(flags.display_settings_changed));
    // A DPI change rebuilds the overlays but is no change of the displays themselves.
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(144, 144), 0);
    EXPECT_TRUE(take_flag(flags.display_changed));
    EXPECT_FALSE(take_flag(flags.display_settings_changed));

    // locked and suspended are level flags read with level, which does not consume them. Each
    // message sets or clears the flag, and either kind of resume clears suspended.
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

// A power-setting notification as the system sends it: the setting's GUID, the length
// of its data and the data.
struct DisplayStateNotice {
    // POWERBROADCAST_SETTING declares Data as a single byte, so rest gives room for the four-byte
    // DWORD that display_state copies into it.
    POWERBROADCAST_SETTING head;
    BYTE rest[3];
};

DisplayStateNotice display_state(DWORD state, const GUID& setting = kConsoleDisplayState) {
    DisplayStateNotice n{};
    n.head.PowerSetting = setting;
    // DataLength is what displays_off_from checks. Cutting it to 1 below makes the notice too
    // short and yields nullopt.
    n.head.DataLength = sizeof(DWORD);
    std::memcpy(n.head.Data, &state, sizeof state);
    return n;
}

TEST(AppWindow, TheDisplaysPowerStateBecomesALevelFlag) {
    struct Case {
        DWORD state;
        bool off;
    } cases[] = {{0, true}, {1, false}, {2, false}};  // off, on, dimmed
    for (const Case& c : cases)
        EXPECT_EQ(displays_off_from(display_state(c.state).head), c.off) << c.state;
    const GUID other{0x02731015, 0x4510, 0x4526, {0x99, 0xe6, 0xe5, 0xa1, 0x7e, 0xbd, 0x1a, 0xea}};
    // A notice for a different setting's GUID gives nullopt instead of a state, so the caller
    // leaves the flag alone.
    EXPECT_EQ(displays_off_from(display_state(0, other).head), std::nullopt);
    DisplayStateNotice short_one = display_state(0);
    short_one.head.DataLength = 1;
    EXPECT_EQ(displays_off_from(short_one.head), std::nullopt);

    HWND window = app_window();
    SignalFlags& flags = signal_flags();
    DisplayStateNotice off = display_state(0), on = display_state(1),
                       other_off = display_state(0, other);
    // The notice lives on the stack. SendMessageW returns only after the window procedure has
    // handled it, so the pointer stays valid for the whole call.
    SendMessageW(window, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(&off));
    EXPECT_TRUE(level(flags.displays_off));
    SendMessageW(window, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE,
                 reinterpret_cast<LPARAM>(&other_off));
    EXPECT_TRUE(level(flags.displays_off)) << "another setting changes nothing";
    SendMessageW(window, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(&on));
    EXPECT_FALSE(level(flags.displays_off));
}

TEST(Environment, SetButEmptyIsNotUnset) {
    SetEnvironmentVariableW(L"NIVORA_TEST_EMPTY", L"");
    SetEnvironmentVariableW(L"NIVORA_TEST_VALUE", L"Снег");
    SetEnvironmentVariableW(L"NIVORA_TEST_UNSET", nullptr);
    // A variable set to an empty string must read back as an empty value, not as unset. The
    // 3000-character value checks that long values come back whole.
    EXPECT_EQ(read_env(L"NIVORA_TEST_EMPTY"), std::optional<std::string>(""));
    EXPECT_EQ(read_env(L"NIVORA_TEST_VALUE"), std::optional<std::string>("Снег"));
    EXPECT_EQ(read_env(L"NIVORA_TEST_UNSET"), std::nullopt);
    const std::string long_value(3000, 'x');
    SetEnvironmentVariableW(L"NIVORA_TEST_LONG", widen(long_value).c_str());
    EXPECT_EQ(read_env(L"NIVORA_TEST_LONG"), long_value);
}

std::optional<std::wstring> run_value(const wchar_t* name) {
    wchar_t data[1024];
    // RegGetValueW takes the buffer size in bytes, hence sizeof rather than a count of wchar_t. A
    // missing value or one too big for the buffer fails the call and gives nullopt.
    DWORD size = sizeof data;
    DWORD type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", name,
                     RRF_RT_ANY, &type, data, &size) != ERROR_SUCCESS)
        return std::nullopt;
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    return std::wstring(data);
}

TEST(Autostart, RunValueHoldsTheQuotedPathAndSwitchingOffRemovesBoth) {
    HKEY key;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                        nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    // A value under the old name is planted first so the test can check that switching autostart
    // on removes it. sizeof legacy includes the terminating null, as REG_SZ data should.
    const wchar_t legacy[] = L"\"C:\\old\\snowquill.exe\"";
    RegSetValueExW(key, L"Snowquill", 0, REG_SZ, reinterpret_cast<const BYTE*>(legacy),
                   sizeof legacy);
    RegCloseKey(key);

    write_autostart(true);
    const auto exe = executable_path();
    ASSERT_TRUE(exe);
    // The stored command is the executable path wrapped in double quotes.
    EXPECT_EQ(run_value(L"Nivora"), L"\"" + exe->wstring() + L"\"");
    EXPECT_EQ(run_value(L"Snowquill"), std::nullopt);

    write_autostart(false);
    EXPECT_EQ(run_value(L"Nivora"), std::nullopt);
}

}  // namespace
}  // namespace nivora
