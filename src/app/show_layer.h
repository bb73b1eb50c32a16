#pragma once
// The fireworks show in the main loop: its own topmost overlay on the primary display,
// the New Year schedule once a second, a step and a frame on every work frame, the
// sound requests, and dropping the show when it has finished or cannot draw.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/loop_config.h"
#include "app/overlay.h"
#include "base/time.h"
#include "fireworks/fireworks.h"
#include "fireworks/fireworksdraw.h"
#include "fireworks/show.h"
#include "fireworks/sound.h"
#include "platform/ports.h"

namespace nivora {

struct MonitorSlot;
struct Settings;

// One running show. The painter holds resources of the overlay's canvas, so it is
// declared after the overlay and dropped before it.
struct SaluteShow {
    Overlay overlay;
    Fireworks fireworks;
    FireworksPainter painter;
    ShowControl control;
};

// What the loop keeps for fireworks: the show, when one runs, the sound thread, started
// the first time sound is wanted and kept for the rest of the process, and the New
// Year's midnight the schedule works towards.
struct FireworksLoop {
    std::unique_ptr<SoundService> sound;  // made on first use
    // The sound thread was told that a show with sound runs (it keeps the audio output
    // open until told otherwise).
    bool sound_held = false;
    std::optional<SaluteShow> show;
    // Milliseconds the latest work frame spent on the show (stepping, sounds, drawing
    // and presenting), for the performance figures; 0 without a show.
    float frame_ms = 0.0f;
    // SNOW_MIDNIGHT_IN or the demo command's pretend New Year, when given.
    std::optional<MidnightOverride> midnight_override;
    // Set at a New Year's midnight so that it has one show; spent once its date passed.
    bool midnight_latch = false;
    LocalDateTime midnight_latched_on{};  // the local date on which the latch was set
};

// A show on the primary display (the slot whose monitor starts at the origin, else the
// first), fading in; none without slots or when its overlay or painter cannot be made.
std::optional<SaluteShow> start_show(const std::vector<MonitorSlot>& slots, Ports& ports,
                                     bool countdown, float duration, bool development);

bool show_exists(const FireworksLoop& fireworks);

// Once a second: the countdown, midnight, and the end of a countdown that can no
// longer reach midnight. `running`: the snow is switched on.
void run_new_year_schedule(FireworksLoop& fireworks, const std::vector<MonitorSlot>& slots,
                           bool running, std::uint32_t notification_state, const Settings& settings,
                           const LoopConfig& config, Ports& ports);

// Every work frame, dt in frame units (1/60 s).
void step_show(FireworksLoop& fireworks, const Settings& settings, const LoopConfig& config,
               Ports& ports, float dt);

// The show window's fade, once a pass.
void tick_show(FireworksLoop& fireworks, Instant now);

void drop_show(FireworksLoop& fireworks, bool development);

// The Salute command: a show now, unless one runs.
void start_salute(FireworksLoop& fireworks, const std::vector<MonitorSlot>& slots,
                  const Settings& settings, bool development, Ports& ports);

// Starts the sound thread if it is not running yet.
void start_sound(FireworksLoop& fireworks, Ports& ports);

// Tells the sound thread whether a show with sound runs now, when that has changed, so
// the audio output is open from the start of such a show and may close after it.
void follow_show_sound(FireworksLoop& fireworks, bool salute_sound, Ports& ports);

void set_show_capture_visible(FireworksLoop& fireworks, bool visible);

}  // namespace nivora
