#include "snow/painter.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "base/numeric.h"

namespace nivora {

namespace {

// Falling streaks and drips are a cool blue-white; lying snow and clumps are whiter.
constexpr Color kStreakColor = rgb255(200, 220, 245);
constexpr Color kSnowColor = rgb255(238, 243, 250);
constexpr float kDriftOpacity = 0.92f;
constexpr float kClumpOpacity = 0.95f;
// A drift whose highest column is at most this is bare: nothing is drawn for it.
constexpr float kBareDrift = 0.05f;
// Changed outlines are rebuilt at most this often (in frames) while the snow lies.
constexpr std::uint64_t kRebuildFrames = 6;
// Snow on a window edge rounds off over this many columns at each end.
constexpr float kTaperColumns = 6.0f;

bool is_bare(const DriftProfile& p) {
    return std::none_of(p.heights.begin(), p.heights.end(), [](float h) { return h > kBareDrift; });
}

// How much of a surface column's height is shown: the last six columns at either end
// of a window edge fall off linearly towards the corners.
float taper(std::int32_t i, std::int32_t n) {
    const float up = static_cast<float>(i + 1) / kTaperColumns;
    const float down = static_cast<float>(n - i) / kTaperColumns;
    return std::min(std::min(up, down), 1.0f);
}

// The outline of a drift standing on `base` from `x0` on, in physical pixels.
void build_outline(PathData& path, const DriftProfile& p, float x0, float base, float s) {
    const std::int32_t n = p.columns();
    const auto& h = p.heights;
    path.clear();
    path.fill_mode = FillMode::Winding;
    const float k0 = p.is_surface ? 1.0f / 6.0f : 1.0f;
    path.begin_figure({x0 * s, base * s});
    path.add_line({x0 * s, (base - h[0] * k0) * s});
    for (std::int32_t i = 0; i + 1 < n; ++i) {
        float a = h[static_cast<std::size_t>(i)];
        float b = h[static_cast<std::size_t>(i) + 1];
        if (p.is_surface) {
            a *= taper(i, n);
            b *= taper(i + 1, n);
        }
        const float x = x0 + kColumnWidth * static_cast<float>(i);
        path.add_quadratic_bezier({x * s, (base - a) * s},
                                  {(x + 1.5f) * s, (base - (a + b) / 2.0f) * s});
    }
    path.add_line({(x0 + kColumnWidth * static_cast<float>(n - 1)) * s, base * s});
    path.end_figure(FigureEnd::Closed);
}

// Snow greys and turns translucent as it melts away.
Color drift_color(float melt) {
    if (!(melt > 0.0f)) return kSnowColor;
    return Color{(238.0f - 52.0f * melt) / 255.0f, (243.0f - 34.0f * melt) / 255.0f,
                 (250.0f - 12.0f * melt) / 255.0f, 1.0f - 0.5f * melt};
}

Result<void> draw_drift(SnowPainter& painter, Canvas& canvas, const SnowField& field,
                        const std::string& key, const DriftProfile& profile, float x0, float base) {
    if (is_bare(profile)) {
        painter.drifts.erase(key);
        return {};
    }
    const bool clearing = field.clear_time > 0.0f;
    const std::uint64_t hold = clearing ? 1 : kRebuildFrames;
    auto it = painter.drifts.find(key);
    const bool reuse =
        it != painter.drifts.end() && it->second.geometry &&
        (it->second.version == profile.version || field.frame < it->second.frame + hold);
    if (!reuse) {
        build_outline(painter.outline, profile, x0, base, field.scale);
        auto made = canvas.create_path_geometry(painter.outline);
        if (!made) return std::unexpected(made.error());
        if (it == painter.drifts.end()) it = painter.drifts.try_emplace(key).first;
        it->second = DriftGeometry{std::move(*made), profile.version, field.frame};
    }
    canvas.fill_geometry(*it->second.geometry,
                         Brush::solid(drift_color(profile.melt_level), kDriftOpacity));
    return {};
}

Result<void> draw_flake(Canvas& canvas, GlowDotCache& dots, const Flake& f, float s,
                        bool clearing) {
    const float p = f.clear_fade;
    if (clearing && p > 0.0f) {
        // Switching off: the flake falls away as a short streak that fades as it speeds up.
        const float len = (f.depth + 0.5f) * p * 16.0f + 2.0f;
        const float opacity = (1.0f - p) * f.alpha * f.opacity * 0.9f;
        const float width = std::max(f.size * 1.1f, 0.7f);
        canvas.draw_line({f.x * s, (f.y - len) * s}, {f.x * s, f.y * s},
                         Brush::solid(kStreakColor, opacity), width * s);
        return {};
    }
    float a = f.alpha;
    if (f.depth > 0.55f) a *= 0.86f + 0.14f * std::cos(f.phase);  // near flakes twinkle
    const float e = clampf(f.emphasis, 0.0f, 1.0f);
    const std::uint32_t n = flake_sprite_size(f, s);
    const float opacity = (a + (std::max(a, 0.85f) - a) * e) * f.opacity;
    const float half = static_cast<float>(n) / 2.0f;
    const float x = static_cast<float>(round_sat<std::int32_t>(f.x * s - half));
    const float y = static_cast<float>(round_sat<std::int32_t>(f.y * s - half));
    return draw_glow_dot(canvas, dots, x, y, n, opacity);
}

Result<void> draw_particle(Canvas& canvas, GlowDotCache& dots, const SnowParticle& q, float s,
                           bool clearing) {
    switch (q.kind) {
        case SnowParticleKind::Clump: {
            const float opacity = clearing ? std::max(q.life, 0.0f) * kClumpOpacity : kClumpOpacity;
            const Brush brush = Brush::solid(kSnowColor, opacity);
            canvas.fill_ellipse({{q.x * s, q.y * s}, q.size * s, q.size * s}, brush);
            // A second lobe offset by the rotated shape vector, and a third opposite it on
            // larger clumps: a lump that tumbles as it spins.
            const float c = std::cos(q.rotation), sn = std::sin(q.rotation);
            const float u = q.shape_a * c - q.shape_b * sn;
            const float v = q.shape_b * c + q.shape_a * sn;
            const float r2 = q.shade * q.size;
            canvas.fill_ellipse({{(q.x + u) * s, (q.y + v) * s}, r2 * s, r2 * s}, brush);
            if (q.size > 1.2f) {
                const float r3 = 0.75f * q.shade * q.size;
                canvas.fill_ellipse({{(q.x - 0.9f * v) * s, (q.y + 0.9f * u) * s}, r3 * s, r3 * s},
                                    brush);
            }
            return {};
        }
        case SnowParticleKind::Crumb: {
            const std::uint32_t n = static_cast<std::uint32_t>(
                std::max(round_sat<std::int32_t>(q.size * 4.0f * s), std::int32_t{2}));
            const float half = static_cast<float>(n) / 2.0f;
            return draw_glow_dot(canvas, dots, q.x * s - half, q.y * s - half, n,
                                 q.life * q.life * 0.45f);
        }
        case SnowParticleKind::Drip: {
            const Brush brush = Brush::solid(kStreakColor, q.life * 0.85f);
            canvas.fill_ellipse({{q.x * s, q.y * s}, 1.3f * s, 1.3f * s}, brush);
            canvas.draw_line({q.x * s, q.y * s}, {q.x * s, (q.y - q.trail - 2.0f * q.vy) * s},
                             brush, 1.4f * s);
            return {};
        }
    }
    return {};
}

}  // namespace

std::uint32_t flake_sprite_size(const Flake& flake, float scale) {
    const float e = clampf(flake.emphasis, 0.0f, 1.0f);
    const std::int32_t n = round_sat<std::int32_t>((1.0f + 0.35f * e) * flake.size * 4.0f * scale);
    return static_cast<std::uint32_t>(std::max(n, std::int32_t{2}));
}

Result<void> draw_snow(SnowPainter& painter, Canvas& canvas, GlowDotCache& dots,
                       const SnowField& field) {
    const float s = field.scale;
    const bool clearing = field.clear_time > 0.0f;

    for (const Flake& f : field.flakes) {
        if (auto r = draw_flake(canvas, dots, f, s, clearing); !r) return r;
    }

    for (const DriftSurface& surface : field.surfaces) {
        if (auto r = draw_drift(painter, canvas, field, surface.key, surface.profile,
                                surface.left + surface.inset, surface.top + 0.5f);
            !r)
            return r;
    }

    // Outlines of edges that are gone (window closed, moved, covered) are released.
    std::erase_if(painter.drifts, [&](const auto& entry) {
        const std::string& key = entry.first;
        if (key == kGroundDriftKey) return false;
        return std::none_of(field.surfaces.begin(), field.surfaces.end(),
                            [&](const DriftSurface& d) { return d.key == key; });
    });

    for (const SnowParticle& q : field.particles) {
        if (auto r = draw_particle(canvas, dots, q, s, clearing); !r) return r;
    }

    static const std::string ground_key = kGroundDriftKey;
    return draw_drift(painter, canvas, field, ground_key, field.ground, 0.0f, field.height);
}

}  // namespace nivora
