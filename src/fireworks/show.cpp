/*
 * Turns the main loop's clock readings into seconds to midnight, decides once a second whether to
 * count down, start or latch the New Year show, and each frame eases the dimming and picks the
 * countdown number or greeting to draw. A parsed override from midnight_override_from takes
 * precedence over the local date in seconds_to_midnight. new_year_schedule produces an action that
 * apply_new_year_action applies to a ShowControl, and advance_show then steps the simulation with
 * that control. Only the ShowControl and Fireworks passed in are ever changed.
 */
#include "fireworks/show.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <tuple>

#include "base/numeric.h"
#include "base/text.h"

namespace nivora {
namespace {

// Returns a − b clamped to the int64 range, testing for overflow before subtracting because signed
// overflow is undefined; a = min + 3 and b = 5 give a < min + 5, so the result is min.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
    constexpr std::int64_t lo = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int64_t>::max();
    if (b > 0 && a < lo + b) return lo;
    if (b < 0 && a > hi + b) return hi;
    return a - b;
}

}  // namespace

std::optional<std::int64_t> parse_midnight_in(std::optional<std::string_view> value) {
    if (!value) return std::nullopt;
    std::string_view s = *value;
    // from_chars takes a leading "-" but no "+", and would stop at the first stray
    // character; check the whole shape first.
    std::string_view digits = s;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // The '+' is dropped because from_chars rejects it, while a '-' stays so the value comes out
    // negative: "+42" parses "42", "-7" parses "-7".
    const std::string_view number = (s.front() == '+') ? digits : s;
    std::int64_t result = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), result);
    // A value beyond int64, such as twenty nines, fails with result_out_of_range and gives none.
    if (ec != std::errc{} || end != number.data() + number.size()) return std::nullopt;
    return result;
}

std::optional<MidnightOverride> midnight_override_from(std::optional<std::string_view> value,
                                                       Instant now) {
    const auto seconds = parse_midnight_in(value);
    if (!seconds) return std::nullopt;
    return MidnightOverride{*seconds, now};
}

std::int64_t seconds_to_midnight(const MidnightOverride& override_at, Instant now) {
    // Elapsed time is floored to whole seconds, so 2.9 s after the start still counts as 2 and the
    // result drops by one at each full second.
    const auto elapsed = std::chrono::floor<std::chrono::seconds>(now - override_at.start);
    return saturating_sub(override_at.seconds, elapsed.count());
}

std::optional<std::int64_t> seconds_to_midnight(const LocalDateTime& local) {
    const std::int64_t s = std::int64_t{local.hour} * 3600 + std::int64_t{local.minute} * 60 +
                           std::int64_t{local.second};
    // At 23:59:50 on 31 December s = 86390, leaving 10; at 00:00:03 on 1 January the result is −3.
    if (local.month == 12 && local.day == 31) return 86'400 - s;
    if (local.month == 1 && local.day == 1) return -s;
    return std::nullopt;
}

std::optional<std::int64_t> seconds_to_midnight(const std::optional<MidnightOverride>& override_at,
                                                Instant now, const LocalDateTime& local) {
    if (override_at) return seconds_to_midnight(*override_at, now);
    return seconds_to_midnight(local);
}

bool midnight_latch_expired(const LocalDateTime& latched_on, const LocalDateTime& now) {
    const auto date = [](const LocalDateTime& t) { return std::tuple{t.year, t.month, t.day}; };
    // The tuples compare year, then month, then day, so only a strictly later date expires the
    // latch.
    return date(now) > date(latched_on);
}

NewYearAction new_year_schedule(const NewYearInput& in) {
    NewYearAction action;
    // An empty action means nothing to do: snow is off, midnight was already met, or today has no
    // New Year midnight.
    if (!in.running || in.midnight_latch || !in.seconds_to_midnight) return action;
    const std::int64_t t = *in.seconds_to_midnight;
    const bool full_screen_game = in.notification_state == kNotificationD3dFullScreen;
    // The last ten seconds count down, so t = 7 asks for a countdown show showing 7; a full-screen
    // game gets an empty action, which makes a running countdown stranded.
    if (t >= 1 && t <= 10) {
        if (full_screen_game) return action;
        action.start_show = true;
        action.countdown_number = static_cast<std::int32_t>(t);
    } else if (t >= -5 && t <= 0) {
        // Midnight is met once per run, even when a game keeps the show away.
        action.latch = true;
        if (full_screen_game) return action;
        // Midnight may be caught up to five seconds late; a show created here starts outside
        // countdown mode, and begin_show turns any existing show into the greeting show.
        action.start_show = false;
        action.begin_show = true;
    }
    return action;
}

ShowControl make_show_control(bool countdown, Instant now) {
    ShowControl control;
    control.countdown_active = countdown;
    control.countdown_number = 10;
    control.countdown_stamp = now;
    control.dim = 0.0f;
    return control;
}

void apply_new_year_action(const NewYearAction& action, ShowControl& control, Fireworks& show,
                           Instant now) {
    // Only a show in countdown mode takes the number, and the fresh stamp restarts
    // countdown_pulse's fade.
    if (action.countdown_number && control.countdown_active) {
        control.countdown_number = *action.countdown_number;
        control.countdown_stamp = now;
    }
    if (action.begin_show) {
        // A countdown turns into the show; a show started on demand starts its minute
        // again, now with the greeting.
        control.countdown_active = false;
        control.new_year = true;
        show.t = 0.0f;
    }
}

bool countdown_stranded(const NewYearAction& action) {
    return !action.countdown_number && !action.begin_show;
}

float dim_target(bool countdown_active, bool finished) {
    if (countdown_active || finished) return 0.0f;
    return kShowDim;
}

float ease_dim(float dim, float target, float dt_s) {
    // Frame-rate independent easing with a 0.32 s time constant: at dt = 1/60 about 5% of the gap
    // closes per frame, and about 63% in 0.32 s.
    dim += (1.0f - std::exp(-dt_s / 0.32f)) * (target - dim);
    if (std::fabs(target - dim) < 0.002f) dim = target;
    return dim;
}

bool show_can_drop(bool finished, float dim) {
    // Because ease_dim snaps to the target within 0.002, a dim easing towards 0 gets below 0.004.
    return finished && dim < 0.004f;
}

float countdown_pulse(Duration since_stamp) {
    const auto seconds = static_cast<float>(to_seconds(since_stamp));
    // The raw value reaches 0.25 at 0.75 s and is held there; a stamp in the future clamps to 1.
    return clampf(1.0f - seconds, 0.25f, 1.0f);
}

std::optional<float> greeting_opacity(bool midnight_latch, float show_time) {
    // Written as !(t < 6) so a NaN time also gives none; t = 0.5 gives 0.5, and t = 5.25 gives 1 ·
    // (1 − 0.5) = 0.5.
    if (!midnight_latch || !(show_time < 6.0f)) return std::nullopt;
    return std::min(show_time, 1.0f) * (1.0f - clampf((show_time - 4.5f) / 1.5f, 0.0f, 1.0f));
}

ShowFrame advance_show(ShowControl& control, Fireworks& show, float dt_s, Instant now,
                       bool midnight_latch, std::string_view greeting) {
    // The target comes from the state before this frame's step, so a show finishing now starts
    // brightening on the next frame.
    const float target = dim_target(control.countdown_active, fireworks_finished(show));
    control.dim = ease_dim(control.dim, target, dt_s);

    ShowFrame frame;
    if (control.countdown_active) {
        // The simulation is not stepped during the countdown, so show.t stays put and no sounds
        // are produced.
        frame.text = SaluteText{to_dec(control.countdown_number), SaluteTextKind::Countdown,
                                countdown_pulse(now - control.countdown_stamp)};
        return frame;
    }
    frame.sounds = step_fireworks(show, dt_s);
    // The latch stays set for the rest of the run, so new_year is what keeps the greeting to the
    // show midnight began.
    if (const auto opacity = greeting_opacity(midnight_latch && control.new_year, show.t)) {
        frame.text = SaluteText{std::string(greeting), SaluteTextKind::Greeting, *opacity};
    }
    frame.with_fireworks = !fireworks_finished(show);
    return frame;
}

}  // namespace nivora
