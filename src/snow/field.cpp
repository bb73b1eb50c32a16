#include "snow/field.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "base/numeric.h"
#include "snow/tiny_float.h"

namespace nivora {

namespace {

constexpr float kCursorRadius = 110.0f;
constexpr float kMaxCursorMove = 40.0f;
constexpr float kGroundDeposit = 5.2f;
constexpr float kSurfaceDeposit = 5.5f;
constexpr float kGroundSlope = 5.0f;
constexpr float kSurfaceSlope = 3.5f;
constexpr float kSurfacePloughDepth = 3.0f;
constexpr float kFadeTicks = 24.0f;

// Room for the particle caps' worst case, so debris never allocates mid-run.
constexpr std::size_t kParticleReserve = 512;

Flake spawn_above(SnowField& f) {
    return spawn_flake(f.rng, f.width, f.height, false);
}

// Which heights can be inside some window edge's catching band, in rows of 8 px. It only
// rules flakes out quickly; whatever it lets through gets the full test, so results are
// exactly those of testing every surface.
class BandRows {
  public:
    explicit BandRows(const std::vector<DriftSurface>& surfaces) {
        for (const DriftSurface& s : surfaces) {
            const std::int32_t first = row(s.top - s.profile.scale - 2.0f);
            const std::int32_t last = row(s.band_bottom);
            if (first < 0 || last >= kRows) {
                everywhere_ = true;
                return;
            }
            for (std::int32_t r = first; r <= last; ++r) bits_[r / 64] |= 1ull << (r % 64);
        }
    }

    // False only when no band can contain y (rounding is monotonic, so y inside a band
    // maps to a row between the band's first and last rows).
    bool maybe(float y) const {
        if (everywhere_) return true;
        const std::int32_t r = row(y);
        if (r < 0) return false;  // above every band: all of them start below row 0
        if (r >= kRows) return true;
        return (bits_[r / 64] >> (r % 64)) & 1u;
    }

  private:
    static constexpr std::int32_t kRows = 64 * 32;
    static std::int32_t row(float y) { return floor_i32((y + 16.0f) / 8.0f); }

    std::array<std::uint64_t, 32> bits_{};
    bool everywhere_ = false;
};

// The end of a flake's step: whether it lands on a window edge or the ground, or is lost
// below the screen. Returns true when the flake is used up and must be replaced.
// `ground_line` is at or above the ground's snow line everywhere.
bool land_or_lose(SnowField& f, const BandRows& bands, float ground_line, const Flake& flake,
                  float prev_y) {
    const bool can_land = flake.fall_speed > 0.0f && flake.catch_up == 0.0f;
    const float x = flake.x;
    const float y = flake.y;
    if (bands.maybe(y)) {
        for (DriftSurface& s : f.surfaces) {
            if (!(s.top - s.profile.scale - 2.0f <= y && y < s.band_bottom)) continue;
            if (!(s.left < x && x < s.right)) continue;
            if (!(s.left + s.inset < x)) continue;
            const std::int32_t col = column_at(x - s.left - s.inset);
            const float h = column_height(s.profile, col);
            bool lands;
            if (y <= s.top) {
                lands = can_land && x < s.right - s.inset && y >= s.top - h;
            } else {
                // Below the edge already: caught only if it crossed the edge in this step.
                lands = can_land && x < s.right - s.inset && prev_y <= s.top;
            }
            // A full column lets the flake through, on to lower edges or the ground.
            if (lands && deposit(s.profile, col, kSurfaceDeposit)) return true;
        }
    }
    if (can_land && y >= ground_line) {
        const std::int32_t col = column_at(x);
        const float g = column_height(f.ground, col);
        if (y >= f.height - g) {
            deposit(f.ground, col, kGroundDeposit);
            return true;
        }
    }
    return y > f.height + 20.0f;
}

// The highest the ground can get while flakes land in this frame: deposits stop at the
// column capacity, so neither the present heights nor the capacities are exceeded.
float ground_ceiling(const DriftProfile& p) {
    float top = 0.0f;
    for (float h : p.heights) top = std::max(top, h);
    for (float c : p.capacity) top = std::max(top, c);
    return top;
}

void update_flakes(SnowField& f, float step, bool cursor_moves, PointF v) {
    const float k = std::pow(0.94f, step);
    const float s = std::fabs(v.x) + std::fabs(v.y);
    const float wrap = f.width + 20.0f;
    const BandRows bands(f.surfaces);
    const float ground_line = f.height - ground_ceiling(f.ground);
    for (std::size_t i = f.flakes.size(); i-- > 0;) {
        Flake& fl = f.flakes[i];
        if (fl.retiring) continue;
        const float prev_y = fl.y;
        if (cursor_moves) {
            const float dx = fl.x - f.cursor.x;
            const float dy = fl.y - f.cursor.y;
            const float r2 = dx * dx + dy * dy;
            if (r2 < kCursorRadius * kCursorRadius) {
                const float r = std::max(std::sqrt(r2), 0.001f);
                const float q = 1.0f - r / kCursorRadius;
                const float fo = q * q;
                fl.vx += fo * (dx / r * s * 0.012f + v.x * 0.05f);
                fl.vy += fo * (dy / r * s * 0.008f + v.y * 0.035f);
            }
        }
        fl.vx = decay_mul(fl.vx, k);
        fl.vy = decay_mul(fl.vy, k);
        fl.phase += fl.sway_freq * step;
        const float w = std::sin(fl.phase);
        fl.x += (fl.sway_amp * w + fl.vx) * step;
        fl.y += ((0.5f * (w * w) + 0.75f) * fl.fall_speed + fl.vy) * step;
        if (fl.catch_up > 0.0f) {
            float d = std::min(fl.depth + 2.0f, std::max(fl.catch_up * 0.012f, 0.3f)) * step;
            d = std::min(d, fl.catch_up);
            fl.y += d;
            fl.catch_up -= d;
            if (fl.catch_up < 0.5f) fl.catch_up = 0.0f;
        }
        if (fl.x < -10.0f) {
            fl.x += wrap;
        } else if (fl.x > f.width + 10.0f) {
            fl.x -= wrap;
        }
        if (land_or_lose(f, bands, ground_line, fl, prev_y)) f.flakes[i] = spawn_above(f);
    }
}

void plough_path(SnowField& f) {
    const float x0 = f.plough_x;
    const float x1 = f.cursor.x;
    const float y = f.cursor.y;
    const float steps = clampf(std::ceil(std::fabs(x1 - x0) / 6.0f), 1.0f, 16.0f);
    const std::int32_t n = to_i32(steps);
    float prev = x0;
    for (std::int32_t m = 1; m <= n; ++m) {
        const float x = x0 + static_cast<float>(m) * (x1 - x0) / static_cast<float>(n);
        const float dx = x - prev;
        prev = x;
        {
            const std::int32_t col = column_at(x);
            const float g = column_height(f.ground, col);
            if (y > f.height - g - 10.0f) {
                plough(f.ground, col, f.plough_depth, f.height, x, dx, f.particles, f.rng);
            }
        }
        for (DriftSurface& s : f.surfaces) {
            if (!(s.left + s.inset <= x && x <= s.right - s.inset)) continue;
            const std::int32_t col = column_at(x - s.left - s.inset);
            const float ts = s.top - 0.5f * column_height(s.profile, col);
            if (std::fabs(y - ts) < 12.0f) {
                plough(s.profile, col, kSurfacePloughDepth, s.top, x, dx, f.particles, f.rng);
            }
        }
    }
    f.plough_x = x1;
}

void update_clearing(SnowField& f, float step) {
    f.clear_time += step;
    f.frame += 1;
    const float drag = std::pow(0.9f, step);
    const float lost_below = f.height + 30.0f;
    std::erase_if(f.flakes, [&](Flake& fl) {
        if (fl.clear_delay > 0.0f) {
            // Each flake hesitates a moment before it falls away, so they do not all go at once.
            fl.clear_delay -= step;
            fl.y += fl.fall_speed * step;
        } else {
            fl.clear_fade = std::min(fl.clear_fade + step / (fl.depth * 14.0f + 34.0f), 1.0f);
            fl.clear_speed =
                (fl.clear_speed != 0.0f ? fl.clear_speed : fl.fall_speed) + 0.32f * step;
            fl.vx = decay_mul(fl.vx, drag);
            fl.x += fl.vx * step;
            fl.y += fl.clear_speed * step;
        }
        return fl.clear_fade >= 1.0f || fl.y > lost_below;
    });
    melt(f.ground, step, f.clear_time);
    for (DriftSurface& s : f.surfaces) melt(s.profile, step, f.clear_time);
    spawn_drips(f);
    update_particles_clearing(f, step);
}

bool inside_rect(double x, double y, const RectD& r) {
    return (r.left <= x) & (x < r.right) & (r.top <= y) & (y < r.bottom);
}

}  // namespace

SnowField make_snow_field(float width_px, float height_px, float scale, std::uint64_t seed) {
    SnowField f;
    f.width = width_px / scale;
    f.height = height_px / scale;
    f.scale = scale;
    f.rng = XorShift64(seed | 1);
    // One column more than the width needs, so the last partial 3 px have snow too.
    const std::int32_t columns = to_i32(std::ceil(f.width / kColumnWidth) + 1.0f);
    f.ground = new_profile(columns, kGroundScale, false, f.rng);
    f.particles.reserve(kParticleReserve);
    set_intensity(f, kIntensityMedium);
    // The first flakes start well above their places and hurry down to them, so the snow
    // comes in from above rather than popping up all over the screen.
    for (Flake& fl : f.flakes) {
        const float lift = f.height * (0.3f + 0.5f * f.rng.unit());
        fl.catch_up = lift;
        fl.y -= lift;
    }
    return f;
}

std::uint32_t flake_target(const SnowField& f, float multiplier) {
    const float per_area = std::min(f.width * f.height / 4200.0f, 320.0f);
    return round_sat<std::uint32_t>(per_area * multiplier);
}

void set_intensity(SnowField& f, float multiplier) {
    f.intensity = multiplier;
    const std::size_t target = flake_target(f, multiplier);
    std::size_t active = static_cast<std::size_t>(std::count_if(
        f.flakes.begin(), f.flakes.end(), [](const Flake& fl) { return !fl.retiring; }));
    if (active > target) {
        std::size_t surplus = active - target;
        for (std::size_t i = f.flakes.size(); i-- > 0 && surplus > 0;) {
            if (!f.flakes[i].retiring) {
                f.flakes[i].retiring = true;
                --surplus;
            }
        }
    } else if (active < target) {
        std::size_t deficit = target - active;
        for (std::size_t i = f.flakes.size(); i-- > 0 && deficit > 0;) {
            if (f.flakes[i].retiring) {
                f.flakes[i].retiring = false;
                --deficit;
            }
        }
        f.flakes.reserve(f.flakes.size() + deficit);
        for (; deficit > 0; --deficit) {
            Flake fl = spawn_flake(f.rng, f.width, f.height, true);
            fl.opacity = 0.0f;
            f.flakes.push_back(fl);
        }
    }
}

void update(SnowField& f, float step, std::optional<PointF> cursor) {
    if (cursor) {
        const PointF pos{cursor->x / f.scale, cursor->y / f.scale};
        if (!f.cursor_present) f.plough_x = pos.x;
        f.cursor = pos;
        f.cursor_present = true;
    } else {
        f.cursor_present = false;
        f.had_prev_cursor = false;
    }

    if (f.clear_time > 0.0f) {
        update_clearing(f, step);
        return;
    }

    f.frame += 1;

    const float fade = step / kFadeTicks;
    bool faded_out = false;
    for (Flake& fl : f.flakes) {
        if (fl.retiring) {
            fl.opacity = std::max(fl.opacity - fade, 0.0f);
            faded_out |= fl.opacity <= 0.0f;
        } else {
            fl.opacity = std::min(fl.opacity + fade, 1.0f);
        }
    }
    if (faded_out) {
        std::erase_if(f.flakes, [](const Flake& fl) { return fl.retiring && fl.opacity <= 0.0f; });
    }

    PointF v;
    bool moves = false;
    if (f.cursor_present) {
        if (f.had_prev_cursor) {
            // A cursor that jumps far pushes no harder than a brisk move.
            v.x = clampf(f.cursor.x - f.prev_cursor.x, -kMaxCursorMove, kMaxCursorMove);
            v.y = clampf(f.cursor.y - f.prev_cursor.y, -kMaxCursorMove, kMaxCursorMove);
            moves = std::fabs(v.x) + std::fabs(v.y) > 0.5f;
        }
        f.had_prev_cursor = true;
        f.prev_cursor = f.cursor;
    }

    update_flakes(f, step, moves, v);
    update_particles(f, step);

    relax(f.ground, kGroundSlope, f.frame);
    for (DriftSurface& s : f.surfaces) relax(s.profile, kSurfaceSlope, f.frame);

    if (f.cursor_present) plough_path(f);
}

void update_emphasis(SnowField& f, float step, bool dim_over_windows, float scale, PointD origin,
                     RectD monitor_rect, std::span<const WindowRect> window_rects) {
    const float k = std::min(step * 0.125f, 1.0f);
    if (!dim_over_windows) {
        for (Flake& fl : f.flakes) {
            fl.emphasis =
                fl.emphasis < 0.0f ? 1.0f : fl.emphasis + decay_mul(1.0f - fl.emphasis, k);
        }
        return;
    }
    // The usual handful of windows is copied next to each other so the tests of one flake
    // run from registers and cache; any beyond that are read from the snapshot.
    constexpr std::size_t kLocal = 16;
    std::array<RectD, kLocal> local;
    const std::size_t n_local = std::min(window_rects.size(), kLocal);
    for (std::size_t j = 0; j < n_local; ++j) {
        const WindowRect& w = window_rects[j];
        local[j] = {w.left, w.top, w.right, w.bottom};
    }
    const double s = scale;
    for (Flake& fl : f.flakes) {
        const double px = static_cast<double>(fl.x) * s + origin.x;
        const double py = static_cast<double>(fl.y) * s + origin.y;
        // Flakes lie at random places, so the tests are combined without branches.
        bool dim = !inside_rect(px, py, monitor_rect);
        for (std::size_t j = 0; j < n_local; ++j) dim |= inside_rect(px, py, local[j]);
        for (std::size_t j = n_local; j < window_rects.size(); ++j) {
            const WindowRect& w = window_rects[j];
            dim |= inside_rect(px, py, {w.left, w.top, w.right, w.bottom});
        }
        const float target = dim ? 0.0f : 1.0f;
        fl.emphasis =
            fl.emphasis < 0.0f ? target : fl.emphasis + decay_mul(target - fl.emphasis, k);
    }
}

void begin_clear(SnowField& f) {
    if (f.clear_time > 0.0f) return;
    f.clear_time = 0.001f;
    for (Flake& fl : f.flakes) fl.clear_delay = 16.0f * f.rng.unit();
}

bool is_clearing(const SnowField& f) {
    return f.clear_time > 0.0f;
}

bool is_cleared(const SnowField& f) {
    if (!(f.clear_time > 100.0f) || !f.flakes.empty() || !f.particles.empty()) return false;
    if (has_snow(f.ground)) return false;
    return std::none_of(f.surfaces.begin(), f.surfaces.end(),
                        [](const DriftSurface& s) { return has_snow(s.profile); });
}

void clear_drifts(SnowField& f) {
    clear_profile(f.ground);
    for (DriftSurface& s : f.surfaces) clear_profile(s.profile);
    f.particles.clear();
}

void sync_surfaces(SnowField& f, std::span<const SurfaceSpec> specs) {
    std::vector<DriftSurface>& old = f.spare_surfaces;
    old.clear();
    std::swap(old, f.surfaces);
    const bool clearing = f.clear_time > 0.0f;
    for (const SurfaceSpec& spec : specs) {
        const float left = static_cast<float>(spec.x) / f.scale;
        const float top = static_cast<float>(spec.y) / f.scale;
        const float width = static_cast<float>(spec.width) / f.scale;
        const auto it = std::find_if(old.begin(), old.end(),
                                     [&](const DriftSurface& s) { return s.key == spec.key; });
        if (it != old.end()) {
            DriftSurface prev = std::move(*it);
            if (it != old.end() - 1) *it = std::move(old.back());
            old.pop_back();
            // A window nudged by a pixel or two keeps its snow where it was.
            if (std::fabs(prev.left - left) <= 2.0f && std::fabs(prev.top - top) <= 2.0f &&
                std::fabs((prev.right - prev.left) - width) <= 2.0f) {
                f.surfaces.push_back(std::move(prev));
                continue;
            }
            if (!clearing) dislodge(prev, f.particles, f.rng);
        }
        f.surfaces.push_back(new_surface(spec.key, left, top, width, f.rng));
    }
    if (!clearing) {
        for (const DriftSurface& s : old) dislodge(s, f.particles, f.rng);
    }
    old.clear();
}

}  // namespace nivora
