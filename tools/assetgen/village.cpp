// The live wallpaper's picture: a snowy village at night under a full moon, 2560 × 1440,
// with the two masks and the scene description drawn from the same geometry.
//
// Every shape is rasterised by the software Canvas into a layer; big surfaces (sky,
// hills, snow, logs, water) take their colour from a shader over the layer's coverage,
// small flat things (windows, trims, bulbs) are painted in colour. The picture is kept
// in floats until the end, so the long sky gradient does not band, and a faint grain is
// added before it is written as JPEG.
//
// The scene's animation relies on this picture's layout: the moon at (2260, 182) on the
// sleigh's path, the hill line near y = 352 where the path rises out of the hills, the
// stars above y = 0.258 · 1440, the foreground cottage (its lights inside x < 1100,
// 480 < y < 1180, its chimney top at (325, 372)), and the river filling
// (1730, 1015)–(2470, 1351), whose reflections the scene ripples.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/hash.h"
#include "base/rng.h"
#include "family.h"
#include "render/png.h"
#include "render/software/software_canvas.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace nivora::assetgen {

namespace {

// Positions in the scene text are stored as fractions of these sizes, and both masks are written
// at half of each.
constexpr int kWidth = 2560, kHeight = 1440;
constexpr PointF kMoon{2260.0f, 182.0f};
constexpr float kMoonRadius = 60.0f;
// 0.258 × 1440 = 371.52. Both the faint stars and the listed stars are scattered only above this
// row.
constexpr float kStarMaxY = 0.258f * kHeight;  // 371.5

// Linear colour in floats with no clamping. Sums above 1 from glows and bright windows are kept
// until the final 8-bit conversion clamps them.
struct Rgb {
    float r = 0, g = 0, b = 0;
};
Rgb operator*(Rgb a, float k) {
    return {a.r * k, a.g * k, a.b * k};
}
Rgb operator+(Rgb a, Rgb b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}
// Plain linear blend. t is not clamped, so callers keep it in [0, 1].
Rgb mix(Rgb a, Rgb b, float t) {
    return a * (1.0f - t) + b * t;
}
Rgb rgb(int r, int g, int b) {
    return {r / 255.0f, g / 255.0f, b / 255.0f};
}

float clamp01(float v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}
// Smoothstep gives 0 at a, 1 at b and a cubic ease between. With a > b, as in the curtain call, it
// runs backwards: sstep(0.16, 0.05, 0.1) has t = (0.1 − 0.16) / (−0.11) ≈ 0.545 and returns about
// 0.57.
float sstep(float a, float b, float x) {
    const float t = clamp01((x - a) / (b - a));
    return t * t * (3 - 2 * t);
}

// Smooth value noise on the integer lattice and a few octaves of it, in [0, 1).
float lattice(int x, int y, std::uint32_t seed) {
    // x goes in the high 32 bits and y in the low, so each lattice point gets its own key.
    // Negative coordinates wrap through uint32 and still stay distinct. The seed is mixed in with
    // a second multiplier, so different seeds give unrelated fields.
    const std::uint64_t k = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) ^
                            static_cast<std::uint32_t>(y);
    return hash_unit((k * 0x9E3779B97F4A7C15ull) ^ (seed * 0xC2B2AE3D27D4EB4Full));
}
// Bilinear blend of the four corner values. The fractions are first eased with 3t² − 2t³, so the
// surface has no creases along cell edges.
float vnoise(float x, float y, std::uint32_t seed) {
    const float fx = std::floor(x), fy = std::floor(y);
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    float tx = x - fx, ty = y - fy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const float a = lattice(ix, iy, seed), b = lattice(ix + 1, iy, seed);
    const float c = lattice(ix, iy + 1, seed), d = lattice(ix + 1, iy + 1, seed);
    return (a + (b - a) * tx) * (1 - ty) + (c + (d - c) * tx) * ty;
}
// Each octave scales the coordinates by 2.03, halves the amplitude and uses its own seed (seed +
// 101·i). Dividing by the summed amplitudes keeps the result in vnoise's range. With 4 octaves,
// norm = 0.5 + 0.25 + 0.125 + 0.0625 = 0.9375.
float fbm(float x, float y, std::uint32_t seed, int octaves = 4) {
    float sum = 0, amp = 0.5f, norm = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += amp * vnoise(x, y, seed + static_cast<std::uint32_t>(i) * 101u);
        norm += amp;
        x *= 2.03f;
        y *= 2.03f;
        amp *= 0.5f;
    }
    return sum / norm;
}

// A smooth line through control points (Catmull-Rom), sampled every pixel column.
std::vector<float> profile(const std::vector<PointF>& pts) {
    // Holds one value per column from 0 to kWidth inclusive (2561 entries), so callers may index
    // with x = kWidth. A column no segment covers stays 0. This is why every profile in generate
    // has control points beyond both edges.
    std::vector<float> out(kWidth + 1, 0.0f);
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
        // The first and last points stand in as their own outer neighbours, so the end segments
        // still have four points to work with.
        const PointF a = pts[i == 0 ? 0 : i - 1], b = pts[i], c = pts[i + 1],
                     d = pts[std::min(i + 2, pts.size() - 1)];
        // Each segment fills the columns from ceil(b.x) to floor(c.x). Columns left of the picture
        // are skipped, and a column exactly on a control point is written twice with the same
        // value.
        for (int x = static_cast<int>(std::ceil(b.x)); x <= static_cast<int>(c.x) && x <= kWidth;
             ++x) {
            if (x < 0) continue;
            const float t = (x - b.x) / (c.x - b.x);
            // Uniform Catmull-Rom in y, with t the fraction of the way from b.x to c.x. At t = 0
            // it gives b.y, and at t = 1 the a and d terms cancel and it gives c.y, so the line
            // passes through every control point.
            out[x] =
                0.5f * (2 * b.y + (c.y - a.y) * t + (2 * a.y - 5 * b.y + 4 * c.y - d.y) * t * t +
                        (3 * b.y - a.y - 3 * c.y + d.y) * t * t * t);
        }
    }
    return out;
}

// A twinkling point for the scene text: x and y in picture pixels, and b its brightness.
struct Light {
    float x, y, b;
};

// The picture in floats, and the canvas that rasterises the layers.
struct Studio {
    // All three planes are row-major with index y · kWidth + x. The two masks hold coverage from 0
    // to 1, raised only through max, so painting can never lower them.
    std::vector<Rgb> pic = std::vector<Rgb>(static_cast<std::size_t>(kWidth) * kHeight);
    std::vector<float> lights_mask =
        std::vector<float>(static_cast<std::size_t>(kWidth) * kHeight, 0.0f);
    std::vector<float> water_mask =
        std::vector<float>(static_cast<std::size_t>(kWidth) * kHeight, 0.0f);
    // A single canvas is reused for every layer. layer() clears it each time, so nothing from an
    // earlier shape leaks into the next.
    std::unique_ptr<Canvas> canvas = create_software_canvas({kWidth, kHeight});
    std::vector<Light> near_lights, far_lights;
    // One point on a house's ground line under each lit window. paint_river turns each into a warm
    // streak running down the water below it.
    std::vector<PointF> reflections;  // warm sources mirrored by the river
    // Cleared when an end_draw or a read-back fails. generate checks it only after all painting is
    // done, so the rest of the picture is still drawn before the run returns 1.
    bool ok = true;

    // There is no bounds check, so every caller keeps x and y inside the picture.
    Rgb& at(int x, int y) { return pic[static_cast<std::size_t>(y) * kWidth + x]; }

    // Draws into a cleared layer and returns its premultiplied pixels.
    PixelBuffer layer(const std::function<void(Canvas&)>& draw) {
        // Clearing to transparent means only this draw's shapes carry alpha. The identity
        // transform puts coordinates in picture pixels.
        canvas->begin_draw();
        canvas->clear({0, 0, 0, 0});
        canvas->set_transform(Matrix3x2::identity());
        draw(*canvas);
        if (!canvas->end_draw()) ok = false;
        // If read-back fails, an empty buffer comes back. over() and shade() return at once on an
        // empty buffer, so that shape is missing and ok records the failure.
        auto px = canvas->target()->read_back();
        if (!px) {
            ok = false;
            return PixelBuffer{};
        }
        return std::move(*px);
    }

    // The layer's colours over the picture.
    void over(const PixelBuffer& px) {
        // Premultiplied source-over: the picture is scaled by (1 − a) and the layer's colour is
        // added as is, since it already carries its alpha. Byte 2 is taken as red and byte 0 as
        // blue.
        if (px.bytes.empty()) return;
        for (int y = 0; y < kHeight; ++y) {
            const std::uint8_t* row = px.bytes.data() + static_cast<std::size_t>(y) * px.pitch;
            for (int x = 0; x < kWidth; ++x) {
                const std::uint8_t* p = row + x * 4;
                if (p[3] == 0) continue;
                const float a = p[3] / 255.0f;
                Rgb& d = at(x, y);
                d = d * (1 - a) + Rgb{p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f};
            }
        }
    }

    // The layer's coverage filled with the shader's colour.
    template <class Shader>
    void shade(const PixelBuffer& px, Shader shader, std::vector<float>* mask = nullptr) {
        // Here the layer's alpha is only coverage. The shader chooses the colour, and alpha blends
        // it in, so an edge pixel with a = 0.5 ends up half shader colour and half what was there.
        // The optional mask keeps the largest coverage seen.
        if (px.bytes.empty()) return;
        for (int y = 0; y < kHeight; ++y) {
            const std::uint8_t* row = px.bytes.data() + static_cast<std::size_t>(y) * px.pitch;
            for (int x = 0; x < kWidth; ++x) {
                const std::uint8_t a8 = row[x * 4 + 3];
                if (a8 == 0) continue;
                const float a = a8 / 255.0f;
                Rgb& d = at(x, y);
                d = mix(d, shader(x, y, d), a);
                if (mask) {
                    float& m = (*mask)[static_cast<std::size_t>(y) * kWidth + x];
                    m = std::max(m, a);
                }
            }
        }
    }

    // A soft round light added to the picture; `mask` marks lamp light for the mask.
    void glow(float cx, float cy, float sigma, Rgb color, float mask_weight) {
        // The loop covers 3.5 sigma each way, where the Gaussian has dropped to exp(−6.125) ≈
        // 0.002. For example, sigma 0.7 gives r = 3 and a 7 × 7 patch. Colours are added rather
        // than blended, so overlapping glows sum.
        const int r = static_cast<int>(sigma * 3.5f) + 1;
        for (int y = std::max(0, static_cast<int>(cy) - r);
             y <= std::min(kHeight - 1, static_cast<int>(cy) + r); ++y)
            for (int x = std::max(0, static_cast<int>(cx) - r);
                 x <= std::min(kWidth - 1, static_cast<int>(cx) + r); ++x) {
                const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
                const float k = std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma));
                at(x, y) = at(x, y) + color * k;
                // The mask takes the larger of its value and k · weight, capped at 1. A weight
                // above 1 saturates the core: with weight 1.6 the mask is 1 wherever k ≥ 0.625.
                if (mask_weight > 0) {
                    float& m = lights_mask[static_cast<std::size_t>(y) * kWidth + x];
                    m = std::max(m, std::min(1.0f, k * mask_weight));
                }
            }
    }
};

// Builds one closed figure of straight edges. pts must not be empty, because front() is read. If
// the canvas cannot build the geometry, nothing is drawn.
void fill_polygon(Canvas& c, const std::vector<PointF>& pts, Color color) {
    PathData path;
    path.begin_figure(pts.front());
    for (std::size_t i = 1; i < pts.size(); ++i) path.add_line(pts[i]);
    path.end_figure();
    if (auto g = c.create_path_geometry(path)) c.fill_geometry(**g, Brush::solid(color));
}

void fill_rect(Canvas& c, float l, float t, float r, float b, Color color) {
    c.fill_rectangle({l, t, r, b}, Brush::solid(color));
}

const Color kWhite{1, 1, 1, 1};

// The outline under a profile, closed along the bottom of the picture.
std::vector<PointF> under(const std::vector<float>& line, float bottom = kHeight) {
    std::vector<PointF> pts;
    for (int x = 0; x <= kWidth; x += 4) pts.push_back({static_cast<float>(x), line[x]});
    pts.push_back({static_cast<float>(kWidth), bottom});
    pts.push_back({0.0f, bottom});
    return pts;
}

// ---- sky, stars, moon ----------------------------------------------------------------

Rgb sky_color(float x, float y) {
    // Gradient from the dark top to lighter blue at y = 430, eased by the 1.25 power; below that
    // row t stays 1. Two moon halos are added on top: a tight one falling by a factor of e every
    // 120 px and a wide one every 520 px.
    const float t = std::pow(clamp01(y / 430.0f), 1.25f);
    Rgb c = mix(rgb(4, 8, 24), rgb(30, 44, 84), t);
    const float d = std::hypot(x - kMoon.x, y - kMoon.y);
    c = c + rgb(120, 132, 160) * (0.55f * std::exp(-d / 120.0f)) +
        rgb(40, 52, 82) * (0.9f * std::exp(-d / 520.0f));
    // Thin high haze lit by the moon.
    const float wisp = sstep(0.55f, 0.8f, fbm(x * 0.0016f, y * 0.008f, 7));
    c = c + rgb(60, 70, 96) * (wisp * 0.16f * (0.35f + std::exp(-d / 700.0f)));
    return c;
}

// Writes every pixel, sampled at pixel centres, so it has to run first; every later step draws
// over it.
void paint_sky(Studio& s) {
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) s.at(x, y) = sky_color(x + 0.5f, y + 0.5f);
}

std::vector<Light> paint_stars(Studio& s, const std::vector<float>& ridge) {
    // A fixed seed makes the same stars on every run, and the star lines in the scene text rely on
    // that.
    XorShift64 rng(0x5EED57A85ull);
    // Faint background stars first: texture only, they do not twinkle.
    for (int i = 0; i < 1400; ++i) {
        const float x = rng.unit() * kWidth, y = rng.unit() * kStarMaxY;
        // Faint stars fade out within 40 px above the ridge. They also fade between 420 and 150 px
        // from the moon, so they sink into its glow instead of stopping at an edge.
        const float fade = sstep(0.0f, 40.0f, ridge[static_cast<int>(x)] - y);
        const float moon = sstep(150.0f, 420.0f, std::hypot(x - kMoon.x, y - kMoon.y));
        const float k = (0.08f + 0.2f * rng.unit()) * fade * moon;
        s.glow(x, y, 0.7f, rgb(200, 215, 255) * k, 0.0f);
    }
    std::vector<Light> stars;
    // Rejection sampling until 220 stars are kept. A candidate is dropped within 22 px above the
    // ridge, within 170 px of the moon, or within 26 px of a kept star. Its brightness is drawn
    // before the test, so rejected candidates still use up random numbers and the outcome stays
    // fixed.
    while (stars.size() < 220) {
        const float x = 6 + rng.unit() * (kWidth - 12), y = 1 + rng.unit() * (kStarMaxY - 1);
        const float b = 0.27f + 0.48f * rng.unit();
        if (y > ridge[static_cast<int>(x)] - 22) continue;
        if (std::hypot(x - kMoon.x, y - kMoon.y) < 170) continue;
        bool close = false;
        for (const Light& o : stars) close |= std::hypot(o.x - x, o.y - y) < 26;
        if (close) continue;
        stars.push_back({x, y, b});
        const Rgb tint = mix(rgb(255, 236, 210), rgb(205, 222, 255), rng.unit());
        // Each star gets two glows: a small core whose size and strength grow with b, and a wide
        // faint halo.
        s.glow(x, y, 0.6f + 0.9f * b, tint * (0.45f + 1.1f * b), 0.0f);
        s.glow(x, y, 3.5f + 4.0f * b, tint * (0.05f * b), 0.0f);
    }
    return stars;
}

void paint_moon(Studio& s) {
    // Scans a square 3 px larger than the disc. cover is 1 inside radius − 0.5, 0 beyond radius +
    // 0.5, and linear between, which gives a one-pixel anti-aliased rim.
    const int r = static_cast<int>(kMoonRadius) + 3;
    for (int y = static_cast<int>(kMoon.y) - r; y <= static_cast<int>(kMoon.y) + r; ++y)
        for (int x = static_cast<int>(kMoon.x) - r; x <= static_cast<int>(kMoon.x) + r; ++x) {
            const float dx = x + 0.5f - kMoon.x, dy = y + 0.5f - kMoon.y;
            const float d = std::hypot(dx, dy);
            const float cover = clamp01(kMoonRadius + 0.5f - d);
            if (cover <= 0) continue;
            // limb = √(1 − d²/R²) is 1 at the centre and 0 at the rim, so the edge is up to 12%
            // darker.
            const float limb = std::sqrt(std::max(0.0f, 1 - (d * d) / (kMoonRadius * kMoonRadius)));
            // Coarse noise picks out the greyer patches, and finer noise adds about ±3% of
            // mottling.
            const float maria = sstep(0.48f, 0.72f, fbm(dx * 0.025f + 3, dy * 0.025f + 5, 21, 5));
            const float craters = fbm(dx * 0.12f, dy * 0.12f, 33, 3);
            Rgb c = mix(rgb(255, 252, 238), rgb(214, 216, 212), 0.45f * maria);
            c = c * (0.95f + 0.06f * craters) * (0.88f + 0.12f * limb);
            s.at(x, y) = mix(s.at(x, y), c, cover);
        }
}

// ---- land ----------------------------------------------------------------------------

void paint_mountains(Studio& s, const std::vector<float>& ridge) {
    // A white polygon under the ridge. Only its coverage is used; the shader supplies the colour.
    auto px = s.layer([&](Canvas& c) { fill_polygon(c, under(ridge), kWhite); });
    s.shade(px, [&](int x, int y, Rgb) {
        // depth runs from 0 at the ridge to 1 at 160 px below it, and lower slopes lose the
        // moonlit tint and darken. rim adds a bright line along the crest that falls by a factor
        // of e every 3 px.
        const float depth = clamp01((y - ridge[x]) / 160.0f);
        // Moonlit faces on the right of each fold, shadowed ones on the left.
        const float fold = fbm(x * 0.006f + y * 0.004f, y * 0.01f, 3, 5);
        const float lit = sstep(0.38f, 0.68f, fold);
        Rgb c = mix(rgb(58, 72, 112), rgb(132, 150, 190), lit * (1 - 0.6f * depth));
        c = mix(c, rgb(44, 58, 96), 0.5f * depth);
        const float rim = std::exp(-(y - ridge[x]) / 3.0f);
        return c + rgb(90, 100, 130) * (0.5f * rim);
    });
}

// Draws a snowy hill under the profile, then firs along its crest. seed drives the tree placement
// and, cut to 32 bits, the snow noise, so one value fixes the whole band.
void paint_forest_ridge(Studio& s, const std::vector<float>& hill, std::uint64_t seed,
                        float tree_min, float tree_max, Rgb snow_hi, Rgb snow_lo) {
    XorShift64 rng(seed);
    auto body = s.layer([&](Canvas& c) { fill_polygon(c, under(hill), kWhite); });
    s.shade(body, [&](int x, int y, Rgb) {
        const float n = fbm(x * 0.004f, y * 0.012f, static_cast<std::uint32_t>(seed), 4);
        const float depth = clamp01((y - hill[x]) / 300.0f);
        // The colour moves from snow_hi to snow_lo with depth (0 at the crest, 1 at 300 px below)
        // and with inverted noise.
        return mix(snow_hi, snow_lo, 0.6f * depth + 0.4f * (1 - n));
    });
    // Fir trees along the crest, some dusted with snow.
    auto trees = s.layer([&](Canvas& c) {
        // Trees are spaced 7 to 23 px apart, and about 35% of spots are skipped. The run starts at
        // −20 and ends past kWidth + 20 so trees cross both edges. The clamp keeps the profile
        // index within its 2561 entries.
        for (float x = -20; x < kWidth + 20; x += 7 + 16 * rng.unit()) {
            if (rng.unit() < 0.35f) continue;
            const float h = tree_min + (tree_max - tree_min) * rng.unit();
            // The base sits 6 to 16 px below the crest, so each trunk stands in the snow rather
            // than on the line.
            const float base =
                hill[std::clamp(static_cast<int>(x), 0, kWidth)] + 6 + 10 * rng.unit();
            const float w = h * (0.34f + 0.1f * rng.unit());
            const float shade = 0.7f + 0.3f * rng.unit();
            const Color dark{0.03f * shade, 0.06f * shade, 0.10f * shade, 1};
            // Four overlapping triangles. Tier 0 runs from base − h down to base − 0.55h with
            // half-width 0.35w; tier 3 runs from base − 0.4h to base − 0.07h with half-width
            // 1.01w. A translucent pale sliver on the right of each tier is the snow.
            for (int tier = 0; tier < 4; ++tier) {
                const float top = base - h + tier * h * 0.2f;
                const float bottom = base - h * (0.55f - tier * 0.16f);
                const float half = w * (0.35f + tier * 0.22f);
                fill_polygon(c, {{x, top}, {x + half, bottom}, {x - half, bottom}}, dark);
                fill_polygon(
                    c, {{x, top + 2}, {x + half * 0.7f, bottom - 3}, {x + half * 0.2f, bottom - 1}},
                    Color{0.42f, 0.48f, 0.62f, 0.55f});
            }
            fill_rect(c, x - 1.5f, base - h * 0.12f, x + 1.5f, base, dark);
        }
    });
    // Trees carry their own colours, so they go through over rather than shade.
    s.over(trees);
}

// ---- houses --------------------------------------------------------------------------

struct House {
    float x, base, w, wall, roof;  // left, ground line, width, wall height, roof height
    int windows;
    bool garland;
    float tone;  // wall colour variation
};

// u and v are fractions across and down the window. d is measured from (0.5, 0.62) with v
// stretched by 1.2, and the colour reaches full orange at d ≥ 0.625. The 1.08 factor pushes the
// bright centre above 1.
Rgb window_light(float u, float v) {
    // Warm interior, brightest low in the middle where the lamp stands.
    const float d = std::hypot(u - 0.5f, (v - 0.62f) * 1.2f);
    return mix(rgb(255, 214, 140), rgb(236, 132, 52), clamp01(d * 1.6f)) * 1.08f;
}

// A catenary-like sag between two hooks, with bulbs every `step` along it.
std::vector<PointF> garland(Canvas& c, PointF a, PointF b, float sag, float step) {
    // The string is drawn as n straight pieces of about 3 px (at least 2). It follows a parabola
    // that dips by sag at the middle, since 4t(1 − t) is 1 at t = 0.5, and sag 0 gives a straight
    // run. A bulb is placed after the first half step of path length, then every step: with step
    // 25, near 12.5, 37.5 and 62.5 px.
    std::vector<PointF> bulbs;
    const int n = std::max(2, static_cast<int>(std::hypot(b.x - a.x, b.y - a.y) / 3));
    PointF prev = a;
    float travelled = step * 0.5f;
    for (int i = 1; i <= n; ++i) {
        const float t = static_cast<float>(i) / n;
        const PointF p{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t + sag * 4 * t * (1 - t)};
        c.draw_line(prev, p, Brush::solid({0.04f, 0.05f, 0.05f, 0.9f}), 1.6f, StrokeStyle::round());
        travelled += std::hypot(p.x - prev.x, p.y - prev.y);
        if (travelled >= step) {
            travelled -= step;
            bulbs.push_back(p);
        }
        prev = p;
    }
    return bulbs;
}

// Eight colours that repeat along a string.
Rgb bulb_color(std::size_t i) {
    static const Rgb palette[] = {rgb(255, 206, 120), rgb(255, 90, 70),   rgb(255, 214, 130),
                                  rgb(110, 220, 120), rgb(255, 196, 100), rgb(120, 170, 255),
                                  rgb(255, 220, 150), rgb(255, 150, 60)};
    return palette[i % 8];
}

// Each bulb gets a wide dim glow and a small bright core, both shifted 0.4 · radius down the
// string. The core's mask weight of 1.6 saturates the lights mask there. The seed's low two bits
// offset the palette, and each bulb becomes a Light with b uniform in [b_lo, b_hi).
void paint_bulbs(Studio& s, const std::vector<PointF>& bulbs, float radius, std::vector<Light>& out,
                 float b_lo, float b_hi, std::uint64_t seed) {
    XorShift64 rng(seed);
    for (std::size_t i = 0; i < bulbs.size(); ++i) {
        const Rgb c = bulb_color(i + static_cast<std::size_t>(seed & 3));
        s.glow(bulbs[i].x, bulbs[i].y + radius * 0.4f, radius * 3.2f, c * 0.16f, 0.7f);
        s.glow(bulbs[i].x, bulbs[i].y + radius * 0.4f, radius * 0.8f,
               mix(c, rgb(255, 255, 240), 0.5f) * 1.6f, 1.6f);
        out.push_back({bulbs[i].x, bulbs[i].y + radius * 0.4f, b_lo + (b_hi - b_lo) * rng.unit()});
    }
}

// Draws the log walls, the gable roof, the window frames, the panes pixel by pixel, then an
// optional garland. Each lit window adds a Light and a reflection point on the house's ground
// line.
void paint_house(Studio& s, const House& h, std::vector<Light>& lights, std::uint64_t seed) {
    XorShift64 rng(seed);
    // top is the wall top. The eave sits 2 px lower so the roof's snow overlaps the wall, and over
    // is an overhang of 8% of the width on each side.
    const float top = h.base - h.wall, eave = top + 2;
    const float over = h.w * 0.08f;
    const Rgb wall_c = mix(rgb(70, 46, 36), rgb(58, 60, 78), h.tone);
    auto walls = s.layer([&](Canvas& c) { fill_rect(c, h.x, top, h.x + h.w, h.base, kWhite); });
    s.shade(walls, [&](int x, int y, Rgb) {
        // Log stripes, about nine over the wall height and at least 8 px each. moon_side brightens
        // the wall from 75% at its left to 100% at its right.
        const float logs =
            0.85f + 0.15f * std::sin((y - top) * 6.2831f / std::max(8.0f, h.wall / 9));
        const float moon_side = 0.75f + 0.25f * (x - h.x) / h.w;
        return wall_c * (0.55f * logs * moon_side);
    });
    // Snowy gable roof, seen from the front: a ridge and two slopes, the snow overhanging.
    auto roof = s.layer([&](Canvas& c) {
        fill_polygon(c,
                     {{h.x - over, eave},
                      {h.x + h.w * 0.5f, top - h.roof},
                      {h.x + h.w + over, eave},
                      {h.x + h.w + over - 3, eave + 6},
                      {h.x - over + 3, eave + 6}},
                     kWhite);
    });
    const float cx = h.x + h.w * 0.5f;
    s.shade(roof, [&](int x, int y, Rgb) {
        // Hard split at the ridge column: only the right slope is lit. Rows below the eave, the
        // overhanging snow lip, are 20% darker.
        const float right = x > cx ? 1.0f : 0.0f;
        const float n = fbm(x * 0.05f, y * 0.05f, 17, 3);
        Rgb c = mix(rgb(150, 166, 208), rgb(214, 224, 246), 0.35f + 0.55f * right);
        return c * (0.9f + 0.12f * n) * (y > eave ? 0.8f : 1.0f);
    });
    // Windows.
    const float win_w = std::min(h.w / (h.windows * 2.0f + 0.6f), h.wall * 0.42f);
    const float win_h = win_w * 1.25f;
    const float gap = (h.w - h.windows * win_w) / (h.windows + 1);
    auto frames = s.layer([&](Canvas& c) {
        for (int i = 0; i < h.windows; ++i) {
            const float wx = h.x + gap + i * (win_w + gap), wy = top + h.wall * 0.3f;
            // A frame 3 px around the glass and a pale sill 4 px deep below it.
            fill_rect(c, wx - 3, wy - 3, wx + win_w + 3, wy + win_h + 3, {0.55f, 0.52f, 0.48f, 1});
            fill_rect(c, wx - 5, wy + win_h, wx + win_w + 5, wy + win_h + 4,
                      {0.85f, 0.88f, 0.96f, 1});
        }
    });
    s.over(frames);
    for (int i = 0; i < h.windows; ++i) {
        const float wx = h.x + gap + i * (win_w + gap), wy = top + h.wall * 0.3f;
        // Each window takes one draw here, plus one more for brightness if lit. Which windows are
        // lit therefore shifts the stream for every later window of the house.
        const bool lit = rng.unit() < 0.9f;
        for (int y = static_cast<int>(wy); y < static_cast<int>(wy + win_h); ++y)
            for (int x = static_cast<int>(wx); x < static_cast<int>(wx + win_w); ++x) {
                const float u = (x - wx) / win_w, v = (y - wy) / win_h;
                // Bars about 2.4 px wide cross at u = 0.5 and v = 0.45. Bars and unlit panes are
                // left out of the lights mask.
                const bool bar =
                    std::abs(u - 0.5f) * win_w < 1.2f || std::abs(v - 0.45f) * win_h < 1.2f;
                Rgb c = lit ? window_light(u, v) : rgb(20, 26, 44);
                if (bar) c = rgb(40, 26, 18);
                s.at(x, y) = c;
                if (lit && !bar) s.lights_mask[static_cast<std::size_t>(y) * kWidth + x] = 1.0f;
            }
        if (lit) {
            s.glow(wx + win_w * 0.5f, wy + win_h * 0.5f, win_w * 0.9f, rgb(255, 170, 80) * 0.12f,
                   0.0f);
            lights.push_back({wx + win_w * 0.5f, wy + win_h * 0.55f, 2.0f + 0.5f * rng.unit()});
            // The point sits at the house's ground line, not the window. Only the mid row's points
            // reach the river, because generate clears the list before painting that row.
            s.reflections.push_back({wx + win_w * 0.5f, h.base});
        }
    }
    if (h.garland) {
        std::vector<PointF> bulbs;
        s.over(s.layer([&](Canvas& c) {
            // Two strings run from the overhang to the roof's centre and back out, each sagging 9
            // px, with bulbs at least 9 px apart.
            const float step = std::max(9.0f, h.w / 10);
            auto l = garland(c, {h.x - over * 0.6f, eave + 4}, {cx, eave + 4}, 9, step);
            auto r = garland(c, {cx, eave + 4}, {h.x + h.w + over * 0.6f, eave + 4}, 9, step);
            bulbs.insert(bulbs.end(), l.begin(), l.end());
            bulbs.insert(bulbs.end(), r.begin(), r.end());
        }));
        // seed ^ 0x77 gives the bulbs a stream apart from the windows' and, through the low bits,
        // their own palette offset.
        paint_bulbs(s, bulbs, 2.2f, lights, 1.143f, 1.7f, seed ^ 0x77);
    }
}

// ---- the foreground cottage ------------------------------------------------------------

void paint_cottage(Studio& s) {
    // The cottage's lights go to near_lights. The scene text keeps only those inside x < 1100 and
    // 480 < y < 1180.
    std::vector<Light>& lights = s.near_lights;
    const float wall_top = 735, ground = 1150, left = 80, right = 1030;
    // Chimney first: the roof's snow covers its foot.
    auto chimney = s.layer([](Canvas& c) { fill_rect(c, 296, 380, 354, 560, kWhite); });
    s.shade(chimney, [](int x, int y, Rgb) {
        // Courses are 22 px tall with 2 px joints. Vertical joints fall every 28 px, shifted 14 px
        // on every other course, so the stones are staggered. The shading brightens across the 58
        // px width.
        const bool joint = (y % 22) < 2 || ((x + ((y / 22) % 2) * 14) % 28) < 2;
        const Rgb stone = mix(rgb(70, 66, 74), rgb(104, 100, 110), fbm(x * 0.2f, y * 0.2f, 5, 2));
        return (joint ? rgb(30, 28, 32) : stone) * (0.55f + 0.45f * (x - 296) / 58.0f);
    });
    s.over(s.layer([](Canvas& c) {
        c.fill_ellipse({{325, 380}, 36, 9}, Brush::solid({0.86f, 0.9f, 0.98f, 1}));
        fill_rect(c, 290, 371, 360, 381, {0.86f, 0.9f, 0.98f, 1});
        c.fill_ellipse({{325, 372}, 35, 5}, Brush::solid({0.9f, 0.93f, 1.0f, 1}));
    }));
    // Log walls.
    auto walls =
        s.layer([&](Canvas& c) { fill_rect(c, left, wall_top - 10, right, ground + 10, kWhite); });
    // Logs 31 px tall, counted from wall_top. A half sine across each log makes it light in the
    // middle and dark at the seams, and its first 7% is a dark gap. The layer starts 10 px above
    // wall_top, where fmod is negative, so those rows get the gap colour too.
    s.shade(walls, [&](int x, int y, Rgb) {
        const float period = 31.0f;
        const float v = std::fmod(y - wall_top, period) / period;
        const float round = std::sin(v * 3.14159f);
        const float grain = fbm(x * 0.012f, y * 0.3f, 9, 3);
        Rgb c = mix(rgb(58, 34, 22), rgb(112, 74, 48), round * (0.6f + 0.4f * grain));
        if (v < 0.07f) c = rgb(26, 16, 12);
        // Moonlight from the upper right, lamplight from the windows.
        return c * (0.58f + 0.22f * (x - left) / (right - left));
    });
    // Windows: three on the front, and a door between them.
    struct Opening {
        float l, t, r, b;
    };
    // Opening rectangles in picture pixels. Frames, glass, glow, garlands and the snow light below
    // all use them.
    const Opening wins[] = {{170, 830, 320, 1010}, {400, 830, 550, 1010}, {810, 830, 960, 1010}};
    const Opening door{630, 880, 740, 1150};
    s.over(s.layer([&](Canvas& c) {
        for (const Opening& o : wins) {
            fill_rect(c, o.l - 14, o.t - 14, o.r + 14, o.b + 14, {0.78f, 0.74f, 0.66f, 1});
            fill_rect(c, o.l - 22, o.b + 10, o.r + 22, o.b + 24, {0.9f, 0.93f, 1.0f, 1});
            // Carved shutters.
            fill_rect(c, o.l - 52, o.t - 10, o.l - 16, o.b + 10, {0.16f, 0.2f, 0.26f, 1});
            fill_rect(c, o.r + 16, o.t - 10, o.r + 52, o.b + 10, {0.16f, 0.2f, 0.26f, 1});
        }
        fill_rect(c, door.l - 12, door.t - 12, door.r + 12, door.b, {0.78f, 0.74f, 0.66f, 1});
        fill_rect(c, door.l, door.t, door.r, door.b, {0.2f, 0.11f, 0.07f, 1});
        // A wreath on the door.
        c.draw_ellipse({{685, 1040}, 26, 26}, Brush::solid({0.05f, 0.2f, 0.1f, 1}), 12);
        c.fill_ellipse({{685, 1064}, 7, 7}, Brush::solid({0.7f, 0.08f, 0.06f, 1}));
    }));
    // Fills an opening with cols × rows panes split by bars about 9 px wide, 4.5 px either side of
    // every grid line, outer edges included. The other pixels get lamp colour, red curtains near
    // the sides and a full lights mask. Each pane centre becomes a Light with b 2.3 or 2.58 in a
    // checkerboard.
    auto paint_glass = [&](const Opening& o, int cols, int rows) {
        for (int y = static_cast<int>(o.t); y < static_cast<int>(o.b); ++y)
            for (int x = static_cast<int>(o.l); x < static_cast<int>(o.r); ++x) {
                const float u = (x - o.l) / (o.r - o.l), v = (y - o.t) / (o.b - o.t);
                const float cu = u * cols, cv = v * rows;
                // cu − round(cu) is the distance to the nearest grid line in panes. Multiplying by
                // the pane width turns it into pixels.
                const bool bar = std::abs(cu - std::round(cu)) * (o.r - o.l) / cols < 4.5f ||
                                 std::abs(cv - std::round(cv)) * (o.b - o.t) / rows < 4.5f;
                if (bar) {
                    s.at(x, y) = rgb(48, 28, 16);
                    continue;
                }
                Rgb c = window_light(u, v);
                // Curtains drawn to the sides.
                const float curtain = sstep(0.16f, 0.05f, std::min(u, 1 - u));
                c = mix(c, rgb(196, 70, 40), 0.75f * curtain);
                s.at(x, y) = c;
                s.lights_mask[static_cast<std::size_t>(y) * kWidth + x] = 1.0f;
            }
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < cols; ++i) {
                const float px = o.l + (i + 0.5f) * (o.r - o.l) / cols;
                const float py = o.t + (j + 0.5f) * (o.b - o.t) / rows;
                lights.push_back({px, py, 2.3f + 0.28f * ((i + j) % 2)});
            }
        s.glow((o.l + o.r) / 2, (o.t + o.b) / 2, (o.r - o.l) * 0.7f, rgb(255, 160, 70) * 0.13f,
               0.0f);
    };
    for (const Opening& o : wins) paint_glass(o, 2, 2);
    // The door gets a single row of two panes, 80 px tall, inset 18 px from its top and sides.
    paint_glass({door.l + 18, door.t + 18, door.r - 18, door.t + 98}, 2, 1);

    // The roof: a long snow-laden roof, ridge high, eaves overhanging the walls.
    const float ridge_y = 455, eave_y = 740;
    // The ridge runs from x 160 to 960 with a slight upward bow. The slopes run down past the
    // walls to the eave at x 1090 and x 12, with rounded snow ends 20 px below the eave line.
    auto roof = s.layer([&](Canvas& c) {
        PathData p;
        p.begin_figure({160, ridge_y});
        p.add_quadratic_bezier({560, ridge_y - 18}, {960, ridge_y});
        p.add_line({1090, eave_y - 8});
        p.add_quadratic_bezier({1100, eave_y + 22}, {1060, eave_y + 20});
        p.add_line({40, eave_y + 20});
        p.add_quadratic_bezier({0, eave_y + 22}, {12, eave_y - 8});
        p.end_figure();
        if (auto g = c.create_path_geometry(p)) c.fill_geometry(**g, Brush::solid(kWhite));
    });
    s.shade(roof, [&](int x, int y, Rgb) {
        // v is 0 at the ridge and 1 at the eave. From 4 px above the eave down, the colour is
        // blended towards a shadowed blue over 20 px.
        const float v = clamp01((y - ridge_y) / (eave_y - ridge_y));
        const float n = fbm(x * 0.01f, y * 0.03f, 44, 4);
        Rgb c = mix(rgb(214, 224, 248), rgb(160, 176, 220), 0.7f * v + 0.3f * n);
        // The snow's thick front edge turns towards the viewer and catches less moonlight.
        if (y > eave_y - 4) c = mix(c, rgb(128, 142, 190), clamp01((y - eave_y + 4) / 20));
        return c;
    });
    // Icicles under the eave.
    XorShift64 rng(0x1C1C1Eull);
    s.over(s.layer([&](Canvas& c) {
        for (float x = 40; x < 1060; x += 9 + 16 * rng.unit()) {
            // A product of two uniforms favours short icicles: lengths run from 8 to 46 px, with a
            // median near 8 + 38 · 0.19 ≈ 15.
            const float len = 8 + 38 * rng.unit() * rng.unit();
            fill_polygon(c,
                         {{x - 3.5f, eave_y + 18}, {x + 3.5f, eave_y + 18}, {x, eave_y + 18 + len}},
                         {0.72f, 0.8f, 0.95f, 0.85f});
        }
    }));
    // Garlands: along the eave, draped across the roof, around the windows and the door.
    std::vector<PointF> bulbs;
    // Eight 127.5 px spans along the eave from x 40 to 1060, and four 175 px spans across the roof
    // at y 500 from 200 to 900. Each window gets a sagging top string and two straight sides (sag
    // 0), and the door gets a top string.
    s.over(s.layer([&](Canvas& c) {
        for (float x = 40; x < 1060; x += 127.5f) {
            auto b = garland(c, {x, eave_y + 26}, {x + 127.5f, eave_y + 26}, 26, 25);
            bulbs.insert(bulbs.end(), b.begin(), b.end());
        }
        for (float x = 200; x < 900; x += 175) {
            auto b = garland(c, {x, 500}, {x + 175, 500}, 30, 25);
            bulbs.insert(bulbs.end(), b.begin(), b.end());
        }
        for (const Opening& o : wins) {
            auto t = garland(c, {o.l - 16, o.t - 20}, {o.r + 16, o.t - 20}, 22, 19);
            auto l = garland(c, {o.l - 18, o.t - 20}, {o.l - 18, o.b + 6}, 0, 24);
            auto r = garland(c, {o.r + 18, o.t - 20}, {o.r + 18, o.b + 6}, 0, 24);
            for (auto* v : {&t, &l, &r}) bulbs.insert(bulbs.end(), v->begin(), v->end());
        }
        auto d = garland(c, {door.l - 16, door.t - 18}, {door.r + 16, door.t - 18}, 24, 18);
        bulbs.insert(bulbs.end(), d.begin(), d.end());
    }));
    // All cottage garland bulbs share one stream, with b from 1.2 to 1.9.
    paint_bulbs(s, bulbs, 3.4f, lights, 1.2f, 1.9f, 0xB01B5);

    // A little fir by the corner, wound with lights.
    const float tx = 1045, tb = 1168, th = 300;
    s.over(s.layer([&](Canvas& c) {
        // Five tiers, each with its top 48 px lower, its bottom 52 px lower and 22 px more
        // half-width. Tier 0 spans y 868 to 948 with half-width 38.
        for (int tier = 0; tier < 5; ++tier) {
            const float top = tb - th + tier * 48, bottom = tb - th + 80 + tier * 52;
            const float half = 38 + tier * 22;
            fill_polygon(c, {{tx, top}, {tx + half, bottom}, {tx - half, bottom}},
                         {0.03f, 0.09f, 0.08f, 1});
            fill_polygon(c,
                         {{tx + 2, top + 6},
                          {tx + half * 0.85f, bottom - 4},
                          {tx + half * 0.45f, bottom - 5}},
                         {0.72f, 0.78f, 0.92f, 0.6f});
        }
        fill_rect(c, tx - 10, tb - 10, tx + 10, tb + 8, {0.12f, 0.07f, 0.05f, 1});
    }));
    std::vector<PointF> tree_bulbs;
    // 54 bulbs spiral 4.2 turns down the tree. At each height, x swings within 85% of half the
    // drop from the tip. Bulbs right of x 1098 are dropped.
    for (int i = 0; i < 54; ++i) {
        const float t = (i + 0.5f) / 54.0f;
        const float y = tb - th + 40 + t * (th - 60);
        const float half = (y - (tb - th)) * 0.5f;
        const float x = tx + half * 0.85f * std::sin(t * 6.2831f * 4.2f);
        if (x > 1098) continue;
        tree_bulbs.push_back({x, y});
    }
    paint_bulbs(s, tree_bulbs, 3.0f, lights, 1.3f, 2.0f, 0x7EE);
    // A glow 8 px above the tip, with mask weight 1 so its core marks the lights mask. It adds no
    // Light.
    s.glow(tx, tb - th - 8, 6, rgb(255, 230, 150) * 1.2f, 1.0f);
    // Lamp light falling on the snow in front of the windows.
    for (const Opening& o : wins) {
        // A warm pool on the snow below each window, from y 1150 to 1330. It widens by half a
        // pixel per row and fades by a factor of e every 80 px.
        for (int y = 1150; y < 1330; ++y)
            for (int x = static_cast<int>(o.l - 80); x < static_cast<int>(o.r + 80); ++x) {
                const float u = (x - (o.l + o.r) / 2) / ((o.r - o.l) * 0.6f + (y - 1150) * 0.5f);
                const float k = std::exp(-u * u * 2) * std::exp(-(y - 1150) / 80.0f);
                s.at(x, y) = s.at(x, y) + rgb(255, 150, 60) * (0.14f * k);
            }
    }
}

// ---- the river ---------------------------------------------------------------------------

void paint_river(Studio& s) {
    // The water's top edge. The polygon starts at the bottom at x 1560, curves up to the first two
    // points, runs straight through the rest and closes down the right edge.
    const std::vector<PointF> shore_top = {{1620, 1070}, {1700, 1012}, {1900, 1002},
                                           {2150, 1008}, {2400, 999},  {2560, 1004}};
    auto water = s.layer([&](Canvas& c) {
        PathData p;
        p.begin_figure({1560, 1440});
        p.add_quadratic_bezier({1600, 1200}, shore_top[0]);
        p.add_quadratic_bezier({1650, 1010}, shore_top[1]);
        for (std::size_t i = 2; i < shore_top.size(); ++i) p.add_line(shore_top[i]);
        p.add_line({2560, 1440});
        p.end_figure();
        if (auto g = c.create_path_geometry(p)) c.fill_geometry(**g, Brush::solid(kWhite));
    });
    const auto& refl = s.reflections;
    s.shade(
        water,
        [&](int x, int y, Rgb) {
            // depth runs from 0 at y 1000 to 1 at y 1400. The ripple noise is sampled 22.5 times
            // faster down than across, which gives thin horizontal bands.
            const float depth = clamp01((y - 1000) / 400.0f);
            Rgb c = mix(rgb(16, 26, 54), rgb(8, 14, 32), depth);
            // Ripples: thin horizontal bands broken along x.
            const float ripple = fbm(x * 0.02f, y * 0.45f, 61, 3);
            const float band = sstep(0.45f, 0.75f, ripple);
            c = c + rgb(40, 54, 90) * (0.35f * band);
            // The moon's path on the water.
            const float mx = (x - kMoon.x) / (26 + 0.14f * (y - 1000));
            const float moon = std::exp(-mx * mx) * (0.25f + 0.9f * band) * (1.1f - 0.5f * depth);
            c = c + rgb(230, 232, 226) * (0.6f * moon);
            // Warm streaks under the lit windows on the far bank.
            for (const PointF& r : refl) {
                const float dy = y - r.y;
                // A streak reaches at most 320 px below its point and 40 px to each side. Its
                // width grows as 5 + 0.05 · dy, and it fades by a factor of e every 140 px.
                if (dy < 0 || dy > 320 || std::abs(x - r.x) > 40) continue;
                const float wx = (x - r.x) / (5 + dy * 0.05f);
                const float k = std::exp(-wx * wx) * std::exp(-dy / 140.0f) * (0.3f + 0.9f * band);
                c = c + rgb(255, 170, 80) * (0.4f * k);
            }
            return c;
        },
        &s.water_mask);
    // Snow on the shores, and a thin dark edge where it meets the water.
    s.over(s.layer([&](Canvas& c) {
        // The shore lines are drawn after the water's mask is taken, so the snow edge covers the
        // water's rim in the picture but not in the mask.
        for (std::size_t i = 0; i + 1 < shore_top.size(); ++i)
            c.draw_line(shore_top[i], shore_top[i + 1], Brush::solid({0.72f, 0.78f, 0.92f, 0.9f}),
                        5, StrokeStyle::round());
        c.draw_line({1560, 1440}, {1620, 1070}, Brush::solid({0.72f, 0.78f, 0.92f, 0.6f}), 6,
                    StrokeStyle::round());
    }));
}

// ---- ground --------------------------------------------------------------------------------

Rgb snow_color(int x, int y, float top) {
    // Long soft drifts: stretched noise, gentle contrast, moonlit on their crests.
    const float n = fbm(x * 0.0012f, y * 0.009f, 91, 5);
    const float drift = sstep(0.3f, 0.75f, n);
    Rgb c = mix(rgb(128, 144, 192), rgb(190, 202, 236), 0.35f + 0.65f * drift);
    c = c * (0.94f + 0.06f * fbm(x * 0.02f, y * 0.05f, 92, 2));
    c = mix(c, rgb(112, 126, 176), 0.3f * clamp01((y - top) / 260.0f));
    // Frost crystals catching the moon.
    if (lattice(x, y, 5) > 0.9992f) c = c + rgb(255, 255, 255) * 0.5f;
    return c;
}

// The profile value at each column is passed to the snow as its top, so darkening is measured from
// the field's own edge.
void paint_snowfield(Studio& s, const std::vector<float>& line) {
    auto px = s.layer([&](Canvas& c) { fill_polygon(c, under(line), kWhite); });
    s.shade(px, [&](int x, int y, Rgb) { return snow_color(x, y, line[x]); });
}

// ---- writing -----------------------------------------------------------------------------

std::vector<std::uint8_t> downsample_mask(const std::vector<float>& m) {
    // Halves both dimensions by averaging 2 × 2 blocks, giving 1280 × 720 bytes, with 1.0 written
    // as 255.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(kWidth / 2) * (kHeight / 2));
    for (int y = 0; y < kHeight / 2; ++y)
        for (int x = 0; x < kWidth / 2; ++x) {
            const std::size_t i = static_cast<std::size_t>(2 * y) * kWidth + 2 * x;
            const float v = (m[i] + m[i + 1] + m[i + kWidth] + m[i + kWidth + 1]) * 0.25f;
            out[static_cast<std::size_t>(y) * (kWidth / 2) + x] =
                static_cast<std::uint8_t>(std::lround(clamp01(v) * 255));
        }
    return out;
}

// Callback for the stb writers. It appends each chunk to the vector passed as ctx, so the whole
// file builds up in memory.
void sink(void* ctx, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(ctx);
    out->insert(out->end(), static_cast<std::uint8_t*>(data),
                static_cast<std::uint8_t*>(data) + size);
}

bool write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

// Five decimals, enough to place a point within a small fraction of a pixel on either axis.
std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.5f", v);
    return buf;
}

// Picks `n` of the candidates spread evenly through the list.
std::vector<Light> pick(const std::vector<Light>& all, std::size_t n) {
    std::vector<Light> out;
    for (std::size_t i = 0; i < n && !all.empty(); ++i) out.push_back(all[i * all.size() / n]);
    return out;
}

int generate(const std::filesystem::path& folder) {
    Studio s;
    const std::vector<float> mountains = profile({{-100, 320},
                                                  {0, 318},
                                                  {260, 292},
                                                  {560, 340},
                                                  {820, 306},
                                                  {1100, 352},
                                                  {1300, 336},
                                                  {1470, 352},
                                                  {1700, 372},
                                                  {1900, 360},
                                                  {2150, 388},
                                                  {2400, 376},
                                                  {2560, 392},
                                                  {2700, 392}});
    // The ridge is the mountain line with about ±7 px of noise, used for the stars, the moon fade
    // and the mountain shape.
    std::vector<float> ridge(mountains);
    for (int x = 0; x <= kWidth; ++x) ridge[x] += 14 * (fbm(x * 0.01f, 0.5f, 12, 4) - 0.5f);

    // The picture is painted back to front, and each step draws over everything before it.
    paint_sky(s);
    const std::vector<Light> stars = paint_stars(s, ridge);
    paint_moon(s);
    paint_mountains(s, ridge);
    paint_forest_ridge(s,
                       profile({{-100, 470},
                                {0, 468},
                                {500, 440},
                                {1000, 486},
                                {1500, 450},
                                {2000, 478},
                                {2560, 455},
                                {2700, 455}}),
                       0xF0AE57, 26, 64, rgb(110, 126, 170), rgb(86, 100, 146));
    // Village slopes and houses, back to front.
    paint_snowfield(s, profile({{-100, 600},
                                {0, 600},
                                {900, 560},
                                {1400, 600},
                                {2000, 590},
                                {2560, 610},
                                {2700, 610}}));
    std::vector<Light> village;
    const House back_row[] = {
        {1160, 700, 120, 60, 50, 2, true, 0.2f}, {1330, 690, 100, 52, 44, 2, false, 0.6f},
        {1880, 700, 110, 56, 46, 2, true, 0.3f}, {2080, 690, 90, 48, 40, 2, false, 0.8f},
        {2300, 705, 130, 60, 52, 3, true, 0.1f}, {2470, 700, 100, 54, 44, 2, false, 0.5f}};
    // The seed is bumped before each house, so the back row uses 101 to 106 and the mid row 107 to
    // 112.
    std::uint64_t seed = 100;
    for (const House& h : back_row) paint_house(s, h, village, ++seed);
    // The church on the rise in the middle of the village.
    {
        // The nave and tower are one shaded layer. The roofs, spire and cross are flat colours
        // laid over them.
        const float cx = 1630, base = 760;
        auto tower = s.layer([&](Canvas& c) {
            fill_rect(c, cx - 110, base - 150, cx + 70, base, kWhite);
            fill_rect(c, cx + 40, base - 260, cx + 110, base, kWhite);
        });
        // Shaded from grey-blue to lighter across 220 px from the nave's left wall.
        s.shade(tower, [&](int x, int, Rgb) {
            return mix(rgb(120, 126, 150), rgb(170, 176, 200), (x - cx + 110) / 220.0f);
        });
        s.over(s.layer([&](Canvas& c) {
            fill_polygon(c, {{cx + 30, base - 258}, {cx + 75, base - 380}, {cx + 120, base - 258}},
                         {0.78f, 0.84f, 0.96f, 1});
            fill_polygon(c, {{cx - 125, base - 148}, {cx - 20, base - 215}, {cx + 50, base - 148}},
                         {0.72f, 0.78f, 0.94f, 1});
            fill_rect(c, cx + 73, base - 410, cx + 77, base - 376, {0.35f, 0.33f, 0.3f, 1});
            fill_rect(c, cx + 66, base - 400, cx + 84, base - 396, {0.35f, 0.33f, 0.3f, 1});
        }));
        // Two nave windows and two tower windows. Each fills the lights mask and adds one village
        // Light with b 2.4.
        const float ws[][4] = {{cx - 90, base - 120, cx - 70, base - 70},
                               {cx - 45, base - 120, cx - 25, base - 70},
                               {cx + 62, base - 225, cx + 88, base - 185},
                               {cx + 64, base - 130, cx + 86, base - 80}};
        for (const auto& o : ws) {
            for (int y = static_cast<int>(o[1]); y < static_cast<int>(o[3]); ++y)
                for (int x = static_cast<int>(o[0]); x < static_cast<int>(o[2]); ++x) {
                    const float v = (y - o[1]) / (o[3] - o[1]);
                    s.at(x, y) = window_light((x - o[0]) / (o[2] - o[0]), v);
                    s.lights_mask[static_cast<std::size_t>(y) * kWidth + x] = 1.0f;
                }
            village.push_back({(o[0] + o[2]) / 2, (o[1] + o[3]) / 2, 2.4f});
        }
    }
    paint_snowfield(s, profile({{-100, 760},
                                {0, 760},
                                {1000, 740},
                                {1500, 800},
                                {2000, 780},
                                {2560, 800},
                                {2700, 800}}));
    const House mid_row[] = {
        {1180, 900, 160, 80, 64, 3, true, 0.1f},  {1420, 930, 150, 76, 60, 2, true, 0.7f},
        {1760, 985, 170, 86, 66, 3, true, 0.25f}, {1980, 990, 140, 74, 58, 2, false, 0.55f},
        {2160, 985, 190, 90, 72, 3, true, 0.15f}, {2400, 992, 150, 80, 62, 2, true, 0.4f}};
    // Drops the back row's reflection points, so only the mid row's windows streak the river.
    s.reflections.clear();
    for (const House& h : mid_row) paint_house(s, h, village, ++seed);
    // It runs after the mid row because it reads the reflections that row has just collected.
    paint_river(s);
    // Foreground snow, rising towards the left under the cottage.
    paint_snowfield(s, profile({{-100, 1130},
                                {0, 1130},
                                {700, 1140},
                                {1200, 1160},
                                {1550, 1230},
                                {1650, 1440},
                                {1700, 1500},
                                {2700, 1500}}));
    // Firs between the cottage and the village, standing in the snow.
    {
        // Each entry is x, base and height in pixels.
        const float firs[][3] = {{1230, 1185, 250},
                                 {1330, 1215, 300},
                                 {1440, 1170, 210},
                                 {1520, 1240, 260},
                                 {1175, 1110, 150}};
        s.over(s.layer([&](Canvas& c) {
            for (const auto& f : firs) {
                const float x = f[0], base = f[1], h = f[2];
                for (int tier = 0; tier < 5; ++tier) {
                    const float top = base - h + tier * h * 0.16f,
                                bottom = base - h * (0.62f - tier * 0.14f);
                    const float half = h * (0.12f + tier * 0.07f);
                    fill_polygon(c, {{x, top}, {x + half, bottom}, {x - half, bottom}},
                                 {0.03f, 0.07f, 0.09f, 1});
                    fill_polygon(c,
                                 {{x + 2, top + 6},
                                  {x + half * 0.9f, bottom - 2},
                                  {x + half * 0.45f, bottom - 3}},
                                 {0.66f, 0.72f, 0.88f, 0.6f});
                }
                c.fill_ellipse({{x, base}, h * 0.3f, 9}, Brush::solid({0.5f, 0.56f, 0.74f, 0.5f}));
            }
        }));
    }
    // Painted after the foreground snow and firs, so the cottage stands in front of them.
    paint_cottage(s);
    // Snow banked up against the cottage's foot.
    {
        std::vector<PointF> bank;
        // A wavy edge near y 1128 that drops 0.9 px per column past x 1100, ending 90 px lower at
        // x 1200.
        for (int x = 0; x <= 1200; x += 8)
            bank.push_back({static_cast<float>(x), 1128 + 10 * std::sin(x * 0.011f) +
                                                       6 * std::sin(x * 0.037f + 1) +
                                                       (x > 1100 ? (x - 1100) * 0.9f : 0.0f)});
        bank.push_back({1200, 1440});
        bank.push_back({0, 1440});
        auto px = s.layer([&](Canvas& c) { fill_polygon(c, bank, kWhite); });
        s.shade(px, [&](int x, int y, Rgb) { return snow_color(x, y, 1130); });
    }

    // A last touch: a soft vignette and fine grain, then 8 bits.
    std::vector<std::uint8_t> rgb8(static_cast<std::size_t>(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // The vignette is centred at 45% of the height. It darkens by up to 22%: at the bottom
            // corners vx = vy = 1, so vig = 0.78.
            const float vx = (x - kWidth * 0.5f) / (kWidth * 0.5f),
                        vy = (y - kHeight * 0.45f) / (kHeight * 0.55f);
            const float vig = 1.0f - 0.22f * std::pow(clamp01((vx * vx + vy * vy) * 0.5f), 1.5f);
            // Grain is ±0.8/255, under one 8-bit step, and comes from a fixed hash, so it is the
            // same on every run.
            const float grain = (lattice(x, y, 77) - 0.5f) * (1.6f / 255.0f);
            const Rgb c = s.at(x, y) * vig;
            std::uint8_t* p = &rgb8[(static_cast<std::size_t>(y) * kWidth + x) * 3];
            const float ch[3] = {c.r, c.g, c.b};
            for (int k = 0; k < 3; ++k)
                p[k] = static_cast<std::uint8_t>(std::lround(clamp01(ch[k] + grain) * 255));
        }
    // Checked only once painting is done. Any failed layer fails the whole run before a file is
    // written.
    if (!s.ok) {
        std::fprintf(stderr, "village: drawing failed\n");
        return 1;
    }

    std::vector<std::uint8_t> jpeg;
    // Three channels, quality 93, encoded into memory through sink.
    if (!stbi_write_jpg_to_func(sink, &jpeg, kWidth, kHeight, 3, rgb8.data(), 93)) {
        std::fprintf(stderr, "village: JPEG encoding failed\n");
        return 1;
    }
    std::vector<std::uint8_t> lights_png, water_png;
    const auto lm = downsample_mask(s.lights_mask), wm = downsample_mask(s.water_mask);
    if (!stbi_write_png_to_func(sink, &lights_png, kWidth / 2, kHeight / 2, 1, lm.data(),
                                kWidth / 2) ||
        !stbi_write_png_to_func(sink, &water_png, kWidth / 2, kHeight / 2, 1, wm.data(),
                                kWidth / 2)) {
        std::fprintf(stderr, "village: PNG encoding failed\n");
        return 1;
    }

    // Scene description: the stars, 189 lights of the cottage and 71 of the village.
    std::vector<Light> near;
    // The same rectangle as the near filter. far below is its exact complement among the village's
    // lights.
    for (const Light& l : s.near_lights)
        if (l.x < 1100 && l.y > 480 && l.y < 1180) near.push_back(l);
    std::vector<Light> far;
    for (const Light& l : village)
        if (!(l.x < 1100 && l.y > 480 && l.y < 1180)) far.push_back(l);
    // The text needs exactly 189 near and 71 far lines. With too few candidates the run fails
    // rather than let pick repeat lights.
    if (near.size() < 189 || far.size() < 71) {
        std::fprintf(stderr, "village: too few lights (%zu near, %zu far)\n", near.size(),
                     far.size());
        return 1;
    }
    std::string text =
        "# Nivora night village: stars, lights (x y as fractions of 2560 x 1440, b brightness) and "
        "the "
        "chimney\n";
    for (const Light& st : stars)
        text += "star " + number(st.x / kWidth) + " " + number(st.y / kHeight) + " " +
                number(st.b) + "\n";
    // Brightness written to the text is clamped to [1.143, 2.58], so the cottage panes' 2.3 to
    // 2.58 fit and higher bulb values are cut.
    for (const auto* group : {&near, &far}) {
        const std::size_t n = group == &near ? 189 : 71;
        for (const Light& l : pick(*group, n))
            text += "light " + number(l.x / kWidth) + " " + number(l.y / kHeight) + " " +
                    number(std::clamp(l.b, 1.143f, 2.58f)) + "\n";
    }
    text += "chimney 0.12686 0.25853 1\n";

    // Like every family, into its own folder under the one given (normally assets/).
    const std::filesystem::path dir = folder / "wallpaper";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // Short-circuits at the first failed write, and files written before it stay. The message
    // names the folder given, not the wallpaper subfolder.
    const bool written = write_file(dir / "wallpaper.jpg", jpeg) &&
                         write_file(dir / "wallpaper-lights.png", lights_png) &&
                         write_file(dir / "wallpaper-water.png", water_png) &&
                         write_file(dir / "wallpaper-scene.txt",
                                    std::vector<std::uint8_t>(text.begin(), text.end()));
    if (!written) {
        std::fprintf(stderr, "village: cannot write into %s\n", folder.string().c_str());
        return 1;
    }
    // Reports sizes and candidate counts on standard output, apart from the error messages on
    // standard error.
    std::printf("village: %zu bytes of JPEG, %zu near and %zu far light candidates\n", jpeg.size(),
                near.size(), far.size());
    return 0;
}

// Registers under the name "village"; its files go into the folder's wallpaper subfolder.
const FamilyRegistration registration{
    {"village", "the live wallpaper's night village, its light and water masks, the scene text",
     generate}};

}  // namespace

}  // namespace nivora::assetgen
