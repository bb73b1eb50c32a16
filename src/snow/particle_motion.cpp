// How debris moves: clumps fly, land on drifts and break up; crumbs and drips fade.
#include <algorithm>
#include <cmath>

#include "base/numeric.h"
#include "snow/field.h"
#include "snow/tiny_float.h"

namespace nivora {

namespace {

struct Landing {
    DriftProfile* profile = nullptr;
    std::int32_t col = 0;
    float ts = 0.0f;  // the snow line where it landed
};

// Where a falling clump meets snow: a window edge it dropped onto in this step, else the
// ground once it reaches the ground's snow line.
Landing find_landing(SnowField& f, float x, float y, float prev_y) {
    for (DriftSurface& s : f.surfaces) {
        if (!(s.left + s.inset < x && x < s.right - s.inset)) continue;
        const std::int32_t col = column_at(x - s.left - s.inset);
        const float ts = s.top - column_height(s.profile, col);
        if (ts <= y && prev_y <= ts + 1.0f) return {&s.profile, col, ts};
    }
    const std::int32_t col = column_at(x);
    const float ts = f.height - column_height(f.ground, col);
    if (ts <= y) return {&f.ground, col, ts};
    return {};
}

// A landed clump gives its snow back; a whole one breaks into fragments and powder.
void land_clump(SnowField& f, const SnowParticle& c, const Landing& at) {
    if (f.particles.size() < kSplitCap && !c.fragment) {
        const float size_f = std::floor(1.2f * c.size) + 3.0f;
        const std::int32_t n = std::min(to_i32(size_f), 7);
        const float per = 0.6f * c.mass / static_cast<float>(n);
        bump(*at.profile, at.col, c.mass - static_cast<float>(n) * per);
        const float s2 = clampf(c.size * 0.5f, 0.7f, 1.4f);
        for (std::int32_t i = 0; i < n; ++i) {
            SnowParticle p;
            p.size = (0.5f + 0.5f * f.rng.unit()) * s2;
            p.x = c.x + (f.rng.unit() - 0.5f) * c.size;
            p.y = at.ts - 1.0f;
            p.vx = (f.rng.unit() - 0.5f) * 2.4f + 0.3f * c.vx;
            p.vy = -(0.8f + 1.2f * f.rng.unit());
            p.mass = per;
            p.fragment = true;
            set_clump_look(p, f.rng);
            f.particles.push_back(p);
        }
        const int crumbs = 4 + to_i32(std::floor(3.0f * f.rng.unit()));
        crumb_burst(f.particles, f.rng, c.x, at.ts - 1.0f, 0.15f * c.vx, crumbs);
    } else {
        bump(*at.profile, at.col, c.mass);
        crumb_burst(f.particles, f.rng, c.x, at.ts - 1.0f, 0.2f * c.vx, 1);
    }
}

void remove_swap(std::vector<SnowParticle>& v, std::size_t i) {
    if (i + 1 != v.size()) v[i] = v.back();
    v.pop_back();
}

}  // namespace

void update_particles(SnowField& f, float step) {
    const float clump_drag = std::pow(0.99f, step);
    const float fade_drag = std::pow(0.93f, step);
    // Walk only what exists now, from the end: debris made during the walk is appended
    // and moves from the next frame on; a removal swaps in an entry already walked.
    for (std::size_t i = f.particles.size(); i-- > 0;) {
        SnowParticle& p = f.particles[i];
        if (p.kind == SnowParticleKind::Clump) {
            const float prev_y = p.y;
            p.vy += 0.2f * step;
            p.vx = decay_mul(p.vx, clump_drag);
            p.rotation += p.spin * step;
            p.x += p.vx * step;
            p.y += p.vy * step;
            // Rising clumps pass through drifts and window edges.
            if (p.vy > 0.0f) {
                const Landing at = find_landing(f, p.x, p.y, prev_y);
                if (at.profile != nullptr) {
                    const SnowParticle c = p;
                    remove_swap(f.particles, i);
                    land_clump(f, c, at);
                    continue;
                }
            }
            if (p.x > f.width + 20.0f || p.y > f.height + 20.0f || p.x < -20.0f) {
                remove_swap(f.particles, i);
            }
        } else {
            p.vx = decay_mul(p.vx, fade_drag);
            p.vy = p.vy * fade_drag + 0.006f * step;
            p.x += p.vx * step;
            p.y += p.vy * step;
            p.life -= step / 32.0f;
            if (p.life <= 0.0f) remove_swap(f.particles, i);
        }
    }
}

void update_particles_clearing(SnowField& f, float step) {
    const float lost_below = f.height + 20.0f;
    std::erase_if(f.particles, [&](SnowParticle& p) {
        if (p.kind == SnowParticleKind::Drip) {
            p.vy += 0.16f * step;
            p.y += p.vy * step;
            p.life -= step / 34.0f;
            return p.life <= 0.0f;
        }
        p.life = std::min(p.life, 1.0f) - step / 20.0f;
        p.vy += 0.2f * step;
        p.y += p.vy * step;
        return p.life <= 0.0f || p.y > lost_below;
    });
}

void spawn_drips(SnowField& f) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!(f.clear_time < 80.0f) || f.particles.size() > kDripCap || f.surfaces.empty()) return;
        const auto count = static_cast<std::int32_t>(f.surfaces.size());
        const std::int32_t si =
            std::min(to_i32(std::floor(static_cast<float>(count) * f.rng.unit())), count - 1);
        const DriftSurface& s = f.surfaces[static_cast<std::size_t>(si)];
        const std::int32_t n = s.profile.columns();
        const std::int32_t col =
            std::min(to_i32(std::floor(static_cast<float>(n) * f.rng.unit())), n - 1);
        const float h = column_height(s.profile, col);
        if (!(h > 1.0f)) continue;
        SnowParticle d;
        d.x = 3.0f * static_cast<float>(col) + s.left + s.inset + 1.5f;
        d.y = s.top - 0.4f * h;
        d.vx = 0.0f;
        d.vy = 0.1f + 0.3f * f.rng.unit();
        d.size = 1.3f;
        d.life = 1.0f;
        d.trail = 2.0f + 2.0f * f.rng.unit();
        d.kind = SnowParticleKind::Drip;
        f.particles.push_back(d);
    }
}

}  // namespace nivora
