/*
 * Runs the Win32 adapters against a live desktop, often Wine: clock tick conversion and readings,
 * the compositor's rate and flush, the message pump, foreground classification, shell, power and
 * input readings, tray text and icon handling, and tray recovery through Win32Ports. Several tests
 * share the hidden popup from counting_window, whose procedure counts WM_APP + 7 in g_seen, so the
 * pump test zeroes g_seen after draining older messages. The tray tests clear the signal flags
 * with take_flag before acting, then reset the window hooks before their Win32Ports goes out of
 * scope.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <dwmapi.h>

#include <cstdint>
#include <string>

#include "app/signal_flags.h"
#include "maintenance/main_stage.h"
#include "win32/app_window.h"
#include "win32/ports_win32.h"
#include "win32/system_win32.h"
#include "win32/tray_win32.h"

namespace nivora {
namespace {

// Worked cases: 15 ticks at 10 MHz are 15 × 100 ns = 1'500 ns. 3'000'000'001 ticks at 3 GHz are
// 1.00000000033 s, which truncates to exactly 10⁹ ns. A zero frequency yields 0 instead of
// dividing by zero.
TEST(Win32Clock, CounterTicksBecomeNanosecondsWithoutOverflow) {
    struct Case {
        std::int64_t ticks, frequency, ns;
    } cases[] = {
        {0, 10'000'000, 0},
        {10'000'000, 10'000'000, 1'000'000'000},
        {15, 10'000'000, 1'500},
        // 100 days at 10 MHz: ticks × 10⁹ alone would overflow 64 bits.
        {86'400'000'000'000, 10'000'000, 8'640'000'000'000'000},
        {3'000'000'001, 3'000'000'000, 1'000'000'000},
        {5, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ticks_to_nanoseconds(c.ticks, c.frequency), c.ns);
}

// Only ordering and plausibility are checked: two reads never go backwards, the wall clock lies
// within 5 s of std::time, and the local date has a sane year and month.
TEST(Win32Clock, ReadsTheSystemClocks) {
    Win32Clock clock;
    const Instant a = clock.now();
    const Instant b = clock.now();
    EXPECT_LE(a, b);
    const auto wall = std::chrono::duration_cast<std::chrono::seconds>(clock.wall_clock());
    EXPECT_NEAR(static_cast<double>(wall.count()), static_cast<double>(std::time(nullptr)), 5.0);
    const LocalDateTime t = clock.local_time();
    EXPECT_GE(t.year, 2020);
    EXPECT_TRUE(t.month >= 1 && t.month <= 12);
}

// Integer division turns the rate into whole hertz, e.g. 60000/1001 gives 59, which must be at
// least 24.
TEST(Win32Compositor, ReadsTheCompositionRate) {
    Win32Compositor compositor;
    const auto rate = compositor.composition_rate();
    ASSERT_TRUE(rate.has_value());
    EXPECT_GT(rate->denominator, 0u);
    EXPECT_GE(rate->numerator / rate->denominator, 24u);
}

// On a composing desktop nothing is checked, since a real flush may legitimately wait for a frame.
TEST(Win32Compositor, FlushWithoutCompositionDoesNotClaimAFrame) {
    BOOL composing = TRUE;
    ASSERT_EQ(DwmIsCompositionEnabled(&composing), S_OK);
    // Wine composes nothing and its DwmFlush returns at once: the loop must not take
    // that as frame pacing.
    if (!composing) {
        EXPECT_FALSE(Win32Compositor().flush());
    }
}

// Counts the messages the pump dispatches to it.
UINT g_seen = 0;
// Only WM_APP + 7 is counted; every message still reaches DefWindowProcW, so the window behaves
// normally otherwise.
LRESULT CALLBACK counting_procedure(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_APP + 7) ++g_seen;
    return DefWindowProcW(w, msg, wp, lp);
}

// The static initializer registers the class and creates the window once per process; later calls
// return the same handle. The foreground test below also relies on the "NivoraPumpTest" class this
// registers.
HWND counting_window() {
    static HWND window = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = counting_procedure;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"NivoraPumpTest";
        RegisterClassExW(&wc);
        return CreateWindowExW(0, L"NivoraPumpTest", L"pump", WS_POPUP, 0, 0, 10, 10, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
    }();
    return window;
}

TEST(Win32MessagePump, DispatchesEverythingAndStopsAtQuit) {
    Win32MessagePump pump;
    HWND w = counting_window();
    // Drained before g_seen is zeroed so messages left by earlier tests do not inflate the counts.
    pump.pump_messages();  // whatever is pending from earlier tests
    g_seen = 0;
    PostMessageW(w, WM_APP + 7, 0, 0);
    PostMessageW(w, WM_APP + 7, 0, 0);
    EXPECT_FALSE(pump.pump_messages());
    EXPECT_EQ(g_seen, 2u);
    // The main-stage record keeps the identifier of the last dispatched message.
    EXPECT_EQ(read_main_stage().detail, static_cast<std::uint64_t>(WM_APP + 7));

    PostMessageW(w, WM_APP + 7, 0, 0);
    PostQuitMessage(0);
    // True only when the pump reaches WM_QUIT; the WM_APP + 7 posted before the quit is still
    // dispatched first, hence the count of 3.
    EXPECT_TRUE(pump.pump_messages());
    EXPECT_EQ(g_seen, 3u);
    // A message queued after the quit is left for whoever pumps next.
    PostMessageW(w, WM_APP + 7, 0, 0);
    MSG msg;
    EXPECT_TRUE(PeekMessageW(&msg, w, WM_APP + 7, WM_APP + 7, PM_NOREMOVE));
    // The next pump picks up the leftover message and, with no quit pending, returns false.
    EXPECT_FALSE(pump.pump_messages());
    EXPECT_EQ(g_seen, 4u);
}

TEST(Win32Conditions, ForegroundRuleForWindowsOfEachKind) {
    // A null handle and the desktop window both count as no foreground.
    EXPECT_EQ(foreground_of(nullptr).kind, Foreground::Kind::None);
    EXPECT_EQ(foreground_of(GetDesktopWindow()).kind, Foreground::Kind::None);

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"Shell_TrayWnd";
    RegisterClassExW(&wc);
    // Its 1920×40 size does not matter: a window of the taskbar class counts as no foreground.
    HWND taskbar = CreateWindowExW(0, L"Shell_TrayWnd", L"", WS_POPUP, 0, 1040, 1920, 40, nullptr,
                                   nullptr, GetModuleHandleW(nullptr), nullptr);
    EXPECT_EQ(foreground_of(taskbar).kind, Foreground::Kind::None);
    DestroyWindow(taskbar);

    // Uses the class registered by counting_window, so it needs the pump test, or another caller
    // of counting_window, to have run earlier in the process.
    HWND normal = CreateWindowExW(0, L"NivoraPumpTest", L"video", WS_POPUP, 0, 0, 1920, 1080,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    const Foreground f = foreground_of(normal);
    EXPECT_EQ(f.kind, Foreground::Kind::Normal);
    // The rectangle comes back as doubles in screen coordinates, matching the creation arguments.
    EXPECT_EQ(f.rect, (RectD{0, 0, 1920, 1080}));
    ShowWindow(normal, SW_MAXIMIZE);
    EXPECT_EQ(foreground_of(normal).kind, Foreground::Kind::Maximized);
    DestroyWindow(normal);
}

TEST(Win32Conditions, ReadsTheShellAndPowerState) {
    Win32SystemConditions conditions;
    // Wine reports "accepts notifications" and a machine on mains power.
    EXPECT_EQ(conditions.notification_state(), 5u);
    EXPECT_FALSE(conditions.display_required());
    const auto battery = conditions.on_battery();
    ASSERT_TRUE(battery.has_value());
    EXPECT_FALSE(*battery);
}

TEST(Win32Input, ReadsCursorTicksAndButtons) {
    Win32InputState input;
    ASSERT_TRUE(SetCursorPos(321, 123));
    const auto cursor = input.cursor();
    ASSERT_TRUE(cursor.has_value());
    EXPECT_EQ(*cursor, (PointI{321, 123}));
    // The last input lies in the past: the idle time is a small positive span.
    EXPECT_LT(input.tick_count() - input.last_input_tick(), 0x7FFFFFFFu);
    EXPECT_FALSE(input.mouse_button_down());
}

TEST(Win32Tray, TextsAreCutToTheirFields) {
    struct Case {
        std::string text;
        std::size_t capacity;
        std::wstring expected;
    } cases[] = {
        {"Nivora 1.0.4", 128, L"Nivora 1.0.4"},
        {std::string(80, 'x'), 64, std::wstring(63, L'x')},
        {std::string(63, 'y'), 64, std::wstring(63, L'y')},
        {"", 64, L""},
        {"\xd0\xa1\xd0\xbd\xd0\xb5\xd0\xb3", 3, L"\x0421\x043d"},  // "Снег" cut to two
    };
    for (const Case& c : cases) {
        wchar_t field[256];
        // Pre-filled with '#' so a missing terminator would show up in the compared string.
        std::fill(std::begin(field), std::end(field), L'#');
        fill_tray_text(field, c.capacity, c.text);
        // The capacity includes the terminator: 80 characters into 64 keep 63, and four Cyrillic
        // letters into 3 keep two UTF-16 units.
        EXPECT_EQ(std::wstring(field), c.expected);
    }
}

TEST(Win32Tray, PictureHasTheSmallIconSizeAndTheIconComesAndGoes) {
    auto picture = load_tray_picture();
    ASSERT_TRUE(picture.has_value());
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(*picture, &info));
    BITMAP bm{};
    GetObjectW(info.hbmColor, sizeof(bm), &bm);
    EXPECT_EQ(bm.bmWidth, GetSystemMetrics(SM_CXSMICON));
    // GetIconInfo hands back new bitmaps that the caller must delete.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(*picture);

    HWND window = counting_window();
    Win32Tray tray(window);
    // Add, balloon and picture change are not checked here; only the removal is verified below.
    tray.add_icon();
    tray.show_balloon("Nivora", "Snow is falling");
    tray.set_picture();
    tray.remove_icon();
    // Modifying an icon that is gone fails: the removal reached the shell.
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = kTrayIconId;
    data.uFlags = NIF_TIP;
    EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &data));
}

// Probes with NIM_MODIFY, which succeeds only while an icon with this window and kTrayIconId is
// registered with the shell.
bool icon_present(HWND window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = kTrayIconId;
    data.uFlags = NIF_TIP;
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

TEST(Win32Ports, ExplorerRestartBringsTheTrayIconBack) {
    auto window = create_app_window();
    ASSERT_TRUE(window.has_value());
    {
        Win32Ports ports(*window);
        install_tray_hooks(ports.tray());
        Ports record = ports.ports();
        // The port record holds a reference to the ports' own tray, not a copy.
        EXPECT_EQ(&record.tray, &ports.tray());

        SignalFlags& flags = signal_flags();
        take_flag(flags.tray_icon_added);
        take_flag(flags.tray_icon_refused);
        EXPECT_TRUE(record.tray.add_icon());
        EXPECT_TRUE(icon_present(*window));
        record.tray.remove_icon();
        EXPECT_FALSE(icon_present(*window));
        // A new taskbar announces itself to every top-level window; the loop hears
        // that the icon got back in.
        SendMessageW(*window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
        EXPECT_TRUE(icon_present(*window));
        // take_flag both reads and clears the flag, so the flag was raised by the broadcast and
        // not earlier.
        EXPECT_TRUE(take_flag(flags.tray_icon_added));
        EXPECT_FALSE(take_flag(flags.tray_icon_refused));
        record.tray.remove_icon();
        // Hooks are cleared while ports and its tray still exist, before the block ends and before
        // the window is destroyed.
        set_app_window_hooks({});
    }
    DestroyWindow(*window);
}

// A notification area that is not ready: a "Shell_TrayWnd" in front of the real one
// that answers every request with FALSE, as Shell_NotifyIconW passes it on.
LRESULT CALLBACK refusing_tray_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COPYDATA) return FALSE;
    return DefWindowProcW(window, message, wparam, lparam);
}

TEST(Win32Ports, ARefusedIconIsReportedAndTheLoopHearsOfIt) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = refusing_tray_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"Shell_TrayWnd";
    RegisterClassW(&wc);
    HWND refusing = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"Shell_TrayWnd", L"",
                                    WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(refusing, nullptr);
    // The refusing window must be the first one found, or the shell would pass the requests to the
    // real tray.
    ASSERT_EQ(FindWindowExW(nullptr, nullptr, L"Shell_TrayWnd", nullptr), refusing);
    auto window = create_app_window();
    ASSERT_TRUE(window.has_value());
    {
        Win32Ports ports(*window);
        install_tray_hooks(ports.tray());
        SignalFlags& flags = signal_flags();
        take_flag(flags.tray_icon_added);
        take_flag(flags.tray_icon_refused);
        EXPECT_FALSE(ports.tray().add_icon());
        SendMessageW(*window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
        // The TaskbarCreated broadcast makes the window try the icon again; the refusal raises
        // only the refused flag.
        EXPECT_TRUE(take_flag(flags.tray_icon_refused));
        EXPECT_FALSE(take_flag(flags.tray_icon_added));
        // Once the tray is ready the same offer gets in.
        DestroyWindow(refusing);
        EXPECT_TRUE(ports.tray().add_icon());
        EXPECT_TRUE(icon_present(*window));
        ports.tray().remove_icon();
        set_app_window_hooks({});
    }
    DestroyWindow(*window);
    // Unregisters the class so the refusing procedure does not stay registered under the taskbar
    // class name for the rest of the process.
    UnregisterClassW(L"Shell_TrayWnd", GetModuleHandleW(nullptr));
}

}  // namespace
}  // namespace nivora
