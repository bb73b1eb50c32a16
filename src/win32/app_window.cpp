#include "win32/app_window.h"

#include <shellapi.h>
#include <wtsapi32.h>

#include <cstring>

#include "app/signal_flags.h"
#include "win32/device_health.h"
#include "win32/tray_win32.h"

namespace nivora {

namespace {

UINT g_taskbar_created = 0;
AppWindowHooks g_hooks;
SessionState g_session;
DWORD g_session_registration_error = 0;

// The shell reports an icon activated with Enter or Space as a right click. A real
// click happens with the pointer over the icon; when the pointer is elsewhere, the
// keyboard activated it. If the icon's place is unknown, it counts as a click.
bool activated_from_keyboard(HWND window) {
    NOTIFYICONIDENTIFIER id{};
    id.cbSize = sizeof(id);
    id.hWnd = window;
    id.uID = kTrayIconId;
    RECT icon{};
    POINT cursor{};
    if (FAILED(Shell_NotifyIconGetRect(&id, &icon)) || !GetCursorPos(&cursor)) return false;
    return !PtInRect(&icon, cursor);
}

LRESULT CALLBACK app_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    SignalFlags& flags = signal_flags();
    switch (message) {
        case WM_DESTROY:
            PostQuitMessage(0);
            break;
        case WM_SETTINGCHANGE:
            if (g_hooks.setting_changed) g_hooks.setting_changed();
            break;
        case WM_DISPLAYCHANGE:
            note_display_change();  // a new adapter or driver may answer now
            raise_flag(flags.display_settings_changed);
            raise_flag(flags.display_changed);
            break;
        case WM_DPICHANGED:
            raise_flag(flags.display_changed);
            break;
        case WM_POWERBROADCAST:
            if (wparam == PBT_APMSUSPEND) set_level(flags.suspended, true);
            if (wparam == PBT_APMRESUMESUSPEND || wparam == PBT_APMRESUMEAUTOMATIC)
                set_level(flags.suspended, false);
            if (wparam == PBT_POWERSETTINGCHANGE && lparam != 0) {
                if (auto off =
                        displays_off_from(*reinterpret_cast<const POWERBROADCAST_SETTING*>(lparam)))
                    set_level(flags.displays_off, *off);
            }
            break;
        case WM_WTSSESSION_CHANGE:
            g_session = next_session_state(g_session, static_cast<DWORD>(wparam));
            set_level(flags.locked, session_hides_effects(g_session));
            break;
        case kMsgTrayCallback:
            if (LOWORD(lparam) == WM_LBUTTONUP || LOWORD(lparam) == WM_RBUTTONUP) {
                if (activated_from_keyboard(window)) raise_flag(flags.menu_by_keyboard);
                raise_flag(flags.menu_requested);
            }
            break;
        case kMsgOpenMenu:
            // A second start comes from a keyboard or a shortcut, not from the icon.
            raise_flag(flags.menu_by_keyboard);
            raise_flag(flags.menu_requested);
            break;
        default:
            if (g_taskbar_created != 0 && message == g_taskbar_created && g_hooks.taskbar_created)
                g_hooks.taskbar_created();
            break;
    }
    // Every message, handled or not, also takes the default path.
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

SessionState next_session_state(SessionState state, DWORD event) {
    switch (event) {
        case WTS_SESSION_LOCK:
            state.locked = true;
            break;
        case WTS_SESSION_UNLOCK:
            state.locked = false;
            break;
        case WTS_CONSOLE_DISCONNECT:
        case WTS_REMOTE_DISCONNECT:
            state.disconnected = true;
            break;
        case WTS_CONSOLE_CONNECT:
        case WTS_REMOTE_CONNECT:
            state.disconnected = false;
            break;
        default:
            break;
    }
    return state;
}

bool session_hides_effects(SessionState state) {
    return state.locked || state.disconnected;
}

std::optional<bool> displays_off_from(const POWERBROADCAST_SETTING& setting) {
    if (!IsEqualGUID(setting.PowerSetting, kConsoleDisplayState) ||
        setting.DataLength < sizeof(DWORD))
        return std::nullopt;
    DWORD state = 0;
    std::memcpy(&state, setting.Data, sizeof state);
    return state == 0;  // 0 off, 1 on, 2 dimmed (still seen)
}

DWORD session_registration_error() {
    return g_session_registration_error;
}

void set_app_window_hooks(const AppWindowHooks& hooks) {
    g_hooks = hooks;
}

Result<HWND> create_app_window() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = app_window_proc;
    wc.hInstance = instance;
    wc.lpszClassName = kAppWindowClass;
    RegisterClassW(&wc);  // a failure shows up in CreateWindowExW below

    g_taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");

    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, kAppWindowClass, L"Nivora", WS_POPUP, 0, 0, 0,
                                  0, nullptr, nullptr, instance, nullptr);
    if (!window) return fail("create_app_window", GetLastError());

    // Without session notifications a locked or disconnected session would keep the
    // effects drawing for nobody; the window still works, and the log says why.
    if (!WTSRegisterSessionNotification(window, NOTIFY_FOR_THIS_SESSION))
        g_session_registration_error = GetLastError() != 0 ? GetLastError() : ERROR_GEN_FAILURE;
    // Whether the displays are on: the live wallpaper rests while they are off. The
    // first notification, with the current state, follows at once. Without it the
    // displays count as on.
    RegisterPowerSettingNotification(window, &kConsoleDisplayState, DEVICE_NOTIFY_WINDOW_HANDLE);
    return window;
}

}  // namespace nivora
