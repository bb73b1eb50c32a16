#include "app/conditions.h"

#include "app/signal_flags.h"
#include "maintenance/log.h"

namespace nivora {

Conditions sample_conditions(SystemConditions& system) {
    return Conditions{system.notification_state(), system.foreground(),
                      system.display_required()};
}

bool notification_hides(std::uint32_t state) { return state >= 2 && state <= 4; }

bool decide_visibility(const LoopState& state, const MonitorInfo& display) {
    const SignalFlags& flags = signal_flags();
    if (!state.running || level(flags.locked) || level(flags.suspended)) return false;
    if (notification_hides(state.conditions.notification_state)) return false;
    const Foreground& fg = state.conditions.foreground;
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

UpdateInstallCheck install_check_now(const LoopState& state, Ports& ports) {
    const Updater* updater = state.services.updater;
    UpdateInstallCheck check;
    check.tried = state.update_install_tried;
    // An installer that was started twice without the new version ever running is left
    // to the menu: started unasked it would end the program again and again.
    check.ready = updater && updater->ready_update_may_start_unattended();
    // Tick counts wrap after 49.7 days; the unsigned difference is still the idle time.
    check.idle_ms = ports.input.tick_count() - ports.input.last_input_tick();
    check.notification_state = state.conditions.notification_state;
    check.display_required = state.conditions.display_required;
    // Nobody wants the program to end under a running show or an open menu.
    check.show_or_menu = state.fireworks.show.has_value() || state.menu != nullptr;
    check.seconds_to_midnight = seconds_to_midnight(state.midnight_override, ports.clock.now(),
                                                    ports.clock.local_time());
    return check;
}

bool maybe_install_update(LoopState& state, Ports& ports) {
    Updater* updater = state.services.updater;
    if (!update_install_due(install_check_now(state, ports))) return false;
    log_line("update: installing while nobody is at the computer");
    state.update_install_tried = true;
    return updater->install_ready_update(InstallOrigin::Unattended);
}

}  // namespace nivora
