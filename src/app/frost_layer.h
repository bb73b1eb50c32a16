#pragma once
// The frost of a display in the main loop: its own always-topmost overlay over the work
// area, the frost state and its painter, made on the first freeze and kept until the
// slot is dropped; the rules that freeze the glass while nobody uses the computer and
// melt it as soon as somebody does.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/overlay.h"
#include "base/geometry.h"
#include "base/result.h"
#include "base/time.h"
#include "frost/frost.h"
#include "frost/frostdraw.h"

namespace nivora {

struct MonitorSlot;
struct Ports;
struct Settings;

struct FrostLayer {
    Overlay overlay;  // topmost, on the slot's work area
    FrostState state;
    // Owns resources made with the overlay's canvas: declared after it, dropped first.
    std::unique_ptr<FrostPainter> painter;
    std::optional<std::uint64_t> drawn_revision;  // none right after creation
};

// What the freeze and melt rules remember from pass to pass.
struct FrostRules {
    std::uint32_t last_input = 0;  // the last-input tick seen last
    PointI last_cursor;
    Instant melt_guard{};  // input before this does not melt the frost
};

// Growth per second: "Freeze now" and SNOW_FROST_NOW cover a display in 8 s, frost that
// comes while the computer is idle in 90 s.
inline constexpr float kFreezeInstantRate = 0.125f;
inline constexpr float kFreezeIdleRate = 1.0f / 90.0f;

// A frost layer that cannot be made is tried again by the idle rule after a second, then
// after twice the wait before, at most a minute apart ("Freeze now" always tries); each
// kind of failure is logged once.
inline constexpr Duration kFrostLayerRetryFirst = seconds(1);
inline constexpr Duration kFrostLayerRetryLongest = seconds(60);

// Makes the slot's frost layer if it has none, then starts (or speeds up) freezing. A
// layer that cannot be made leaves the slot without frost, puts off the slot's next idle
// try and returns the error.
Result<> start_freeze(MonitorSlot& slot, Ports& ports, bool instant, bool development);

// The slot's frost phase; None without a layer.
FrostPhase frost_phase(const MonitorSlot& slot);
// Some slot has frost in a phase other than None.
bool frost_active(const std::vector<MonitorSlot>& slots);
// Every slot whose frost is freezing or frozen starts melting.
void melt_frost(std::vector<MonitorSlot>& slots);

// SNOW_FROST_NOW at start-up: instant freezing on every slot; a slot that fails is
// reported on standard error and the others go on.
void freeze_at_start(std::vector<MonitorSlot>& slots, Ports& ports, bool development);

// "Freeze now": instant freezing on every slot whose overlay is showing (errors
// discarded), then a short guard so the click that chose it does not melt it.
void freeze_now(FrostRules& rules, std::vector<MonitorSlot>& slots, Ports& ports, bool development);

// Every pass: the cursor and last-input tick; input other than a plain pointer move melts
// frost after the melt guard; frost on hidden displays melts; after `frost_after` idle
// minutes (unless an application keeps the display on) the showing displays freeze.
void input_and_frost(FrostRules& rules, std::vector<MonitorSlot>& slots, const Settings& settings,
                     bool display_required, Ports& ports, bool development);

// The idle threshold in milliseconds: minutes × 60 000, or the largest tick count when
// that does not fit.
std::uint32_t frost_idle_threshold_ms(std::uint32_t minutes);

// One work frame of a slot's frost: step with dt and the cursor, show the overlay while
// there is frost, and redraw when the state changed or the picture is still growing.
// False when preparing or drawing failed (logged, in the development profile also on
// standard error; the caller rebuilds the slots).
bool frost_frame(MonitorSlot& slot, float dt, std::optional<PointF> cursor, Instant now,
                 bool development);

// The frost overlay's fade, once per pass.
void tick_frost(MonitorSlot& slot, Instant now);

}  // namespace nivora
