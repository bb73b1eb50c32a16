/*
 * Runs the fireworks show for the main loop. start_show builds an overlay on the primary display,
 * a seeded Fireworks and a painter, and bundles them with a ShowControl into the SaluteShow held
 * in FireworksLoop::show. run_new_year_schedule feeds clock and latch state to new_year_schedule
 * and acts on its answer. step_show advances, sounds, draws and presents one frame, and drops the
 * show on a draw error or once it may end. drop_show and follow_show_sound keep sound_held in step
 * with whether a show with sound runs.
 */
#include "app/show_layer.h"

#include <cstdio>
#include <string>

#include "app/monitor_slot.h"
#include "app/settings.h"
#include "fireworks/sound_assets.h"
#include "fireworks/sound_request.h"
#include "menu/texts.h"

namespace nivora {
namespace {

// Writes to stderr only when development is set; otherwise the caller's line is built and thrown
// away.
void development_line(bool development, const std::string& line) {
    if (development) std::fprintf(stderr, "[salute] %s\n", line.c_str());
}

// Picks the slot whose monitor's top-left corner is at (0, 0), else the first one, so slots must
// not be empty.
const MonitorSlot& primary_slot(const std::vector<MonitorSlot>& slots) {
    for (const MonitorSlot& slot : slots)
        if (slot.overlay.display.monitor.left == 0.0 && slot.overlay.display.monitor.top == 0.0)
            return slot;
    return slots.front();
}

}  // namespace

std::optional<SaluteShow> start_show(const std::vector<MonitorSlot>& slots, Ports& ports,
                                     bool countdown, float duration, bool development) {
    // Returns before primary_slot could call front() on an empty vector.
    if (slots.empty()) return std::nullopt;
    const MonitorInfo display = primary_slot(slots).overlay.display;
    auto overlay = create_overlay(ports.displays, display, true, !development);
    if (!overlay) {
        development_line(development, "overlay " + overlay.error().describe());
        return std::nullopt;
    }
    // Sized to the overlay in pixels, scaled by the display's scale, and seeded from the wall
    // clock.
    Fireworks fireworks = make_fireworks(
        static_cast<float>(overlay->width), static_cast<float>(overlay->height),
        static_cast<float>(display.scale), duration, fireworks_seed(ports.clock.wall_clock()));
    auto painter =
        create_fireworks_painter(overlay->window->canvas(), static_cast<float>(display.scale));
    // Returning here destroys the overlay, which is still held in its local Result.
    if (!painter) {
        // The overlay's window goes with it.
        development_line(development, "painter " + painter.error().describe());
        return std::nullopt;
    }
    development_line(development, std::string("on, countdown ") + (countdown ? "true" : "false"));
    const Instant now = ports.clock.now();
    // The members are built in SaluteShow's field order, so the painter is destroyed before the
    // overlay whose canvas it uses.
    SaluteShow show{std::move(*overlay), std::move(fireworks), std::move(*painter),
                    make_show_control(countdown, now)};
    // Made visible at the same instant the control starts from, so the fade and the show's clock
    // begin together.
    set_visible(show.overlay, true, now);
    return show;
}

bool show_exists(const FireworksLoop& fireworks) {
    return fireworks.show.has_value();
}

// Resets the show first, then releases the sound hold only if one was taken. sound_held is cleared
// even without a SoundService, so follow_show_sound sees nothing held.
void drop_show(FireworksLoop& fireworks, bool development) {
    if (!fireworks.show) return;
    fireworks.show.reset();
    if (fireworks.sound_held && fireworks.sound) fireworks.sound->hold(false);
    fireworks.sound_held = false;
    development_line(development, "off");
}

void run_new_year_schedule(FireworksLoop& fireworks, const std::vector<MonitorSlot>& slots,
                           bool running, std::uint32_t notification_state, const Settings& settings,
                           const LoopConfig& config, Ports& ports) {
    const Instant now = ports.clock.now();
    const LocalDateTime local = ports.clock.local_time();
    // Last New Year's latch is spent once its date has passed.
    if (fireworks.midnight_latch && midnight_latch_expired(fireworks.midnight_latched_on, local)) {
        fireworks.midnight_latch = false;
        development_line(config.development, "the New Year latch is cleared");
    }
    NewYearInput in;
    in.running = running;
    in.midnight_latch = fireworks.midnight_latch;
    in.seconds_to_midnight = seconds_to_midnight(fireworks.midnight_override, now, local);
    in.notification_state = static_cast<std::int32_t>(notification_state);
    const NewYearAction action = new_year_schedule(in);

    std::optional<SaluteShow>& show = fireworks.show;
    // Only a show still in its countdown is dropped here. Dropping it before the start step below
    // lets the same pass start a new show when the action asks for one.
    if (show && show->control.countdown_active && countdown_stranded(action)) {
        development_line(config.development, "countdown ended before midnight");
        drop_show(fireworks, config.development);
    }
    // The local date is stored with the latch so that midnight_latch_expired can clear it on a
    // later pass.
    if (action.latch) {
        fireworks.midnight_latch = true;
        fireworks.midnight_latched_on = local;
    }
    // The value in start_show is the new show's countdown flag. A show already running, such as
    // one from the Salute command, is kept.
    if (action.start_show && !show)
        show = start_show(slots, ports, *action.start_show, kShowDuration, config.development);
    // Reaches a show whether it started just now or earlier. The clock is read again after
    // start_show.
    if (show) apply_new_year_action(action, show->control, show->fireworks, ports.clock.now());
    // Runs last, so the sound hold follows this pass's start or drop.
    follow_show_sound(fireworks, settings.salute_sound, ports);
}

void step_show(FireworksLoop& fireworks, const Settings& settings, const LoopConfig& config,
               Ports& ports, float dt) {
    // Cleared first, so frame_ms reads 0 on passes without a show.
    fireworks.frame_ms = 0.0f;
    if (!fireworks.show) return;
    const Instant began = ports.clock.now();
    // The destructor writes frame_ms on every exit, including the early return after a failed
    // frame. The figure therefore includes the time taken by drop_show.
    struct Timing {
        FireworksLoop& fireworks;
        Ports& ports;
        Instant began;
        ~Timing() {
            fireworks.frame_ms = static_cast<float>(to_seconds(ports.clock.now() - began) * 1000.0);
        }
    } timing{fireworks, ports, began};
    // This refers into the optional and is no longer valid after drop_show; no later line reads it
    // after a drop.
    SaluteShow& show = *fireworks.show;
    // dt is in 1/60 s units: dt 1.0 gives about 0.0167 s, and dt 2.0 gives about 0.033 s.
    const float dt_s = dt / 60.0f;
    const ShowFrame frame =
        advance_show(show.control, show.fireworks, dt_s, ports.clock.now(),
                     fireworks.midnight_latch, texts::kGreeting.pick(config.english));

    if (settings.salute_sound && (frame.sounds.bangs > 0 || frame.sounds.crackles > 0)) {
        // Runs before posting, so fireworks.sound is non-null when the lambda dereferences it.
        start_sound(fireworks, ports);
        post_step_sounds(frame.sounds, bang_counter(),
                         [&](SoundRequest r) { fireworks.sound->post(r); });
    }

    Canvas& canvas = show.overlay.window->canvas();
    // The fireworks are passed only when the frame wants them, and the greeting only when there is
    // one; each is null otherwise.
    Result<> drawn =
        draw_fireworks_frame(show.painter, canvas, frame.with_fireworks ? &show.fireworks : nullptr,
                             frame.text ? &*frame.text : nullptr, dt_s, show.control.dim);
    // The frame is presented even when drawing failed. Either failure drops the show, and the
    // drawing error is the one reported first.
    Result<> presented = end_frame(show.overlay);
    if (!drawn || !presented) {
        const Error& error = !drawn ? drawn.error() : presented.error();
        development_line(config.development, "frame " + error.describe());
        drop_show(fireworks, config.development);
        return;
    }
    if (show_can_drop(fireworks_finished(show.fireworks), show.control.dim))
        drop_show(fireworks, config.development);
}

void tick_show(FireworksLoop& fireworks, Instant now) {
    if (fireworks.show) tick(fireworks.show->overlay, now);
}

void start_salute(FireworksLoop& fireworks, const std::vector<MonitorSlot>& slots,
                  const Settings& settings, bool development, Ports& ports) {
    if (fireworks.show) return;
    // A show started here never has a countdown.
    fireworks.show = start_show(slots, ports, false, kShowDuration, development);
    follow_show_sound(fireworks, settings.salute_sound, ports);
}

void start_sound(FireworksLoop& fireworks, Ports& ports) {
    if (!fireworks.sound) fireworks.sound = std::make_unique<SoundService>();
    // start runs on every call, on the one service that is kept for the rest of the process.
    fireworks.sound->start(ports.audio, ports.clock, embedded_sound_bank());
}

void follow_show_sound(FireworksLoop& fireworks, bool salute_sound, Ports& ports) {
    // Example: a show starts with salute_sound on and sound_held false, so the service starts and
    // gets hold(true). Once the show is gone, wanted is false and it gets hold(false). While
    // wanted equals sound_held, nothing is sent.
    const bool wanted = fireworks.show.has_value() && salute_sound;
    if (wanted == fireworks.sound_held) return;
    if (wanted) start_sound(fireworks, ports);
    // sound is non-null here: it was either just started, or sound_held was true, and that only
    // follows an earlier start.
    fireworks.sound->hold(wanted);
    fireworks.sound_held = wanted;
}

void set_show_capture_visible(FireworksLoop& fireworks, bool visible) {
    // set_capture_visible's result is discarded; without a show there is nothing to change.
    if (fireworks.show) (void)set_capture_visible(fireworks.show->overlay, visible);
}

}  // namespace nivora
