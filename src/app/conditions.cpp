#include "app/conditions.h"

#include "app/signal_flags.h"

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

void track_input(LoopState& state, Ports& ports) {
    const PointI cursor = ports.input.cursor().value_or(PointI{});
    const std::uint32_t input = ports.input.last_input_tick();
    if (input != state.last_input) {
        // New input melts frost (with the frost feature); it is accounted for either way.
        state.last_input = input;
    }
    state.last_cursor = cursor;
}

}  // namespace nivora
