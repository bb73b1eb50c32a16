#pragma once
// The hidden application window: it receives the tray icon's messages, the request
// of a second instance, and the power, lock and display notifications, and turns
// each into a signal flag for the main loop.
#include <windows.h>

#include "base/result.h"

namespace nivora {

inline constexpr const wchar_t* kAppWindowClass = L"NivoraApp";
inline constexpr UINT kMsgTrayCallback = WM_APP + 1;
inline constexpr UINT kMsgOpenMenu = WM_APP + 2;

// Hooks for the tray icon, which arrives later in start-up: what to do when the
// taskbar restarts ("TaskbarCreated") and when the theme changes.
struct AppWindowHooks {
    void (*taskbar_created)() = nullptr;
    void (*setting_changed)() = nullptr;
};
void set_app_window_hooks(const AppWindowHooks& hooks);

Result<HWND> create_app_window();

// The session as the effects see it: a locked screen and a disconnected session (remote
// desktop closed, console switched away) both leave nobody to draw for.
struct SessionState {
    bool locked = false;
    bool disconnected = false;
};
SessionState next_session_state(SessionState state, DWORD event);  // a WTS_* event
bool session_hides_effects(SessionState state);

// The error of the session-notification registration made with the window (0 when it
// worked), for the log, which opens only after the window exists.
DWORD session_registration_error();

}  // namespace nivora
