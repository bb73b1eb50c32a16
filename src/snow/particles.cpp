/*
 * Makes snow debris and appends it to the caller's particle vector. Clumps come from
 * throw_plough_clumps, which spends a drift profile's carried snow, and from shed_clumps, which
 * drops one clump per column group. Each clump goes through set_clump_look, which also marks it a
 * clump with full life, so its size must be set first. crumb_burst adds powder but never grows the
 * vector past kCrumbCap. Every random value comes from the XorShift64 passed in, so the order of
 * calls sets the sequence.
 */
#include "snow/particles.h"

#include <algorithm>
#include <cmath>

#include "base/numeric.h"
#include "snow/drift.h"
#include "snow/flake.h"

namespace nivora {

void set_clump_look(SnowParticle& p, XorShift64& rng) {
    p.shape_a = (rng.unit() - 0.5f) * 1.6f * p.size / 1.9f;
    p.shape_b = (rng.unit() - 0.5f) * 1.6f * p.size / 1.9f;
    p.shade = 0.5f + 0.4f * rng.unit();
    p.rotation = kTwoPi * rng.unit();
    // Smaller clumps spin faster, sizes below 0.8 spin as if they were 0.8, and half of all clumps
    // turn the other way.
    p.spin = (0.06f + 0.18f * rng.unit()) / std::max(p.size, 0.8f);
    if (rng.unit() < 0.5f) p.spin = -p.spin;
    p.life = 1.0f;
    p.trail = 0.0f;
    p.kind = SnowParticleKind::Clump;
}

void crumb_burst(std::vector<SnowParticle>& particles, XorShift64& rng, float x, float y, float vx,
                 int count) {
    if (particles.size() >= kCrumbCap || count <= 0) return;
    // room is taken only after the check above, so it cannot wrap: with 215 particles, a request
    // for 10 crumbs gives 5.
    const std::size_t room = kCrumbCap - particles.size();
    const std::size_t n = std::min(static_cast<std::size_t>(count), room);
    for (std::size_t i = 0; i < n; ++i) {
        SnowParticle c;
        c.x = x + (rng.unit() - 0.5f) * 6.0f;
        c.y = y + (rng.unit() - 0.5f) * 3.0f;
        c.vx = vx + (rng.unit() - 0.5f) * 0.9f;
        c.vy = -0.2f - 0.6f * rng.unit();
        c.size = 0.8f + 0.9f * rng.unit();
        c.life = 1.0f;
        c.kind = SnowParticleKind::Crumb;
        particles.push_back(c);
    }
}

std::size_t count_clumps(const std::vector<SnowParticle>& particles) {
    return static_cast<std::size_t>(
        std::count_if(particles.begin(), particles.end(),
                      [](const SnowParticle& p) { return p.kind == SnowParticleKind::Clump; }));
}

void throw_plough_clumps(DriftProfile& profile, std::int32_t col, float x, float base, float dx,
                         std::vector<SnowParticle>& particles, XorShift64& rng) {
    std::size_t clumps = count_clumps(particles);
    // Each clump takes at least 0.6 from carry, so the loop ends, and anything under 0.6 stays
    // carried. Crumbs pushed here are not counted towards the clump cap.
    while (profile.carry >= 0.6f) {
        if (clumps >= kPloughClumpCap) return;
        SnowParticle c;
        // Mostly small clumps, now and then a big one.
        c.size = std::pow(rng.unit(), 1.6f) * 2.8f + 0.8f;
        const float r = c.size / 1.9f;
        c.mass = std::min(profile.carry, std::max(0.6f, (r * r) * 2.4f));
        profile.carry -= c.mass;
        // off runs from -5 to 5 columns. It is clamped only to read a height, so x may start
        // beyond the profile's ends.
        const std::int32_t off = round_sat<std::int32_t>((2.0f * rng.unit() - 1.0f) * 4.9f);
        const std::int32_t at = std::clamp(col + off, 0, profile.columns() - 1);
        const float h = column_height(profile, at);
        c.x = x + 3.0f * static_cast<float>(off);
        c.y = base - h - 1.0f;
        const float u1 = rng.unit();
        const float u2 = rng.unit();
        c.vx = (0.25f + 0.3f * u1) * dx + (u2 - 0.5f) * 1.8f;
        // Big clumps get less lift; a fast cursor throws harder.
        c.vy = -(2.2f + 3.0f * rng.unit()) -
               std::min(std::fabs(dx) * 0.1f, 3.0f) / std::sqrt(std::max(c.size, 1.0f));
        c.fragment = false;
        set_clump_look(c, rng);
        particles.push_back(c);
        ++clumps;
        if (rng.unit() < 0.5f) crumb_burst(particles, rng, c.x, c.y - 1.0f, 0.15f * dx, 1);
    }
}

void shed_clumps(const DriftSurface& surface, std::int32_t start, std::int32_t g, float mean,
                 float sum, std::vector<SnowParticle>& particles, XorShift64& rng) {
    SnowParticle c;
    // Columns are three pixels wide: start 10 and g 4 put the clump 36 px past the surface's inset
    // left edge.
    c.x = (static_cast<float>(start) + static_cast<float>(g) / 2.0f) * 3.0f + surface.left +
          surface.inset;
    c.y = surface.top - mean - 1.0f;
    c.vx = (rng.unit() - 0.5f) * 1.2f;
    c.vy = -(0.2f + 0.6f * rng.unit());
    c.size = std::min(0.3f * mean, 1.6f) + 1.1f;
    c.mass = sum / 3.0f;
    c.fragment = false;
    set_clump_look(c, rng);
    particles.push_back(c);
    if (rng.unit() < 0.3f) crumb_burst(particles, rng, c.x, c.y - 1.0f, 0.0f, 1);
}

}  // namespace nivora
