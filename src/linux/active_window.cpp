/*
 * Turns the window manager's facts about the active window into the foreground record and the
 * notification state, both as pure functions of their inputs.
 */
#include "linux/active_window.h"

namespace nivora {

Foreground foreground_from(const ActiveWindowFacts& a) {
    if (!a.present || a.iconic || a.hidden || a.desktop || a.dock) return {};
    if (a.maximized_vert && a.maximized_horz && !a.fullscreen)
        return Foreground{Foreground::Kind::Maximized, {}};
    return Foreground{Foreground::Kind::Normal, outer_frame(a.client, a.extents)};
}

std::uint32_t notification_state_from(const ActiveWindowFacts& a,
                                      const std::optional<RectD>& primary_monitor) {
    if (!a.fullscreen || !primary_monitor) return 0;
    const Foreground fg = foreground_from(a);
    // A Maximized or None foreground is never busy, so only a full-screen window whose frame
    // contains the primary monitor counts.
    if (fg.kind != Foreground::Kind::Normal || !contains(fg.rect, *primary_monitor)) return 0;
    return kNotificationBusy;
}

}  // namespace nivora
