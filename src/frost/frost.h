#pragma once
// The frosted glass of one monitor: whether it is growing, complete or melting, how
// far it has grown, where the pointer wiped it clear and how those trails frost over
// again, and the melt drops that run down from them. The painter draws from the
// opacity map and the drops; nothing here draws or reads a clock.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace nivora {

enum class FrostPhase : std::uint8_t {
    None = 0,      // no frost; nothing is drawn
    Freezing = 1,  // progress grows at rate
    Frozen = 2,    // fully grown
    Melting = 3,   // level falls to 0, then everything resets to None
};

// A point in frost overlay pixels (origin at the work area's top-left corner).
struct FrostPoint {
    float x = 0.0f;
    float y = 0.0f;
};

// One water drop running down the glass.
struct MeltDrop {
    float x = 0.0f;
    float y = 0.0f;
    float size = 0.0f;
    float life = 0.0f;  // seconds left
};

inline constexpr std::size_t kMaxMeltDrops = 40;
// Cells of the opacity map are this many pixels square.
inline constexpr int kFrostCell = 4;
// wipe_time of a cell that was never wiped: far enough back to count as untouched.
inline constexpr float kNeverWiped = -1000000.0f;

struct FrostState {
    std::uint32_t cols = 0;
    std::uint32_t rows = 0;
    std::vector<float> regrow;        // per cell, 0.02 … 0.98: when it frosts over again
    std::vector<float> wipe;          // per cell, 0 … 1: how clear the pointer left it
    std::vector<float> wipe_time;     // per cell: time of its last wipe
    std::vector<std::uint8_t> alpha;  // per cell: frost opacity, 0 clear … 255 full
    std::vector<MeltDrop> drops;
    std::uint64_t revision = 0;  // raised whenever the picture may have changed
    std::uint64_t seed = 0;
    std::optional<FrostPoint> prev_cursor;
    float progress = 0.0f;    // 0 … 1: how far the frost has grown
    float rate = 0.0f;        // progress per second while freezing
    float level = 1.0f;       // overall strength; below 1 only while melting
    float stroke_acc = 0.0f;  // pointer travel not yet turned into drops
    float time = 0.0f;        // seconds of this state's own clock (moved back now and then)
    float keep_until = 0.0f;  // recompute the opacity map on every step until then
    float brush = 0.0f;       // wipe radius R in pixels
    bool dirty = true;
    FrostPhase phase = FrostPhase::None;
};

// A state for a frost overlay of width_px × height_px, on a monitor with the given
// scale (DPI ÷ 96); the seed is the monitor's handle.
FrostState new_frost_state(std::uint32_t width_px, std::uint32_t height_px, float scale,
                           std::uint64_t seed);

// Starts or speeds up growth: rate is progress per second (0.125 for "Freeze now").
// Melting frost grows on from its present progress.
void freeze(FrostState& state, float rate);

// Freezing or frozen frost starts melting.
void melt(FrostState& state);

// One frame: dt in ticks of 1/60 s, cursor in overlay pixels or none when the pointer
// is not on this monitor's work area.
void step(FrostState& state, float dt, std::optional<FrostPoint> cursor);

// How clear a cell is now (0 frosted … 1 clear), from its wipe and its regrowth wait.
float cell_clearness(const FrostState& state, std::size_t cell);

// Brush dabs along a pointer stroke of len pixels, both ends included.
std::uint32_t wipe_dab_count(float len, float brush);

}  // namespace nivora
