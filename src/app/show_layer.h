#pragma once
// The fireworks show in the main loop: its own topmost overlay on the primary display,
// the New Year schedule once a second, a step and a frame on every work frame, the
// sound requests, and dropping the show when it has finished or cannot draw.
#include <memory>
#include <optional>
#include <vector>

#include "app/overlay.h"
#include "fireworks/fireworks.h"
#include "fireworks/fireworksdraw.h"
#include "fireworks/show.h"
#include "fireworks/sound.h"
#include "platform/ports.h"

namespace nivora {

struct LoopState;
struct MonitorSlot;

// One running show. The painter holds resources of the overlay's canvas, so it is
// declared after the overlay and dropped before it.
struct SaluteShow {
    Overlay overlay;
    Fireworks fireworks;
    FireworksPainter painter;
    ShowControl control;
};

// What the loop keeps for fireworks: the show, when one runs, and the sound thread,
// started the first time sound is wanted and kept for the rest of the process.
struct FireworksLoop {
    std::unique_ptr<SoundService> sound;  // made on first use
    // The sound thread was told that a show with sound runs (it keeps the audio output
    // open until told otherwise).
    bool sound_held = false;
    std::optional<SaluteShow> show;
    // Milliseconds the latest work frame spent on the show (stepping, sounds, drawing
    // and presenting), for the performance figures; 0 without a show.
    float frame_ms = 0.0f;
};

// A show on the primary display (the slot whose monitor starts at the origin, else the
// first), fading in; none without slots or when its overlay or painter cannot be made.
std::optional<SaluteShow> start_show(const std::vector<MonitorSlot>& slots, Ports& ports,
                                     bool countdown, float duration, bool development);

bool show_exists(const LoopState& state);

// Once a second: the countdown, midnight, and the end of a countdown that can no
// longer reach midnight.
void run_new_year_schedule(LoopState& state, Ports& ports);

// Every work frame, dt in frame units (1/60 s).
void step_show(LoopState& state, Ports& ports, float dt);

// The show window's fade, once a pass.
void tick_show(LoopState& state, Instant now);

void drop_show(LoopState& state);

// The Salute command: a show now, unless one runs.
void start_salute(LoopState& state, Ports& ports);

// Starts the sound thread if it is not running yet.
void start_sound(LoopState& state, Ports& ports);

// Tells the sound thread whether a show with sound runs now, when that has changed, so
// the audio output is open from the start of such a show and may close after it.
void follow_show_sound(LoopState& state, Ports& ports);

void set_show_capture_visible(LoopState& state, bool visible);

}  // namespace nivora
