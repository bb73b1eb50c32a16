#include "app/conditions.h"

#include "app/signal_flags.h"

namespace nivora {

Conditions sample_conditions(SystemConditions& system) {
    return Conditions{system.notification_state(), system.foreground(), system.display_required()};
}

bool notification_hides(std::uint32_t state) {
    return state >= 2 && state <= 4;
}

bool decide_visibility(bool running, const Conditions& conditions, const MonitorInfo& display) {
    const SignalFlags& flags = signal_flags();
    if (!running || level(flags.locked) || level(flags.suspended)) return false;
    if (notification_hides(conditions.notification_state)) return false;
    const Foreground& fg = conditions.foreground;
    // A maximised window leaves the taskbar visible and is not full screen; a borderless
    // full-screen window is a normal window covering the whole display.
    if (fg.kind == Foreground::Kind::Normal && contains(fg.rect, display.monitor)) return false;
    return true;
}

bool update_install_due(const UpdateInstallCheck& c) {
    if (c.tried || !c.ready || c.idle_ms < 600000) return false;
    if (notification_hides(c.notification_state) || c.display_required || c.show_or_menu)
        return false;
    // Not in the hour around New Year's midnight, when the fireworks may come.
    if (c.seconds_to_midnight && *c.seconds_to_midnight > -3600 && *c.seconds_to_midnight < 3600)
        return false;
    return true;
}

}  // namespace nivora
