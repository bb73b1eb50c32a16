/*
 * Keeps each display's frost in the main loop: a slot gets its overlay, frost state and painter on
 * its first freeze and keeps them. input_and_frost runs every pass and decides, through
 * start_freeze and melt, when frost starts or melts. frost_frame then steps the state, fades the
 * overlay in or out and redraws when needed. A layer that cannot be made backs off per slot, and a
 * failed frame is returned to the caller. FrostRules carries the last input tick, the cursor and
 * the melt guard between passes.
 */
#include "app/frost_layer.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "app/monitor_slot.h"
#include "app/settings.h"
#include "maintenance/log.h"
#include "platform/ports.h"

namespace nivora {
namespace {

// Mixed into the monitor handle for the painter's seed, so that the crystals and the
// state's regrowth noise do not repeat each other.
constexpr std::uint64_t kPainterSeedMix = 0x5EED;

bool freezing_or_frozen(FrostPhase phase) {
    return phase == FrostPhase::Freezing || phase == FrostPhase::Frozen;
}

// The overlay is made first because the painter is built on its canvas. The monitor handle seeds
// both the state and the painter, so the seed depends only on the display. drawn_revision starts
// empty, so the first frame always draws.
Result<> make_layer(MonitorSlot& slot, Ports& ports, bool development) {
    const MonitorInfo& display = slot.overlay.display;
    auto overlay = create_overlay(ports.displays, display, true, !development);
    if (!overlay) return std::unexpected(overlay.error());
    const auto seed = static_cast<std::uint64_t>(display.handle);
    const auto scale = static_cast<float>(display.scale);
    FrostState state = new_frost_state(overlay->width, overlay->height, scale, seed);
    auto painter =
        FrostPainter::create(overlay->window->canvas(), {overlay->width, overlay->height}, state,
                             scale, seed ^ kPainterSeedMix, ports.clock.wall_clock());
    if (!painter) return std::unexpected(painter.error());  // the new window goes with `overlay`
    slot.frost = std::make_unique<FrostLayer>(
        FrostLayer{std::move(*overlay), std::move(state), std::move(*painter), std::nullopt});
    return {};
}

// A failed preparation or drawing: logged, and in the development profile also on
// standard error.
void report(bool development, const char* log_prefix, const char* trace, const Error& e) {
    log_line(std::string(log_prefix) + e.describe());
    if (development) std::fprintf(stderr, "[frost] %s%s\n", trace, e.describe().c_str());
}

}  // namespace

// Only a call on a slot without a layer can fail; a later call just sets the growth rate of the
// existing frost.
Result<> start_freeze(MonitorSlot& slot, Ports& ports, bool instant, bool development) {
    if (!slot.frost) {
        const Instant now = ports.clock.now();
        if (auto r = make_layer(slot, ports, development); !r) {
            // Each failure lengthens the wait that the idle rule checks through backoff_allows,
            // from one second up to a minute.
            backoff_failed(slot.frost_retry, now, kFrostLayerRetryFirst, kFrostLayerRetryLongest);
            const std::string what = r.error().describe();
            log_line_once("frost layer: " + what, "frost: cannot make the frost layer: " + what);
            return r;
        }
        backoff_succeeded(slot.frost_retry);
    }
    freeze(slot.frost->state, instant ? kFreezeInstantRate : kFreezeIdleRate);
    return {};
}

FrostPhase frost_phase(const MonitorSlot& slot) {
    return slot.frost ? slot.frost->state.phase : FrostPhase::None;
}

bool frost_active(const std::vector<MonitorSlot>& slots) {
    return std::any_of(slots.begin(), slots.end(),
                       [](const MonitorSlot& s) { return frost_phase(s) != FrostPhase::None; });
}

void melt_frost(std::vector<MonitorSlot>& slots) {
    for (MonitorSlot& slot : slots)
        if (slot.frost) melt(slot.frost->state);
}

// Ignores the backoff and the shown flag: every slot is tried, hidden ones included.
void freeze_at_start(std::vector<MonitorSlot>& slots, Ports& ports, bool development) {
    for (MonitorSlot& slot : slots) {
        if (auto r = start_freeze(slot, ports, true, development); !r)
            std::fprintf(stderr, "[frost] startup freeze failed: %s\n",
                         r.error().describe().c_str());
    }
}

void freeze_now(FrostRules& rules, std::vector<MonitorSlot>& slots, Ports& ports,
                bool development) {
    for (MonitorSlot& slot : slots) {
        if (slot.overlay.shown) (void)start_freeze(slot, ports, true, development);
    }
    // The guard is set after the loop, 1.5 s from now, so the click or key that chose the command,
    // seen by input_and_frost on a later pass, does not melt the new frost.
    rules.melt_guard = ports.clock.now() + millis(1500);
}

// Computed in 64 bits: 5 minutes gives 300 000, and 71 583 minutes would give 4 294 980 000, which
// is over the 32-bit limit, so the result clamps to 4 294 967 295.
std::uint32_t frost_idle_threshold_ms(std::uint32_t minutes) {
    const std::uint64_t ms = std::uint64_t{minutes} * 60000u;
    return ms > std::numeric_limits<std::uint32_t>::max()
               ? std::numeric_limits<std::uint32_t>::max()
               : static_cast<std::uint32_t>(ms);
}

void input_and_frost(FrostRules& rules, std::vector<MonitorSlot>& slots, const Settings& settings,
                     bool display_required, Ports& ports, bool development) {
    const PointI cursor = ports.input.cursor().value_or(PointI{});
    const std::uint32_t input = ports.input.last_input_tick();
    const Instant now = ports.clock.now();

    if (input != rules.last_input) {
        // Input while the cursor stayed put came from a key, the wheel or a button; a move with a
        // button held down also melts.
        const bool moved = cursor.x != rules.last_cursor.x || cursor.y != rules.last_cursor.y;
        // A click, a key or the wheel melts the frost; a plain pointer move only wipes it.
        if (now >= rules.melt_guard && (ports.input.mouse_button_down() || !moved))
            melt_frost(slots);
        rules.last_input = input;
    }
    rules.last_cursor = cursor;

    // Frost never waits on a hidden display.
    for (MonitorSlot& slot : slots) {
        if (!slot.overlay.shown && slot.frost && freezing_or_frozen(slot.frost->state.phase))
            melt(slot.frost->state);
    }

    if (!settings.frost || display_required) return;
    // The unsigned subtraction survives the tick counter wrapping: a tick of 5 after an input at
    // 0xFFFFFFF0 gives 21 ms.
    const std::uint32_t idle = ports.input.tick_count() - input;  // wrapping
    if (idle < frost_idle_threshold_ms(settings.frost_after)) return;
    for (MonitorSlot& slot : slots) {
        // Melting frost is not restarted until it has melted away. A layer that could not
        // be made is not tried on every pass: each try makes a window and a device.
        if (slot.overlay.shown && frost_phase(slot) == FrostPhase::None &&
            (slot.frost || backoff_allows(slot.frost_retry, now)))
            (void)start_freeze(slot, ports, false, development);
    }
}

bool frost_frame(MonitorSlot& slot, float dt, std::optional<PointF> cursor, Instant now,
                 bool development) {
    if (!slot.frost) return true;
    FrostLayer& layer = *slot.frost;
    std::optional<FrostPoint> at;
    if (cursor) at = FrostPoint{cursor->x, cursor->y};
    step(layer.state, dt, at);
    const bool frosty = layer.state.phase != FrostPhase::None;
    set_visible(layer.overlay, frosty, now);
    if (!frosty) {
        // Melted away: the painter's images wait for the next freeze in nobody's memory.
        if (layer.painter->holds_images()) layer.painter->release_images();
        return true;
    }
    // Nothing changed and the painter has finished its picture, so the frame is skipped.
    if (layer.drawn_revision == layer.state.revision && layer.painter->is_complete()) return true;

    layer.drawn_revision = layer.state.revision;
    Canvas& canvas = layer.overlay.window->canvas();
    if (auto r = layer.painter->prepare(layer.state, canvas); !r) {
        report(development, "frost: prepare failed: ", "prepare ", r.error());
        return false;
    }
    begin_frame(layer.overlay);
    const Result<> drawn = layer.painter->draw(layer.state, canvas);
    // The frame is ended even when drawing failed, and a drawing error is reported ahead of a
    // presenting one.
    const Result<> presented = end_frame(layer.overlay);
    if (!drawn || !presented) {
        report(development, "frost: draw failed: ", "draw ",
               !drawn ? drawn.error() : presented.error());
        return false;
    }
    return true;
}

// Does nothing for a slot that has never frozen.
void tick_frost(MonitorSlot& slot, Instant now) {
    if (slot.frost) tick(slot.frost->overlay, now);
}

}  // namespace nivora
