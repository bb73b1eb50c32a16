#pragma once
// What the active window means for the effects: the foreground record the visibility
// rule reads, and whether the user is busy with a full-screen application. The facts
// come from the window manager's properties; the rules are pure.
#include <cstdint>
#include <optional>

#include "base/geometry.h"
#include "linux/window_rules.h"
#include "platform/system.h"

namespace nivora {

// What the window manager says about its _NET_ACTIVE_WINDOW.
struct ActiveWindowFacts {
    bool present = false;  // an active window is named and could be read
    RectI client;          // the client area in root coordinates
    FrameExtents extents;
    bool iconic = false;                                  // WM_STATE Iconic: minimised
    bool hidden = false;                                  // _NET_WM_STATE_HIDDEN
    bool desktop = false;                                 // _NET_WM_WINDOW_TYPE_DESKTOP
    bool dock = false;                                    // _NET_WM_WINDOW_TYPE_DOCK
    bool fullscreen = false;                              // _NET_WM_STATE_FULLSCREEN
    bool maximized_vert = false, maximized_horz = false;  // _NET_WM_STATE_MAXIMIZED_VERT/_HORZ
};

// The notification state the loop treats as "busy with a full-screen application".
inline constexpr std::uint32_t kNotificationBusy = 2;

// None for no window, a minimised or hidden one, the desktop and panels (they are the
// shell, not an application); Maximized when it is maximised both ways and not full
// screen; otherwise Normal with its frame, decorations included. A full-screen window is
// Normal, so it hides the effects on the display it covers.
Foreground foreground_from(const ActiveWindowFacts& active);

// Busy when the active window is full screen and covers the primary monitor, as the
// shell on Windows reports a full-screen application; 0 otherwise (also with no known
// primary monitor). A full-screen video on another display hides only that display,
// through the foreground rule.
std::uint32_t notification_state_from(const ActiveWindowFacts& active,
                                      const std::optional<RectD>& primary_monitor);

}  // namespace nivora
