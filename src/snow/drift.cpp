/*
 * Keeps the per-column snow heights of one drift, either the ground or a window edge. new_profile
 * fixes each column's capacity from sine waves seeded by the column count. deposit, bump and
 * plough then change the heights. Each of them bumps `version` and resets `settle`, which gives
 * relax its next rounds of smoothing. melt and clear_profile empty the heights during switch-off,
 * and dislodge turns a surface's snow into clumps.
 */
#include "snow/drift.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "base/numeric.h"

namespace nivora {

namespace {

// A bell curve summing to 0.8: a flake's snow spreads over about 50 px of ground.
constexpr std::array<float, 17> kGroundKernel = {
    0.003085073f, 0.007078239f, 0.01453775f, 0.02672889f,  0.04399231f, 0.06481636f,
    0.08548789f,  0.1009338f,   0.1066794f,  0.1009338f,   0.08548789f, 0.06481636f,
    0.04399231f,  0.02672889f,  0.01453775f, 0.007078239f, 0.003085073f};
// Sums to 0.8 like the ground kernel, but spans only 7 columns (21 px) to suit narrow edges.
constexpr std::array<float, 7> kSurfaceKernel = {0.05f, 0.10f, 0.15f, 0.20f, 0.15f, 0.10f, 0.05f};
// Sums to 1, so a clump's whole amount lands unless the scale cap cuts it.
constexpr std::array<float, 5> kBumpWeights = {0.12f, 0.22f, 0.32f, 0.22f, 0.12f};
constexpr std::array<float, 5> kPushWeights = {0.1f, 0.22f, 0.3f, 0.22f, 0.16f};

// At one round per fourth frame, 12 rounds give about 48 frames of settling after the last change.
constexpr std::int32_t kSettleRounds = 12;

bool inside(const DriftProfile& p, std::int32_t j) {
    return j >= 0 && j < p.columns();
}

// Column capacities; the column count seeds the shape so equal-width edges look alike.
void fill_capacity(DriftProfile& p) {
    const std::int32_t n = p.columns();
    // Offsets derived only from n, so two profiles with the same column count get the same
    // capacities.
    const float a = 0.37f * static_cast<float>(n);
    const float b = 1.91f * static_cast<float>(n);
    for (std::int32_t i = 0; i < n; ++i) {
        const float x = kColumnWidth * static_cast<float>(i);
        float c;
        if (p.is_surface) {
            // Ranges from 0.2 to 1.0 of the scale: 0.6 − 0.22 − 0.18 at worst and 0.6 + 0.22 +
            // 0.18 at best.
            c = p.scale *
                (0.6f + 0.22f * std::sin(x / 38.0f + a) + 0.18f * std::sin(x / 14.0f + b));
        } else {
            // Long soft dunes between 0.42 and 1.0 of the scale.
            const float s = std::sin(0.8f * std::sin(x / 90.0f + b) + x / 36.0f + a);
            // sqrt(s² + 0.09) − 0.3 is a softened |s| in [0, 0.744], so dividing by 0.7440307 maps
            // it onto [0, 1].
            c = p.scale * (0.5f + 0.08f * std::sin(x / 200.0f + a) +
                           0.42f * (std::sqrt(s * s + 0.09f) - 0.3f) / 0.7440307f);
        }
        p.capacity[static_cast<std::size_t>(i)] = c;
    }
}

// Adds to a column if it exists and can hold snow, capped at the profile's scale.
void add_capped(DriftProfile& p, std::int32_t j, float amount) {
    if (!inside(p, j)) return;
    const auto u = static_cast<std::size_t>(j);
    // The cap is the scale, not the column's capacity, so clumps can pile above what flakes alone
    // reach.
    if (p.capacity[u] > 0.0f) p.heights[u] = std::min(p.heights[u] + amount, p.scale);
}

}  // namespace

DriftProfile new_profile(std::int32_t columns, float scale, bool is_surface, XorShift64& rng) {
    DriftProfile p;
    // A zero or negative count still yields one column, so heights is never empty.
    const auto n = static_cast<std::size_t>(std::max(columns, 1));
    p.heights.assign(n, 0.0f);
    p.capacity.assign(n, 0.0f);
    p.scale = scale;
    p.is_surface = is_surface;
    p.phase = 10.0f * rng.unit();
    fill_capacity(p);
    return p;
}

DriftSurface new_surface(std::string key, float left, float top, float width, XorShift64& rng) {
    // Two px are kept clear at the ends before fitting whole 3 px columns; width 50 gives floor(46
    // / 3) = 15 columns.
    const std::int32_t n = std::max(to_i32(std::floor((width - 4.0f) / kColumnWidth)), 1);
    DriftSurface s;
    s.key = std::move(key);
    s.profile = new_profile(n, kSurfaceScale, true, rng);
    s.left = left;
    s.top = top;
    s.right = left + width;
    s.band_bottom = top + 16.0f;
    // Centres the columns in the usable width; for width 50 the leftover 1 px splits to give an
    // inset of 0.5 + 2 = 2.5.
    s.inset = ((width - 4.0f) - kColumnWidth * static_cast<float>(n)) / 2.0f + 2.0f;
    return s;
}

bool deposit(DriftProfile& p, std::int32_t col, float amount) {
    if (!inside(p, col)) return false;
    // Written as a negated `<` so a NaN height also refuses the flake.
    if (!(p.heights[static_cast<std::size_t>(col)] < p.capacity[static_cast<std::size_t>(col)])) {
        return false;
    }
    const float* weights = p.is_surface ? kSurfaceKernel.data() : kGroundKernel.data();
    const auto len =
        static_cast<std::int32_t>(p.is_surface ? kSurfaceKernel.size() : kGroundKernel.size());
    // Centres the kernel on col: 8 columns left for the ground kernel, 3 for the surface one.
    const std::int32_t first = col - (len - 1) / 2;
    for (std::int32_t k = 0; k < len; ++k) {
        const std::int32_t j = first + k;
        if (!inside(p, j)) continue;
        const auto u = static_cast<std::size_t>(j);
        // Each column is clamped to its own capacity, and kernel weights falling outside the
        // profile are dropped.
        p.heights[u] = std::min(p.heights[u] + weights[k] * amount, p.capacity[u]);
    }
    p.version += 1;
    p.settle = kSettleRounds;
    return true;
}

void bump(DriftProfile& p, std::int32_t col, float amount) {
    for (std::int32_t k = 0; k < 5; ++k) {
        add_capped(p, col - 2 + k, kBumpWeights[static_cast<std::size_t>(k)] * amount);
    }
    p.version += 1;
    p.settle = kSettleRounds;
}

void relax(DriftProfile& p, float max_slope, std::uint64_t frame) {
    // Returns at once unless the frame is a multiple of 4 and settling rounds remain.
    if (frame % 4 != 0 || p.settle < 1) return;
    p.settle -= 1;
    bool moved = false;
    float* h = p.heights.data();
    const std::size_t n = p.heights.size();
    for (int pass = 0; pass < 3; ++pass) {
        for (std::size_t i = 1; i < n; ++i) {
            const float d = h[i - 1] - h[i];
            if (d > max_slope) {
                // Moves 15% of the excess, capped at 0.006 px per pair and pass, so total snow is
                // conserved; d = 7 with slope 5 moves min(0.3, 0.006) = 0.006.
                const float t = std::min((d - max_slope) * 0.15f, 0.006f);
                h[i - 1] -= t;
                h[i] += t;
                moved = true;
            }
            if (-d > max_slope) {
                const float t = std::min((-d - max_slope) * 0.15f, 0.006f);
                h[i] -= t;
                h[i - 1] += t;
                moved = true;
            }
        }
    }
    if (moved) {
        p.version += 1;
    } else {
        // A round with no movement ends settling early, so later frames skip the passes.
        p.settle = 0;
    }
}

void plough(DriftProfile& p, std::int32_t col, float depth, float base, float x, float dx,
            std::vector<SnowParticle>& particles, XorShift64& rng) {
    float removed = 0.0f;
    // Takes a tent over 15 columns: depth 4 takes up to 4 px at col and 0.5 px at ±7.
    for (std::int32_t k = -7; k <= 7; ++k) {
        const std::int32_t j = col + k;
        if (!inside(p, j)) continue;
        const auto u = static_cast<std::size_t>(j);
        const float take =
            std::min(p.heights[u], (1.0f - static_cast<float>(std::abs(k)) / 8.0f) * depth);
        // Thin powder stays: the cursor only moves snow it can get hold of.
        if (take > 0.2f) {
            p.heights[u] -= take;
            removed += take;
        }
    }
    // Without scraped snow there is nothing to push or throw, and version stays as it was.
    if (removed == 0.0f) return;
    p.version += 1;
    p.settle = kSettleRounds;
    // sp is 0 when still and 1 from 12 px per step; pushed plus carried is 0.95 of the removed
    // snow at any speed.
    const float sp = std::min(std::fabs(dx) / 12.0f, 1.0f);
    const float pushed = (0.65f - 0.35f * sp) * removed;

    // A slow cursor piles snow up on both sides of its path; a moving one pushes it ahead.
    const auto push = [&](std::int32_t o, float share) {
        for (std::int32_t m = 0; m < 5; ++m) {
            // Lands 8 to 12 columns out, just beyond the ±7 columns scraped above.
            add_capped(p, col + (8 + m) * o,
                       share * pushed * kPushWeights[static_cast<std::size_t>(m)]);
        }
    };
    if (std::fabs(dx) <= 0.5f) {
        push(-1, 0.5f);
        push(1, 0.5f);
    } else {
        push(dx < 0.0f ? -1 : 1, 1.0f);
    }

    // carry never exceeds 10 however much is scraped.
    p.carry = std::min(p.carry + (0.3f + 0.35f * sp) * removed, 10.0f);
    throw_plough_clumps(p, col, x, base, dx, particles, rng);
}

void melt(DriftProfile& p, float step, float clear_time) {
    const std::size_t n = p.heights.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Skips empty columns and NaN heights.
        if (!(p.heights[i] > 0.0f)) continue;
        const float fi = static_cast<float>(i);
        // Between 0.55 and 1.45 times scale / 62 per tick, in patches.
        const float r =
            ((std::sin(0.31f * fi + p.phase) * std::sin(0.083f * fi + 1.7f * p.phase) * 0.5f +
              0.5f) *
                 0.9f +
             0.55f) *
            p.scale / 62.0f;
        p.heights[i] = std::max(p.heights[i] - r * step, 0.0f);
    }
    // Reaches 1 after 26 ticks of clearing.
    p.melt_level = std::min(clear_time / 26.0f, 1.0f);
    p.version += 1;
}

void clear_profile(DriftProfile& p) {
    std::fill(p.heights.begin(), p.heights.end(), 0.0f);
    p.version += 1;
}

bool has_snow(const DriftProfile& p) {
    // Thin residue below 0.05 px counts as no snow, so clearing can finish.
    return std::any_of(p.heights.begin(), p.heights.end(), [](float h) { return h > 0.05f; });
}

void dislodge(const DriftSurface& surface, std::vector<SnowParticle>& particles, XorShift64& rng) {
    const std::int32_t n = surface.profile.columns();
    // About 60 groups at most, so a wide window sheds a row of clumps, not a wall.
    const std::int32_t g = std::max((n + 59) / 60, 2);
    for (std::int32_t start = 0; start < n; start += g) {
        const std::int32_t end = std::min(start + g, n);
        float sum = 0.0f;
        for (std::int32_t j = start; j < end; ++j)
            sum += surface.profile.heights[static_cast<std::size_t>(j)];
        // The last group may be short; dividing by g keeps its thin snow from shedding.
        const float mean = sum / static_cast<float>(g);
        // The particle count is checked before each group, so no new group starts once it reaches
        // kShedCap.
        if (mean >= 0.4f && particles.size() < kShedCap) {
            shed_clumps(surface, start, g, mean, sum, particles, rng);
        }
    }
}

}  // namespace nivora
