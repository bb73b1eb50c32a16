#pragma once
// The hidden application window: it receives the tray icon's messages, the request
// of a second instance, and the power, lock and display notifications, and turns
// each into a signal flag for the main loop.
#include <windows.h>

#include <optional>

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

// GUID_CONSOLE_DISPLAY_STATE: the power setting that tells whether the console's
// displays are on, off or dimmed.
inline constexpr GUID kConsoleDisplayState = {
    0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};
// Whether a power-setting notification says the displays are off; none for another
// setting or a short one.
std::optional<bool> displays_off_from(const POWERBROADCAST_SETTING& setting);

// The error of the session-notification registration made with the window (0 when it
// worked), for the log, which opens only after the window exists.
DWORD session_registration_error();

}  // namespace nivora
