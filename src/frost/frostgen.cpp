/*
 * Generates a frost crystal pattern as a list of line strokes, then runs that work on a background
 * thread. Everything is laid out in a pattern space 1920 units wide whose height keeps the layer's
 * aspect ratio, and finish scales it to pixels at the end. Nuclei along the edges and corners are
 * placed, shuffled and grown into ferns by the recursive grow_branch; painted ferns add to a
 * coarse density grid, which makes later nuclei stop or shorten, so growth order matters. Edge
 * sprinkles and corner rime follow, and the result is normalised and sorted by growth time.
 * FrostGenerator shares a block with its thread: the thread fills it and sets finished, and take
 * joins and moves the strokes out.
 */
#include "frost/frostgen.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <system_error>
#include <utility>

#include "base/fatal.h"
#include "base/numeric.h"
#include "base/pi.h"

namespace nivora {
namespace {

constexpr float kDegree = kPi / 180.0f;

// Per depth: steps are this long at most, side branches this far apart, children this
// long relative to their parent.
constexpr float kSpacing[3] = {14.0f, 4.0f, 3.0f};
// Depth-2 branches never fork, because grow_branch skips forking at depth 2, so the last entry
// only keeps their child_base at zero.
constexpr float kChildLength[3] = {0.48f, 0.32f, 0.0f};

// Floats in their total order as unsigned integers (negatives reversed below the
// positives), so the sort is well defined for every value that might ever appear.
std::uint32_t total_order_key(float v) {
    // Example: 1.0f (0x3F800000) becomes 0xBF800000, while −1.0f (0xBF800000) becomes 0x407FFFFF.
    // Every negative therefore ranks below every positive, and inverting the bits reverses the
    // order of the negatives among themselves.
    const auto bits = std::bit_cast<std::uint32_t>(v);
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

// Stable sort by growth time. A pattern has a few hundred thousand strokes; a radix
// sort of (key, index) pairs followed by one gather is several times faster than a
// comparison sort moving 32-byte records, and stable by construction.
void sort_by_growth_time(std::vector<FrostSegment>& segments) {
    const std::size_t count = segments.size();
    // Nothing to sort for zero or one stroke.
    if (count < 2) return;
    struct Entry {
        std::uint32_t key;
        std::uint32_t index;
    };
    // Each entry carries its key and the stroke's original index, so only the small entries move
    // during the passes.
    std::vector<Entry> entries(count);
    std::vector<Entry> scratch(count);
    for (std::size_t i = 0; i < count; ++i) {
        entries[i] = {total_order_key(segments[i].t), static_cast<std::uint32_t>(i)};
    }
    constexpr int kBits = 11;
    constexpr std::uint32_t kBuckets = 1u << kBits;
    // Three least-significant-digit passes at shifts 0, 11 and 22 cover all 32 key bits; the last
    // pass sees only 10 bits. Each pass is stable, so ties keep their input order.
    for (int shift = 0; shift < 32; shift += kBits) {
        std::vector<std::size_t> offsets(kBuckets + 1, 0);
        for (const Entry& e : entries) ++offsets[((e.key >> shift) & (kBuckets - 1)) + 1];
        // Counts were stored one slot up, so after this prefix sum offsets[b] is the first output
        // slot of bucket b.
        for (std::uint32_t b = 0; b < kBuckets; ++b) offsets[b + 1] += offsets[b];
        // Scattering in input order is what keeps each pass stable.
        for (const Entry& e : entries) scratch[offsets[(e.key >> shift) & (kBuckets - 1)]++] = e;
        // After the swap, entries always holds the latest pass, whatever the number of passes.
        entries.swap(scratch);
    }
    std::vector<FrostSegment> sorted(count);
    // A single gather moves each 32-byte record exactly once.
    for (std::size_t i = 0; i < count; ++i) sorted[i] = segments[entries[i].index];
    segments.swap(sorted);
}

// Whether r − limit < margin at a point. The waves move the limit by at most 0.17
// either way, so most points are decided from r alone; the bounds are a little wider
// than that and float rounding is monotonic, so the answer is always the exact one.
bool within_clear_margin(const FrostGen& gen, float x, float y, float margin) {
    const float half_h = gen.height / 2.0f;
    const float nx = (x - 960.0f) / 960.0f;
    const float ny = (y - half_h) / half_h;
    // The centre is (960, height/2), and nx and ny reach ±1 at the edges. The 0.9 weight stretches
    // the ellipse sideways; for example, the middle of the left edge has r = √0.9 ≈ 0.949.
    const float r = std::sqrt(0.9f * (nx * nx) + ny * ny);
    // Even the largest possible limit leaves the point at or beyond the margin.
    if (r - (gen.coverage + 0.171f) >= margin) return false;
    // Even the smallest possible limit puts the point inside the margin.
    if (r - (gen.coverage - 0.171f) < margin) return true;
    return clear_margin(gen, x, y) < margin;
}

bool inside_pattern(const FrostGen& gen, float x, float y) {
    // Half-open bounds: a point exactly on the right or bottom edge counts as outside.
    return x >= 0.0f && x < gen.width && y >= 0.0f && y < gen.height;
}

int floor_i32(float v) {
    // Floors before converting, so −0.5 gives −1 rather than the 0 that truncation would give.
    return to_i32(std::floor(v));
}

void add_dot(FrostGen& gen, float x, float y, float t, float width, float brightness) {
    // A dot is a zero-length stroke with both ends at the point; its kind is 0.
    gen.segments.push_back(FrostSegment{x, y, x, y, t, width, brightness, 0});
}

// The small crystals and dots along the edges and in the corners keep out of the
// clear middle with a margin, so the clear area keeps a soft but clean rim.
bool too_close_to_centre(const FrostGen& gen, float x, float y) {
    // A positive margin rejects points inside the clear middle and also a band about 0.05 wide
    // just outside it.
    return within_clear_margin(gen, x, y, 0.05f);
}

void sprinkle_edges(FrostGen& gen) {
    const float hn = gen.height;
    for (int candidate = 0; candidate < 9000; ++candidate) {
        const float p = gen.rng.unit();
        const float z = normal_draw(gen);
        // The % 4 keeps side in 0..3 even if the draw yields exactly 4.
        const int side = floor_i32(4.0f * gen.rng.unit()) % 4;
        // Offsets from the edge follow |normal| × 14..44 and are capped at 70 units, so sprinkles
        // hug the border. The cases below place them on the top, bottom, left and right edges.
        const float dist = std::min((14.0f + 30.0f * gen.rng.unit()) * std::fabs(z), 70.0f);
        float x = 0.0f;
        float y = 0.0f;
        switch (side) {
            case 0:
                x = 1920.0f * p, y = dist;
                break;
            case 1:
                x = 1920.0f * p, y = hn - dist;
                break;
            case 2:
                x = dist, y = hn * p;
                break;
            default:
                x = 1920.0f - dist, y = hn * p;
                break;
        }
        // Clamping keeps every candidate at least one unit inside the pattern.
        x = clampf(x, 1.0f, 1919.0f);
        y = clampf(y, 1.0f, hn - 1.0f);
        // Rejected candidates are skipped, so fewer than 9000 items may result.
        if (too_close_to_centre(gen, x, y)) continue;
        const float t0 = 0.15f * gen.rng.unit();
        // About 55% become short depth-1 branches; the rest become dots.
        if (gen.rng.unit() < 0.55f) {
            FrostBranch b;
            b.x = x;
            b.y = y;
            b.angle = kTwoPi * gen.rng.unit();
            b.length = 8.0f + 18.0f * gen.rng.unit();
            b.width = 1.0f;
            b.depth = 1;
            b.brightness = (0.45f + 0.5f * gen.rng.unit()) * 0.9f;
            b.t = t0;
            grow_branch(gen, b);
        } else {
            const float width = 1.2f + 3.2f * gen.rng.unit();
            const float brightness = (0.4f + 0.6f * gen.rng.unit()) * 0.9f;
            add_dot(gen, x, y, t0, width, brightness);
        }
    }
}

void rime_corners(FrostGen& gen) {
    const float hn = gen.height;
    const float corners[4][2] = {{0.0f, 0.0f}, {1920.0f, 0.0f}, {0.0f, hn}, {1920.0f, hn}};
    for (const auto& corner : corners) {
        const bool left = corner[0] == 0.0f;
        const bool top = corner[1] == 0.0f;
        // Each corner gets its own reach of 170..300 units; distances are |normal| × 0.55 ×
        // radius, and the angle stays within the quarter facing into the pattern.
        const float radius = 170.0f + 130.0f * gen.rng.unit();
        for (int candidate = 0; candidate < 2600; ++candidate) {
            const float z = normal_draw(gen);
            const float dist = std::fabs(z) * radius * 0.55f;
            const float a = gen.rng.unit() * (kPi / 2.0f);
            const float dx = dist * std::cos(a);
            const float dy = dist * std::sin(a);
            // Right and bottom corners mirror the offsets inward.
            float x = left ? dx : 1920.0f - dx;
            float y = top ? dy : hn - dy;
            x = clampf(x, 1.0f, 1919.0f);
            y = clampf(y, 1.0f, hn - 1.0f);
            if (too_close_to_centre(gen, x, y)) continue;
            // Rime further from the corner appears later, so it spreads out of it.
            const float t0 = dist / 1100.0f + 0.15f * gen.rng.unit();
            // About 75% of rime candidates become branches; the rest become dots.
            if (gen.rng.unit() < 0.75f) {
                FrostBranch b;
                b.x = x;
                b.y = y;
                b.angle = kTwoPi * gen.rng.unit();
                b.length = 12.0f + 28.0f * gen.rng.unit();
                b.width = 1.2f;
                b.depth = 1;
                b.brightness = (0.5f + 0.5f * gen.rng.unit()) * 0.9f;
                b.t = t0;
                grow_branch(gen, b);
            } else {
                const float width = 1.6f + 3.6f * gen.rng.unit();
                const float brightness = (0.5f + 0.5f * gen.rng.unit()) * 0.9f;
                add_dot(gen, x, y, t0, width, brightness);
            }
        }
    }
}

// Growth times relative to the latest, pixels instead of pattern units, and the order
// by growth time that the painter's binary search relies on.
void finish(std::vector<FrostSegment>& segments, float width_px, float height_px) {
    float latest = 0.0f;
    for (const FrostSegment& s : segments) latest = std::max(latest, s.t);
    // The floor of 0.001 keeps the division finite when every time is zero. Example: with a latest
    // time of 0.8, a stroke at 0.4 becomes 0.5.
    const float m = std::max(latest, 0.001f);
    // One factor scales both axes. Because the pattern height was height_px × 1920 ÷ width_px, y
    // extents land on height_px; for example, 3840×2160 gives k = 2 and a pattern height of 1080.
    const float k = width_px / 1920.0f;
    // A point a hair inside the pattern's right or bottom edge can round onto the
    // layer's edge when scaled; it is kept a hair inside, where everything else is.
    const float max_x = std::nextafter(width_px, 0.0f);
    const float max_y = std::nextafter(height_px, 0.0f);
    for (FrostSegment& s : segments) {
        // Dividing by the latest time keeps the order, and min caps the result at 1.
        s.t = std::min(s.t / m, 1.0f);
        s.x0 = std::min(s.x0 * k, max_x);
        s.y0 = std::min(s.y0 * k, max_y);
        s.x1 = std::min(s.x1 * k, max_x);
        s.y1 = std::min(s.y1 * k, max_y);
        s.width *= k;
    }
    // Sorting comes last, on the final normalised times that the painter searches.
    sort_by_growth_time(segments);
}

}  // namespace

float frost_pattern_height(float width_px, float height_px) {
    // Example: 2560×1440 gives a pattern height of 1080.
    return height_px * 1920.0f / width_px;
}

FrostGen make_frost_gen(float pattern_height, std::uint64_t seed) {
    FrostGen gen;
    gen.seed = seed;
    // The phase of the clear area's waves comes from seed % 1000.
    gen.s = static_cast<float>(seed % 1000);
    // OR-ing in 1 keeps the xorshift state non-zero, since a zero state would only ever yield
    // zeros. The first four outputs are then discarded.
    gen.rng = XorShift64((seed * 0x9E3779B97F4A7C15ull) | 1);
    for (int i = 0; i < 4; ++i) gen.rng.next();
    gen.height = pattern_height;
    // Density cells are 8 units on a side: 1920 ÷ 8 + 1 = 241 columns, and rows likewise cover the
    // height with one to spare.
    gen.density_cols = 241;
    gen.density_rows = floor_i32(pattern_height / 8.0f) + 1;
    gen.density.assign(
        static_cast<std::size_t>(gen.density_cols) * static_cast<std::size_t>(gen.density_rows),
        0.0f);
    return gen;
}

float normal_draw(FrostGen& gen) {
    // Box–Muller transform; the 1e-7 floor keeps log finite and limits |z| to about 5.68.
    const float u1 = std::max(gen.rng.unit(), 1e-7f);
    const float u2 = gen.rng.unit();
    return std::sqrt(-2.0f * std::log(u1)) * std::cos(kTwoPi * u2);
}

float clear_margin(const FrostGen& gen, float x, float y) {
    const float half_h = gen.height / 2.0f;
    const float nx = (x - 960.0f) / 960.0f;
    const float ny = (y - half_h) / half_h;
    const float r = std::sqrt(0.9f * (nx * nx) + ny * ny);
    const float a = std::atan2(ny, nx);
    // Coverage plus 3- and 7-lobed angular waves; a negative result from this function means the
    // point lies inside the clear middle.
    const float limit = gen.coverage + 0.1f * std::sin(3.0f * a + gen.s) +
                        0.07f * std::sin(7.0f * a + 2.3f * gen.s);
    return r - limit;
}

float local_density(const FrostGen& gen, float x, float y) {
    const int cx = floor_i32(x / 8.0f);
    const int cy = floor_i32(y / 8.0f);
    float sum = 0.0f;
    // A 6×6 window of cells, offsets −3..+2 around the point's cell; cells off the grid count as
    // zero.
    for (int j = -3; j <= 2; ++j) {
        const long long row = static_cast<long long>(cy) + j;
        if (row < 0 || row >= gen.density_rows) continue;
        for (int i = -3; i <= 2; ++i) {
            const long long col = static_cast<long long>(cx) + i;
            if (col < 0 || col >= gen.density_cols) continue;
            sum += gen.density[static_cast<std::size_t>(row * gen.density_cols + col)];
        }
    }
    // 2304 = 48 × 48, the window's area in units, so the result is painted stroke area per unit
    // area.
    return sum / 2304.0f;
}

std::vector<FrostNucleus> place_nuclei(FrostGen& gen) {
    const float hn = gen.height;
    std::vector<FrostNucleus> nuclei;
    {
        // Nuclei along the top are spaced 95..135 units apart, with at least 2. Each one jitters
        // within its slot and gets a bottom partner shifted by up to ±20 units.
        const int n = std::max(floor_i32(1920.0f / (95.0f + 40.0f * gen.rng.unit())), 2);
        for (int i = 0; i < n; ++i) {
            const float x =
                (static_cast<float>(i) + gen.rng.unit()) * 1920.0f / static_cast<float>(n);
            nuclei.push_back({x, 1.0f, false});
            const float xb = clampf(x + 40.0f * gen.rng.unit() - 20.0f, 1.0f, 1919.0f);
            nuclei.push_back({xb, hn - 1.0f, false});
        }
    }
    {
        // The same for the left and right edges, spaced along the pattern height.
        const int n = std::max(floor_i32(hn / (95.0f + 40.0f * gen.rng.unit())), 2);
        for (int i = 0; i < n; ++i) {
            const float y = (static_cast<float>(i) + gen.rng.unit()) * hn / static_cast<float>(n);
            nuclei.push_back({1.0f, y, false});
            const float yr = clampf(y + 40.0f * gen.rng.unit() - 20.0f, 1.0f, hn - 1.0f);
            nuclei.push_back({1919.0f, yr, false});
        }
    }
    const float corners[4][2] = {{0.0f, 0.0f}, {1920.0f, 0.0f}, {0.0f, hn}, {1920.0f, hn}};
    for (const auto& corner : corners) {
        // Four corner nuclei per corner, each within ±10 units of the corner and clamped inside;
        // they are flagged so they grow longer.
        for (int k = 0; k < 4; ++k) {
            const float x = corner[0] + 20.0f * gen.rng.unit() - 10.0f;
            const float y = corner[1] + 20.0f * gen.rng.unit() - 10.0f;
            nuclei.push_back({clampf(x, 1.0f, 1919.0f), clampf(y, 1.0f, hn - 1.0f), true});
        }
    }
    return nuclei;
}

void grow_nucleus(FrostGen& gen, const FrostNucleus& nucleus) {
    const float hn = gen.height;
    const float x0 = nucleus.x;
    const float y0 = nucleus.y;

    // Aim at a random point of the middle, with some scatter.
    const float tx = 576.0f + 768.0f * gen.rng.unit();
    const float ty = (0.3f + 0.4f * gen.rng.unit()) * hn;
    const float theta = std::atan2(ty - y0, tx - x0) + 0.45f * normal_draw(gen);
    const float c = std::cos(theta);
    const float s = std::sin(theta);

    // How far the frost may reach before it would enter the clear middle.
    float d = 60.0f;
    // Marches in 10-unit steps from 60 units out; d stops at the first step outside the pattern or
    // inside the clear middle, or at 800.
    while (d < 800.0f) {
        const float px = x0 + d * c;
        const float py = y0 + d * s;
        if (!inside_pattern(gen, px, py) || within_clear_margin(gen, px, py, 0.0f)) break;
        d += 10.0f;
    }

    float cap = 0.0f;
    float f = 0.0f;
    // Corner ferns get a cap of 480..650 and a fraction of 0.85..1.05; edge ferns get 260..520 and
    // 0.65..1.05. Example: d = 400, f = 0.8 and cap = 300 give a length of 300.
    if (nucleus.corner) {
        cap = 480.0f + 170.0f * gen.rng.unit();
        f = 0.85f + 0.2f * gen.rng.unit();
    } else {
        cap = 260.0f + 260.0f * gen.rng.unit();
        f = 0.65f + 0.4f * gen.rng.unit();
    }
    float length = std::min(d * f, cap);

    // Ferns do not grow into ferns: dense frost just ahead stops a nucleus, dense
    // frost a little further shortens it.
    if (local_density(gen, x0 + 30.0f * c, y0 + 30.0f * s) > 0.35f) return;
    if (local_density(gen, x0 + 60.0f * c, y0 + 60.0f * s) > 0.22f) length *= 0.45f;
    // A fern shorter than 40 units after shortening is not grown at all.
    if (length < 40.0f) return;

    const float choice = gen.rng.unit();
    const float t0 = 0.1f + 0.35f * gen.rng.unit();
    FrostBranch b;
    b.x = x0;
    b.y = y0;
    b.angle = theta;
    b.length = length;
    b.depth = 0;
    b.curvature = 0.0f;
    b.t = t0;
    // 80% are bright kind-0 ferns that add to the density grid; the rest are faint kind-1 ferns
    // that leave the grid untouched and so never block later nuclei.
    if (choice < 0.8f) {
        b.width = 2.8f + gen.rng.unit();
        b.brightness = 0.62f + 0.38f * gen.rng.unit();
        b.kind = 0;
        b.paint = true;
    } else {
        b.width = 1.8f;
        b.brightness = 0.42f;
        b.kind = 1;
        b.paint = false;
    }
    grow_branch(gen, b);
}

void grow_branch(FrostGen& gen, const FrostBranch& branch) {
    const int depth = std::clamp(branch.depth, 0, 2);
    const float length = branch.length;
    int n = 0;
    // Steps are about 2.5 units at depth 0 and 3 at depth 1; depth 2 takes 1..3 steps. Example: a
    // depth-0 fern 100 units long takes 40 steps of h = 2.5.
    if (depth == 0) {
        n = std::max(floor_i32(length / 2.5f), 2);
    } else if (depth == 1) {
        n = std::max(floor_i32(length / 3.0f), 2);
    } else {
        n = std::clamp(floor_i32(length / 4.0f), 1, 3);
    }
    const float h = length / static_cast<float>(n);

    const float z = normal_draw(gen);
    const float spacing = (0.8f + 0.4f * gen.rng.unit()) * kSpacing[depth];
    const float fork_deg =
        depth == 0 ? 30.0f + 12.0f * gen.rng.unit() : 38.0f + 14.0f * gen.rng.unit();
    const float fork = fork_deg * kDegree;
    const float first_fork = (0.3f + 0.7f * gen.rng.unit()) * spacing;
    // A single normal draw per branch gives a constant turn per step, so each branch bends as a
    // smooth arc; children add a curvature term that bends them back toward the parent.
    const float turn = branch.curvature * h / 1.5f + (depth == 0 ? 0.0012f : 0.004f) * z * h * 0.5f;
    const float child_base = length * kChildLength[depth];
    const float child_width =
        std::max(depth == 0 ? branch.width * 0.5f : branch.width * 0.45f, 0.5f);
    const float child_brightness = 0.95f * branch.brightness;
    const float min_child = depth == 0 ? 8.0f : 3.0f;

    float x = branch.x;
    float y = branch.y;
    float theta = branch.angle;
    float t = branch.t;
    // The first fork comes part of a spacing in, so neighbouring ferns do not fork in
    // step with each other.
    float since_fork = first_fork;

    for (int i = 0; i < n; ++i) {
        theta += turn;
        const float nx = x + h * std::cos(theta);
        const float ny = y + h * std::sin(theta);
        // Leaving the pattern ends the whole branch, including any forks it would still have made.
        if (!inside_pattern(gen, nx, ny)) return;
        // The −0.06 margin stops a step only when it lies more than 0.06 inside the clear middle,
        // so tips may reach slightly into it.
        if (within_clear_margin(gen, nx, ny, -0.06f)) return;

        const float f = static_cast<float>(i) / static_cast<float>(n);
        // f runs from 0 toward 1 along the branch, and fade falls from 1 toward 0.
        const float fade = std::pow(1.0f - f, 0.8f);
        // Growth time advances with distance, h ÷ 1100 per step, so strokes further along appear
        // later; width tapers down to a floor of 0.35.
        t += h / 1100.0f;
        const float width = branch.width * fade + 0.35f;
        gen.segments.push_back(FrostSegment{x, y, nx, ny, t, width,
                                            (1.0f - 0.2f * f) * branch.brightness, branch.kind});
        // Painted branches add width × length (at least 1) to the cell of each step's end; ends
        // outside the grid add nothing.
        if (branch.paint) {
            const float dx = nx - x;
            const float dy = ny - y;
            const float seg_len = std::sqrt(dx * dx + dy * dy);
            const int cx = floor_i32(nx / 8.0f);
            const int cy = floor_i32(ny / 8.0f);
            if (cx >= 0 && cx < gen.density_cols && cy >= 0 && cy < gen.density_rows) {
                gen.density[static_cast<std::size_t>(cy) *
                                static_cast<std::size_t>(gen.density_cols) +
                            static_cast<std::size_t>(cx)] += width * std::max(seg_len, 1.0f);
            }
        }
        x = nx;
        y = ny;

        if (depth >= 2) continue;
        since_fork += h;
        // A fork needs a spacing's worth of distance since the last one and must lie past the
        // first 3% of the branch.
        if (since_fork < spacing || !(f > 0.03f)) continue;

        const float base =
            (0.55f + 0.75f * gen.rng.unit()) * std::min(4.5f * f, 1.0f) * fade * child_base;
        for (const float side : {-1.0f, 1.0f}) {
            // Each side forks with 93% chance, and 7% of those children are cut to 40%. Children
            // below min_child are skipped.
            if (gen.rng.unit() < 0.93f) {
                float child_len = (0.8f + 0.35f * gen.rng.unit()) * base;
                if (gen.rng.unit() < 0.07f) child_len *= 0.4f;
                if (child_len >= min_child) {
                    FrostBranch child;
                    child.x = x;
                    child.y = y;
                    child.angle = theta + side * (fork * (0.85f + 0.3f * gen.rng.unit()));
                    child.length = child_len;
                    child.width = child_width;
                    child.depth = depth + 1;
                    child.brightness = child_brightness;
                    child.curvature = -side * (0.002f + 0.004f * gen.rng.unit());
                    // A child starts at the parent's current time, so it grows out only after the
                    // parent has reached the fork.
                    child.t = t;
                    child.kind = branch.kind;
                    child.paint = branch.paint;
                    grow_branch(gen, child);
                }
            }
            // The spacing restarts after either side is tried, whether or not a child grew.
            since_fork = 0.0f;
        }
    }
}

std::vector<FrostSegment> generate_frost(float width_px, float height_px, std::uint64_t seed) {
    // Non-positive, NaN or infinite sizes yield an empty pattern.
    if (!(width_px > 0.0f) || !(height_px > 0.0f) || !std::isfinite(width_px) ||
        !std::isfinite(height_px)) {
        return {};
    }
    const float hn = frost_pattern_height(width_px, height_px);
    // An extreme aspect ratio can overflow the pattern height to infinity.
    if (!std::isfinite(hn)) return {};

    FrostGen gen = make_frost_gen(hn, seed);
    std::vector<FrostNucleus> nuclei = place_nuclei(gen);
    // Fisher–Yates shuffle from the back; % k keeps j below k. The order matters because earlier
    // painted ferns raise the density that stops later ones.
    for (std::size_t k = nuclei.size(); k >= 2; --k) {
        const auto j = static_cast<std::size_t>(floor_i32(static_cast<float>(k) * gen.rng.unit()) %
                                                static_cast<int>(k));
        std::swap(nuclei[k - 1], nuclei[j]);
    }
    for (const FrostNucleus& nucleus : nuclei) grow_nucleus(gen, nucleus);
    // Sprinkles and rime come after the ferns and ignore the density grid.
    sprinkle_edges(gen);
    rime_corners(gen);

    std::vector<FrostSegment> segments = std::move(gen.segments);
    finish(segments, width_px, height_px);
    return segments;
}

// ---- The generator thread ----

FrostGenerator& FrostGenerator::operator=(FrostGenerator&& other) noexcept {
    if (this != &other) {
        // The current thread is released first, because assigning to a joinable std::thread would
        // terminate the program.
        release();
        shared_ = std::move(other.shared_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

FrostGenerator::~FrostGenerator() {
    release();
}

void FrostGenerator::release() {
    if (!thread_.joinable()) return;
    // A finished thread is joined at once; an unfinished one keeps its shared block
    // alive by itself and is left to finish on its own.
    if (shared_ && shared_->finished.load(std::memory_order_acquire)) {
        thread_.join();
    } else {
        // The thread's lambda holds its own shared_ptr to the block, so detaching leaves the block
        // alive until the thread is done.
        thread_.detach();
    }
}

bool FrostGenerator::is_finished() const {
    // False with no shared block, as after take or on a default generator.
    return shared_ != nullptr && shared_->finished.load(std::memory_order_acquire);
}

std::vector<FrostSegment> FrostGenerator::take() {
    // Blocks until the thread is done; afterwards the block is dropped, so a second take returns
    // nothing and is_finished reports false.
    if (thread_.joinable()) thread_.join();
    std::vector<FrostSegment> result;
    if (shared_) result = std::move(shared_->segments);
    shared_.reset();
    return result;
}

FrostGenerator FrostGenerator::ready(std::vector<FrostSegment> segments) {
    // No thread: the block starts finished, so take returns the strokes at once.
    FrostGenerator generator;
    generator.shared_ = std::make_shared<FrostGenerator::Shared>();
    generator.shared_->segments = std::move(segments);
    generator.shared_->finished.store(true, std::memory_order_release);
    return generator;
}

FrostGenerator start_frost_generator(float width_px, float height_px, std::uint64_t seed) {
    FrostGenerator generator;
    generator.shared_ = std::make_shared<FrostGenerator::Shared>();
    try {
        // The thread captures the block by value. The release store after the strokes are written
        // pairs with the acquire loads, so a reader that sees finished also sees the strokes.
        generator.thread_ = std::thread([shared = generator.shared_, width_px, height_px, seed] {
            setup_current_thread("frost-generator", ThreadPriority::BelowNormal);
            std::vector<FrostSegment> segments;
            try {
                segments = generate_frost(width_px, height_px, seed);
            } catch (const std::exception&) {
                // Out of memory for a huge layer: the painter shows no crystals, and
                // wiping and drops still work.
                segments.clear();
            }
            shared->segments = std::move(segments);
            shared->finished.store(true, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        // A failure to create the thread is treated as fatal; a failure during generation only
        // empties the pattern.
        fatal_error("failed to start frost generator");
    }
    return generator;
}

}  // namespace nivora
