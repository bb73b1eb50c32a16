#include "win32/system_win32.h"

#include <dwmapi.h>
#include <powrprof.h>
#include <shellapi.h>

#include <string>

#include "maintenance/log.h"
#include "maintenance/main_stage.h"
#include "win32/autostart_registry.h"
#include "win32/wide.h"
#include "win32/window_scan_win32.h"

namespace nivora {

// ---- messages -------------------------------------------------------------------

bool Win32MessagePump::pump_messages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // Messages queued behind WM_QUIT stay queued; the loop is ending anyway.
        if (msg.message == WM_QUIT) return true;
        set_main_detail(msg.message);
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return false;
}

void Win32MessagePump::wait_for_messages(Duration timeout) {
    const std::int64_t ms = to_millis(timeout);
    const DWORD wait = ms <= 0 ? 0 : (ms >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(ms));
    // Input already in the queue wakes the wait too, not only input that arrives during
    // it: a message seen (but left) by an earlier peek would otherwise sleep the full time.
    MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

// ---- compositor -----------------------------------------------------------------

bool Win32Compositor::flush() {
    if (FAILED(DwmFlush())) return false;
    // Without desktop composition (Wine) DwmFlush succeeds at once without waiting for
    // a frame; saying so lets the loop pace itself with a timed wait instead of spinning.
    BOOL composing = TRUE;
    if (SUCCEEDED(DwmIsCompositionEnabled(&composing)) && !composing) return false;
    return true;
}

std::optional<CompositionRate> Win32Compositor::composition_rate() {
    DWM_TIMING_INFO info{};
    info.cbSize = sizeof(info);
    if (FAILED(DwmGetCompositionTimingInfo(nullptr, &info))) return std::nullopt;
    return CompositionRate{info.rateRefresh.uiNumerator, info.rateRefresh.uiDenominator};
}

// ---- clock ----------------------------------------------------------------------

std::int64_t ticks_to_nanoseconds(std::int64_t ticks, std::int64_t frequency) {
    if (frequency <= 0) return 0;
    const std::int64_t whole = ticks / frequency;
    const std::int64_t rest = ticks % frequency;
    return whole * 1'000'000'000 + rest * 1'000'000'000 / frequency;
}

Win32Clock::Win32Clock() {
    LARGE_INTEGER f;
    if (QueryPerformanceFrequency(&f) && f.QuadPart > 0) frequency_ = f.QuadPart;
}

Instant Win32Clock::now() {
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return Instant(Duration(ticks_to_nanoseconds(c.QuadPart, frequency_)));
}

std::chrono::nanoseconds Win32Clock::wall_clock() {
    FILETIME ft;
    GetSystemTimePreciseAsFileTime(&ft);
    const std::int64_t since_1601 =
        (static_cast<std::int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    constexpr std::int64_t k1970 = 116444736000000000;  // 100 ns units from 1601 to 1970
    return std::chrono::nanoseconds((since_1601 - k1970) * 100);
}

LocalDateTime Win32Clock::local_time() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return LocalDateTime{t.wYear,
                         static_cast<std::uint8_t>(t.wMonth),
                         static_cast<std::uint8_t>(t.wDay),
                         static_cast<std::uint8_t>(t.wHour),
                         static_cast<std::uint8_t>(t.wMinute),
                         static_cast<std::uint8_t>(t.wSecond),
                         t.wMilliseconds};
}

// ---- input ----------------------------------------------------------------------

std::optional<PointI> Win32InputState::cursor() {
    POINT p;
    if (!GetCursorPos(&p)) return std::nullopt;
    return PointI{p.x, p.y};
}

std::uint32_t last_input_or_now(std::optional<std::uint32_t> read, std::uint32_t now_tick) {
    return read.value_or(now_tick);
}

std::uint32_t Win32InputState::last_input_tick() {
    LASTINPUTINFO info{};
    info.cbSize = sizeof(info);
    std::optional<std::uint32_t> read;
    if (GetLastInputInfo(&info)) read = info.dwTime;
    return last_input_or_now(read, GetTickCount());
}

std::uint32_t Win32InputState::tick_count() {
    return GetTickCount();
}

bool Win32InputState::mouse_button_down() {
    for (int key : {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2})
        if (GetAsyncKeyState(key) & 0x8000) return true;
    return false;
}

// ---- conditions -----------------------------------------------------------------

std::uint32_t Win32SystemConditions::notification_state() {
    QUERY_USER_NOTIFICATION_STATE state{};
    if (FAILED(SHQueryUserNotificationState(&state))) return 0;
    return static_cast<std::uint32_t>(state);
}

Foreground foreground_of(HWND window) {
    // With nothing active the foreground can be the desktop window itself (Wine reports
    // it so); like the shell's desktop windows, it is not a full-screen application.
    if (!window || window == GetDesktopWindow()) return {};
    wchar_t name[64];
    if (GetClassNameW(window, name, 64) == 0) {
        // Without its class we cannot tell a full-screen application from the desktop:
        // it hides nothing, and the first time each error is met goes to the log.
        const DWORD error = GetLastError();
        log_line_once("foreground class " + std::to_string(error),
                      "conditions: the foreground window's class cannot be read (error " +
                          std::to_string(error) + "); it hides nothing");
        return {};
    }
    if (is_shell_class(name)) return {};
    RECT r;
    if (!GetWindowRect(window, &r)) return {};
    if (IsZoomed(window)) return Foreground{Foreground::Kind::Maximized, {}};
    return Foreground{Foreground::Kind::Normal,
                      RectD{static_cast<double>(r.left), static_cast<double>(r.top),
                            static_cast<double>(r.right), static_cast<double>(r.bottom)}};
}

Foreground Win32SystemConditions::foreground() {
    return foreground_of(GetForegroundWindow());
}

bool Win32SystemConditions::display_required() {
    ULONG state = 0;
    if (CallNtPowerInformation(SystemExecutionState, nullptr, 0, &state, sizeof(state)) != 0)
        return false;
    return (state & ES_DISPLAY_REQUIRED) != 0;
}

std::optional<bool> Win32SystemConditions::on_battery() {
    SYSTEM_POWER_STATUS status;
    if (!GetSystemPowerStatus(&status)) return std::nullopt;
    return status.ACLineStatus == 0;
}

// ---- shell ----------------------------------------------------------------------

void Win32Shell::open_url(std::string_view url) {
    const std::wstring file = widen(url);
    ShellExecuteW(nullptr, L"open", file.c_str(), L"", L"", SW_SHOWNORMAL);
}

void Win32Shell::write_autostart(bool enabled) {
    nivora::write_autostart(enabled);
}

}  // namespace nivora
