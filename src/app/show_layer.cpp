#include "app/show_layer.h"

#include <cstdio>
#include <string>

#include "app/loop.h"
#include "fireworks/sound_assets.h"
#include "fireworks/sound_request.h"
#include "menu/texts.h"

namespace nivora {
namespace {

void development_line(bool development, const std::string& line) {
    if (development) std::fprintf(stderr, "[salute] %s\n", line.c_str());
}

const MonitorSlot& primary_slot(const std::vector<MonitorSlot>& slots) {
    for (const MonitorSlot& slot : slots)
        if (slot.overlay.display.monitor.left == 0.0 && slot.overlay.display.monitor.top == 0.0)
            return slot;
    return slots.front();
}

}  // namespace

std::optional<SaluteShow> start_show(const std::vector<MonitorSlot>& slots, Ports& ports,
                                     bool countdown, float duration, bool development) {
    if (slots.empty()) return std::nullopt;
    const MonitorInfo display = primary_slot(slots).overlay.display;
    auto overlay = create_overlay(ports.displays, display, true, !development);
    if (!overlay) {
        development_line(development, "overlay " + overlay.error().describe());
        return std::nullopt;
    }
    Fireworks fireworks = make_fireworks(
        static_cast<float>(overlay->width), static_cast<float>(overlay->height),
        static_cast<float>(display.scale), duration, fireworks_seed(ports.clock.wall_clock()));
    auto painter = create_fireworks_painter(overlay->window->canvas(),
                                            static_cast<float>(display.scale));
    if (!painter) {
        // The overlay's window goes with it.
        development_line(development, "painter " + painter.error().describe());
        return std::nullopt;
    }
    development_line(development, std::string("on, countdown ") + (countdown ? "true" : "false"));
    const Instant now = ports.clock.now();
    SaluteShow show{std::move(*overlay), std::move(fireworks), std::move(*painter),
                    make_show_control(countdown, now)};
    set_visible(show.overlay, true, now);
    return show;
}

bool show_exists(const LoopState& state) { return state.fireworks.show.has_value(); }

void drop_show(LoopState& state) {
    if (!state.fireworks.show) return;
    state.fireworks.show.reset();
    if (state.fireworks.sound_held && state.fireworks.sound) state.fireworks.sound->hold(false);
    state.fireworks.sound_held = false;
    development_line(state.config.development, "off");
}

void run_new_year_schedule(LoopState& state, Ports& ports) {
    const Instant now = ports.clock.now();
    const LocalDateTime local = ports.clock.local_time();
    // Last New Year's latch is spent once its date has passed.
    if (state.midnight_latch && midnight_latch_expired(state.midnight_latched_on, local)) {
        state.midnight_latch = false;
        development_line(state.config.development, "the New Year latch is cleared");
    }
    NewYearInput in;
    in.running = state.running;
    in.midnight_latch = state.midnight_latch;
    in.seconds_to_midnight = seconds_to_midnight(state.midnight_override, now, local);
    in.notification_state = static_cast<std::int32_t>(state.conditions.notification_state);
    const NewYearAction action = new_year_schedule(in);

    std::optional<SaluteShow>& show = state.fireworks.show;
    if (show && show->control.countdown_active && countdown_stranded(action)) {
        development_line(state.config.development, "countdown ended before midnight");
        drop_show(state);
    }
    if (action.latch) {
        state.midnight_latch = true;
        state.midnight_latched_on = local;
    }
    if (action.start_show && !show)
        show = start_show(state.slots, ports, *action.start_show, kShowDuration,
                          state.config.development);
    if (show) apply_new_year_action(action, show->control, show->fireworks, ports.clock.now());
    follow_show_sound(state, ports);
}

void step_show(LoopState& state, Ports& ports, float dt) {
    state.fireworks.frame_ms = 0.0f;
    if (!state.fireworks.show) return;
    const Instant began = ports.clock.now();
    struct Timing {
        LoopState& state;
        Ports& ports;
        Instant began;
        ~Timing() {
            state.fireworks.frame_ms =
                static_cast<float>(to_seconds(ports.clock.now() - began) * 1000.0);
        }
    } timing{state, ports, began};
    SaluteShow& show = *state.fireworks.show;
    const float dt_s = dt / 60.0f;
    const ShowFrame frame =
        advance_show(show.control, show.fireworks, dt_s, ports.clock.now(), state.midnight_latch,
                     texts::kGreeting.pick(state.config.english));

    if (state.settings.salute_sound && (frame.sounds.bangs > 0 || frame.sounds.crackles > 0)) {
        start_sound(state, ports);
        post_step_sounds(frame.sounds, bang_counter(),
                         [&](SoundRequest r) { state.fireworks.sound->post(r); });
    }

    Canvas& canvas = show.overlay.window->canvas();
    Result<> drawn = draw_fireworks_frame(show.painter, canvas,
                                          frame.with_fireworks ? &show.fireworks : nullptr,
                                          frame.text ? &*frame.text : nullptr, dt_s, show.control.dim);
    Result<> presented = end_frame(show.overlay);
    if (!drawn || !presented) {
        const Error& error = !drawn ? drawn.error() : presented.error();
        development_line(state.config.development, "frame " + error.describe());
        drop_show(state);
        return;
    }
    if (show_can_drop(fireworks_finished(show.fireworks), show.control.dim)) drop_show(state);
}

void tick_show(LoopState& state, Instant now) {
    if (state.fireworks.show) tick(state.fireworks.show->overlay, now);
}

void start_salute(LoopState& state, Ports& ports) {
    if (state.fireworks.show) return;
    state.fireworks.show =
        start_show(state.slots, ports, false, kShowDuration, state.config.development);
    follow_show_sound(state, ports);
}

void start_sound(LoopState& state, Ports& ports) {
    if (!state.fireworks.sound) state.fireworks.sound = std::make_unique<SoundService>();
    state.fireworks.sound->start(ports.audio, ports.clock, embedded_sound_bank());
}

void follow_show_sound(LoopState& state, Ports& ports) {
    const bool wanted = state.fireworks.show.has_value() && state.settings.salute_sound;
    if (wanted == state.fireworks.sound_held) return;
    if (wanted) start_sound(state, ports);
    state.fireworks.sound->hold(wanted);
    state.fireworks.sound_held = wanted;
}

void set_show_capture_visible(LoopState& state, bool visible) {
    if (state.fireworks.show) (void)set_capture_visible(state.fireworks.show->overlay, visible);
}

}  // namespace nivora
