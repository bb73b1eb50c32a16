#pragma once
// The rules of a fireworks show around its simulation: when the New Year countdown and
// show run, the darkening of the screen behind a show, the countdown number and the
// greeting, and when a show may be dropped. Everything here works on values handed in
// by the main loop (instants, the local date and time, the notification state), so the
// whole schedule can be replayed in a test.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/time.h"
#include "fireworks/fireworks.h"

namespace nivora {

// A pretend midnight `seconds` after `start` (development switch SNOW_MIDNIGHT_IN and
// the demo command "midnight").
struct MidnightOverride {
    std::int64_t seconds = 0;
    Instant start{};
};

// A signed 64-bit decimal: an optional "+" or "-", then one or more digits 0-9 and
// nothing else, within range. Anything else, or no value, gives none.
std::optional<std::int64_t> parse_midnight_in(std::optional<std::string_view> value);

// The override from the value of SNOW_MIDNIGHT_IN read at start-up, or none.
std::optional<MidnightOverride> midnight_override_from(std::optional<std::string_view> value,
                                                       Instant now);

// Seconds until the override's midnight: its seconds less the whole seconds since its
// start (saturating, so a huge override cannot wrap around).
std::int64_t seconds_to_midnight(const MidnightOverride& override_at, Instant now);

// Seconds until New Year's midnight from the local time: positive on 31 December,
// zero or negative on 1 January, none on every other date.
std::optional<std::int64_t> seconds_to_midnight(const LocalDateTime& local);

// The override when there is one, the local time otherwise.
std::optional<std::int64_t> seconds_to_midnight(const std::optional<MidnightOverride>& override_at,
                                                Instant now, const LocalDateTime& local);

// Midnight is met once per New Year: the latch set on one local date (1 January) holds
// until that date has passed, so a program that runs all year shows the next New Year
// too. A clock set back keeps the latch.
bool midnight_latch_expired(const LocalDateTime& latched_on, const LocalDateTime& now);

// The notification state of a full-screen Direct3D application (a game): no countdown,
// no show.
inline constexpr std::int32_t kNotificationD3dFullScreen = 3;

struct NewYearInput {
    bool running = false;         // snow is on
    bool midnight_latch = false;  // midnight already met in this run
    std::optional<std::int64_t> seconds_to_midnight;
    std::int32_t notification_state = 0;
};

// What the once-a-second schedule asks for, applied in this order: `latch` sets the
// midnight latch; then `start_show` starts a show if none exists (countdown mode = the
// value, 60 s); last, if a show exists afterwards, `apply_new_year_action` runs on it.
struct NewYearAction {
    bool latch = false;
    std::optional<bool> start_show;
    // A show in countdown mode shows this number, stamped now. A show started on
    // demand is left alone during the countdown.
    std::optional<std::int32_t> countdown_number;
    // Midnight: the show leaves countdown mode and starts its minute again.
    bool begin_show = false;
};

NewYearAction new_year_schedule(const NewYearInput& in);

// The bookkeeping of a running show besides its simulation.
struct ShowControl {
    bool countdown_active = false;  // no rockets yet, a number is shown
    std::int32_t countdown_number = 10;
    Instant countdown_stamp{};  // when the number was last written
    float dim = 0.0f;           // darkening behind the show, 0 .. 0.72
    // New Year's midnight began (or took over) this show: the greeting belongs to it
    // and to no later show of the same run.
    bool new_year = false;
};

ShowControl make_show_control(bool countdown, Instant now);

void apply_new_year_action(const NewYearAction& action, ShowControl& control, Fireworks& show,
                           Instant now);

// A show in countdown mode that this second's schedule neither counts down nor turns
// into the show can no longer reach its midnight (a game went full screen, the clock
// jumped, the computer slept across midnight, snow was switched off): it is ended
// rather than left with a fading number on the screen for the rest of the run.
bool countdown_stranded(const NewYearAction& action);

inline constexpr float kShowDim = 0.72f;

// The dimming the screen moves towards: none during the countdown and once the show is
// finished, kShowDim while it runs.
float dim_target(bool countdown_active, bool finished);

// One frame of easing towards the target, dt in seconds; snaps when within 0.002.
float ease_dim(float dim, float target, float dt_s);

// A finished show is dropped once the screen behind it has brightened again.
bool show_can_drop(bool finished, float dim);

// Strength of the countdown number: full when written, fading to 0.25 over 0.75 s.
float countdown_pulse(Duration since_stamp);

// The greeting fades in over the first second of a New Year show and out between 4.5 s
// and 6 s; none outside New Year or after 6 s.
std::optional<float> greeting_opacity(bool midnight_latch, float show_time);

enum class SaluteTextKind : std::uint8_t { Countdown, Greeting };

struct SaluteText {
    std::string text;  // UTF-8
    SaluteTextKind kind = SaluteTextKind::Countdown;
    float opacity = 0.0f;
};

// What the painter is to draw after one frame of a show.
struct ShowFrame {
    bool with_fireworks = false;  // draw the simulation (not during the countdown, not
                                  // once the show is finished)
    std::optional<SaluteText> text;
    StepSounds sounds;  // what this frame's step added: post them when sound is on
};

// One work frame of a show without its drawing: eases the dim level, and outside the
// countdown steps the simulation and picks the greeting (only for the show that New
// Year's midnight began).
ShowFrame advance_show(ShowControl& control, Fireworks& show, float dt_s, Instant now,
                       bool midnight_latch, std::string_view greeting);

}  // namespace nivora
