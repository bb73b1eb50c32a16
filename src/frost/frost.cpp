#include "frost/frost.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/hash.h"
#include "base/numeric.h"

namespace nivora {
namespace {

// Multipliers that spread lattice coordinates over 64 bits before hashing.
constexpr std::uint64_t kM1 = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kM2 = 0xC2B2AE3D27D4EB4Full;

// Regrowth noise: value noise on an 18-pixel lattice, so a wiped trail closes in
// patches of about that size rather than cell by cell.
constexpr float kRegrowLattice = 18.0f;
// Seconds a wiped cell stays as clear as it was wiped before it may frost over.
constexpr float kRegrowWait = 30.0f;
// The opacity map keeps being recomputed this long after the last wipe or drop:
// long enough for every cell but the slowest (regrow above 0.88) to frost over.
constexpr float kKeepRecomputing = 38.0f;
constexpr float kDropLife = 4.0f;
// The state's clock is a float: at 2^18 s it moves in 1/32 s steps and from 2^19 s a
// frame's step no longer changes it at all, so wiped cells would never frost over
// again. Long before that (here after about 68 minutes) the clock and every stored
// instant are moved back by the same amount. A wipe less than 39 s old (the longest
// regrowth) lies within a factor of two of the present, so its distance to the present
// survives the subtraction exactly; older wipes have fully frosted over and stay so.
constexpr float kRebaseAfter = 4096.0f;

// A signed 32-bit coordinate, sign-extended, times a multiplier (wrapping).
constexpr std::uint64_t spread(std::int32_t v, std::uint64_t m) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(v)) * m;
}

// hash24 with 0x63 folded in before the multiplication: drop placement must not
// repeat the values that the regrowth noise uses for the same words.
constexpr std::uint32_t hash24_drop(std::uint64_t v) {
    return static_cast<std::uint32_t>((((v ^ (v >> 31)) ^ 0x63ull) * 0xBF58476D1CE4E5B9ull) >> 40);
}

float lattice_value(std::uint64_t s, std::int32_t i, std::int32_t j) {
    return 2.0f * hash_unit(s ^ spread(i, kM1) ^ spread(j, kM2)) - 1.0f;
}

float regrow_at(std::uint64_t seed, float x, float y) {
    const std::uint64_t s = seed ^ 5ull;
    const float lx = x / kRegrowLattice;
    const float ly = y / kRegrowLattice;
    const float gx = std::floor(lx);
    const float gy = std::floor(ly);
    const float sx = smoothstep(lx - gx);
    const float sy = smoothstep(ly - gy);
    const std::int32_t i = to_i32(gx);
    const std::int32_t j = to_i32(gy);
    const float v00 = lattice_value(s, i, j);
    const float v10 = lattice_value(s, i + 1, j);
    const float v01 = lattice_value(s, i, j + 1);
    const float v11 = lattice_value(s, i + 1, j + 1);
    const float top = v00 + (v10 - v00) * sx;
    const float bottom = v01 + (v11 - v01) * sx;
    const float n = top + (bottom - top) * sy;
    return clampf(0.5f + 0.85f * n, 0.02f, 0.98f);
}

float clearness(float time, float wipe, float wipe_time, float regrow) {
    const float g =
        clampf(((time - wipe_time - kRegrowWait) * 0.125f - (regrow - 0.12f)) / 0.24f, 0.0f, 1.0f);
    return wipe * (1.0f - g * g * (3.0f - 2.0f * g));
}

// Round half away from zero for a value already clamped to [0, 255]. Subtracting the
// integer part is exact here, so this matches std::round bit for bit, and it keeps
// the per-cell loop free of library calls.
std::uint8_t round_byte(float v) {
    const auto whole = static_cast<std::int32_t>(v);
    const float frac = v - static_cast<float>(whole);
    return static_cast<std::uint8_t>(whole + (frac >= 0.5f ? 1 : 0));
}

void rebase_clock(FrostState& st) {
    const float offset = st.time;
    for (float& w : st.wipe_time) w -= offset;
    st.keep_until -= offset;
    st.time = 0.0f;
}

struct CellRange {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;  // exclusive
};

// Grid columns (or rows) from floor(lo ÷ 4) up to ceil(hi ÷ 4), clipped to [0, count).
CellRange cell_range(float lo, float hi, std::uint32_t count) {
    const std::int32_t first = to_i32(std::floor(lo / static_cast<float>(kFrostCell)));
    const std::int32_t last = to_i32(std::ceil(hi / static_cast<float>(kFrostCell)));
    const std::int64_t b = std::clamp<std::int64_t>(first, 0, count);
    const std::int64_t e = std::clamp<std::int64_t>(last, 0, count);
    if (e <= b) return {};
    return {static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(e)};
}

float cell_centre(std::uint32_t index) {
    return (static_cast<float>(index) + 0.5f) * static_cast<float>(kFrostCell);
}

void reset(FrostState& st) {
    st.phase = FrostPhase::None;
    st.progress = 0.0f;
    st.level = 1.0f;
    std::fill(st.wipe.begin(), st.wipe.end(), 0.0f);
    std::fill(st.wipe_time.begin(), st.wipe_time.end(), kNeverWiped);
    std::fill(st.alpha.begin(), st.alpha.end(), std::uint8_t{0});
    st.drops.clear();
    st.stroke_acc = 0.0f;
    st.prev_cursor.reset();
}

// One dab of the brush: a disc of radius R cleared fully, feathered out to 1.4 R. A
// dab never makes a cell less clear than it is, but restarts its regrowth wait.
void dab(FrostState& st, float px, float py) {
    const float r = st.brush;
    const float reach = 1.4f * r;
    const CellRange cols = cell_range(px - reach, px + reach, st.cols);
    const CellRange rows = cell_range(py - reach, py + reach, st.rows);
    for (std::uint32_t row = rows.begin; row < rows.end; ++row) {
        const float dy = cell_centre(row) - py;
        for (std::uint32_t col = cols.begin; col < cols.end; ++col) {
            const float dx = cell_centre(col) - px;
            const float dist = std::sqrt(dx * dx + dy * dy);
            const float strength = dist <= r ? 1.0f : 1.0f - (dist - r) / (0.4f * r);
            if (!(strength > 0.0f)) continue;
            const std::size_t cell = static_cast<std::size_t>(row) * st.cols + col;
            if (cell_clearness(st, cell) <= strength) {
                st.wipe[cell] = strength;
                st.wipe_time[cell] = st.time;
            }
        }
    }
}

// A new drop somewhere on this step's stroke, placed by hashing the position and
// the seed so that replaying the same strokes gives the same drops.
MeltDrop make_drop(const FrostState& st, FrostPoint prev, FrostPoint cursor) {
    const float dx = cursor.x - prev.x;
    const float dy = cursor.y - prev.y;
    const std::uint64_t i = st.drops.size();
    const std::uint64_t q = spread(to_i32(cursor.x), kM1);
    const float a = static_cast<float>(hash24_drop(i * kM2 ^ q ^ st.seed)) * 5.9604645e-8f;
    const float qx = prev.x + a * dx;
    const float qy = prev.y + a * dy;
    const std::int32_t ix = to_i32(qx);
    const std::int32_t jy = to_i32(qy);
    const auto ix3 = static_cast<std::int32_t>(static_cast<std::uint32_t>(ix) + 3u);
    const float b = hash_unit(spread(jy, kM2) ^ st.seed ^ spread(ix3, kM1));
    const float w = hash_unit(st.seed ^ spread(jy, kM1) ^ spread(ix, kM2));
    const float r = st.brush;
    const float scale = r / 28.0f;
    return MeltDrop{qx + (2.0f * w - 1.0f) * r / 2.0f, qy + 0.9f * r, scale * (1.3f + b),
                    kDropLife};
}

void wipe_stroke(FrostState& st, FrostPoint prev, FrostPoint cursor) {
    const float dx = cursor.x - prev.x;
    const float dy = cursor.y - prev.y;
    // A resting pointer jitters by a fraction of a pixel; that is not a wipe.
    if (std::fabs(dx) + std::fabs(dy) <= 0.5f) return;
    const float len = std::sqrt(dx * dx + dy * dy);
    const std::uint32_t n = wipe_dab_count(len, st.brush) - 1;  // sections between dabs
    st.dirty = true;
    st.keep_until = st.time + kKeepRecomputing;
    for (std::uint32_t i = 0; i <= n; ++i) {
        const float fi = static_cast<float>(i);
        const float fn = static_cast<float>(n);
        dab(st, prev.x + dx * fi / fn, prev.y + dy * fi / fn);
    }

    // Every 2.5 R of travel squeezes out one drop; the travel is used up even when
    // the glass already carries as many drops as it can.
    st.stroke_acc += len;
    const float per_drop = 2.5f * st.brush;
    while (st.stroke_acc >= per_drop) {
        st.stroke_acc -= per_drop;
        if (st.drops.size() < kMaxMeltDrops) st.drops.push_back(make_drop(st, prev, cursor));
    }
}

struct TrailPoint {
    float x;
    float y;
    float r;
};

void move_drops(FrostState& st, float dt, float s) {
    if (st.drops.empty()) return;
    const float scale = st.brush / 28.0f;
    std::vector<TrailPoint> trail;
    trail.reserve(st.drops.size());
    for (MeltDrop& d : st.drops) {
        // A slight stutter, as water does on glass.
        d.y += (std::fabs(std::sin(3.0f * d.life)) * 0.25f + 0.35f) * dt * scale;
        d.life -= s;
        trail.push_back({d.x, d.y, 1.5f * d.size});
    }
    std::erase_if(st.drops, [](const MeltDrop& d) { return !(d.life > 0.0f); });

    for (const TrailPoint& p : trail) {
        const CellRange cols = cell_range(p.x - p.r, p.x + p.r, st.cols);
        const CellRange rows = cell_range(p.y - p.r, p.y + p.r, st.rows);
        for (std::uint32_t row = rows.begin; row < rows.end; ++row) {
            const float dy = cell_centre(row) - p.y;
            for (std::uint32_t col = cols.begin; col < cols.end; ++col) {
                const float dx = cell_centre(col) - p.x;
                if (std::sqrt(dx * dx + dy * dy) <= p.r) {
                    const std::size_t cell = static_cast<std::size_t>(row) * st.cols + col;
                    st.wipe[cell] = 1.0f;
                    st.wipe_time[cell] = st.time;
                }
            }
        }
        st.dirty = true;
        st.keep_until = st.time + kKeepRecomputing;
    }
}

void update_alpha(FrostState& st) {
    const std::size_t count = st.alpha.size();
    std::uint8_t* alpha = st.alpha.data();
    if (!(st.progress > 0.0f)) {
        std::fill(alpha, alpha + count, std::uint8_t{0});
        return;
    }
    const float time = st.time;
    const float level = st.level;
    const float* wipe = st.wipe.data();
    const float* wipe_time = st.wipe_time.data();
    const float* regrow = st.regrow.data();
    // Most of the glass was never wiped: its clearness is exactly 0, so its opacity is
    // the level alone, and only the wiped cells need the regrowth arithmetic.
    const std::uint8_t untouched = round_byte(clampf(level * 255.0f, 0.0f, 255.0f));
    for (std::size_t i = 0; i < count; ++i) {
        if (wipe[i] == 0.0f) {
            alpha[i] = untouched;
            continue;
        }
        const float clear = clearness(time, wipe[i], wipe_time[i], regrow[i]);
        const float a = level * (1.0f - clear);
        alpha[i] = round_byte(clampf(a * 255.0f, 0.0f, 255.0f));
    }
}

}  // namespace

FrostState new_frost_state(std::uint32_t width_px, std::uint32_t height_px, float scale,
                           std::uint64_t seed) {
    FrostState st;
    st.cols = static_cast<std::uint32_t>((std::uint64_t{width_px} + kFrostCell - 1) / kFrostCell);
    st.rows = static_cast<std::uint32_t>((std::uint64_t{height_px} + kFrostCell - 1) / kFrostCell);
    const std::size_t cells = static_cast<std::size_t>(st.cols) * st.rows;
    st.seed = seed;
    st.regrow.resize(cells);
    for (std::uint32_t row = 0; row < st.rows; ++row) {
        const float y = cell_centre(row);
        for (std::uint32_t col = 0; col < st.cols; ++col) {
            st.regrow[static_cast<std::size_t>(row) * st.cols + col] =
                regrow_at(seed, cell_centre(col), y);
        }
    }
    st.wipe.assign(cells, 0.0f);
    st.wipe_time.assign(cells, kNeverWiped);
    st.alpha.assign(cells, 0);
    st.brush = 28.0f * scale;
    return st;
}

void freeze(FrostState& st, float rate) {
    switch (st.phase) {
        case FrostPhase::None:
        case FrostPhase::Melting:
            // Progress stays: frost that was melting grows back from where it was.
            st.phase = FrostPhase::Freezing;
            st.level = 1.0f;
            st.rate = rate;
            break;
        case FrostPhase::Freezing:
            st.rate = std::max(st.rate, rate);
            break;
        case FrostPhase::Frozen:
            break;
    }
}

void melt(FrostState& st) {
    if (st.phase == FrostPhase::Freezing || st.phase == FrostPhase::Frozen) {
        st.phase = FrostPhase::Melting;
    }
}

float cell_clearness(const FrostState& st, std::size_t cell) {
    return clearness(st.time, st.wipe[cell], st.wipe_time[cell], st.regrow[cell]);
}

std::uint32_t wipe_dab_count(float len, float brush) {
    // Dabs R ÷ 3 apart overlap enough that a fast stroke leaves no gaps.
    const float sections = std::ceil(len / (brush / 3.0f));
    const std::uint32_t n = std::max(saturate_cast<std::uint32_t>(sections), 1u);
    return n == UINT32_MAX ? n : n + 1;
}

void step(FrostState& st, float dt, std::optional<FrostPoint> cursor) {
    if (st.phase == FrostPhase::None) {
        st.prev_cursor.reset();
        return;
    }
    const float s = dt / 60.0f;
    if (st.time >= kRebaseAfter) rebase_clock(st);
    st.time += s;

    switch (st.phase) {
        case FrostPhase::Freezing:
            st.progress = std::min(st.progress + s * st.rate, 1.0f);
            st.dirty = true;
            if (st.progress >= 1.0f) st.phase = FrostPhase::Frozen;
            break;
        case FrostPhase::Melting:
            st.level -= 0.5f * s;  // two seconds from full strength
            st.dirty = true;
            if (st.level <= 0.0f) {
                reset(st);
                return;
            }
            break;
        case FrostPhase::Frozen:
        case FrostPhase::None:
            break;
    }

    // Melting glass is water, not frost: the pointer no longer wipes it.
    const bool wipes = st.phase == FrostPhase::Freezing || st.phase == FrostPhase::Frozen;
    if (wipes && cursor && st.prev_cursor) wipe_stroke(st, *st.prev_cursor, *cursor);
    st.prev_cursor = cursor;

    move_drops(st, dt, s);

    if (st.dirty || st.time < st.keep_until) {
        update_alpha(st);
        st.dirty = false;
        st.revision += 1;
    }
    // Running drops change the picture every frame, even when the map did not.
    if (!st.drops.empty()) st.revision += 1;
}

}  // namespace nivora
