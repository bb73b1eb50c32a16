/*
 * Draws a fireworks show and a salute text onto a transparent overlay. create_fireworks_painter
 * makes the bitmaps and effects once. Each draw_fireworks_frame fades the previous trail bitmap
 * into the other, adds flashes and particle sprites, and redraws the text bitmap when needed. It
 * then composites both with a two-level bloom onto the overlay. The painter keeps a list of boxes,
 * with decaying alpha, that may still hold colour; fading, clearing and bloom are all clipped to
 * them. The trail bitmaps swap roles each frame through p.current.
 */
#include "fireworks/fireworksdraw.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/numeric.h"
#include "render/target_scope.h"

namespace nivora {
namespace {

constexpr Color kTransparent{0.0f, 0.0f, 0.0f, 0.0f};
constexpr Color kEmber{1.0f, 0.68f, 0.28f, 1.0f};
// This matches the 0.35 s age at which step_fireworks drops a flash.
constexpr float kFlashLife = 0.35f;

TextFormat salute_format(float size) {
    TextFormat f;
    f.family = "Segoe UI";
    f.size = size;
    f.weight = 300;
    f.alignment = TextAlignment::Center;
    f.paragraph = ParagraphAlignment::Center;
    f.locale = "ru-ru";
    return f;
}

bool empty_box(const RectF& r) {
    return r.empty();
}

// An empty operand is ignored, so folding from an empty box gives the union of the rest.
RectF unite(const RectF& a, const RectF& b) {
    if (empty_box(a)) return b;
    if (empty_box(b)) return a;
    return RectF{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                 std::max(a.bottom, b.bottom)};
}

RectF grown(const RectF& r, float by) {
    if (empty_box(r)) return r;
    return RectF{r.left - by, r.top - by, r.right + by, r.bottom + by};
}

// The rectangle an aliased clip makes of r (its edges rounded to whole pixels).
RectF whole_pixels(const RectF& r) {
    if (r.empty()) return r;
    return RectF{std::round(r.left), std::round(r.top), std::round(r.right), std::round(r.bottom)};
}

// Clears all of `whole` but `keep` (whole pixels inside it, or empty).
void clear_around(Canvas& canvas, const RectF& keep, const RectF& whole) {
    if (keep.empty()) {
        canvas.clear(kTransparent);
        return;
    }
    // Full-width bands above and below keep, and side bands beside it: four bands that do not
    // overlap. Bands that come out empty, as when keep touches an edge, are skipped.
    const RectF bands[4] = {RectF{whole.left, whole.top, whole.right, keep.top},
                            RectF{whole.left, keep.bottom, whole.right, whole.bottom},
                            RectF{whole.left, keep.top, keep.left, keep.bottom},
                            RectF{keep.right, keep.top, whole.right, keep.bottom}};
    for (const RectF& band : bands) {
        if (band.empty()) continue;
        canvas.push_axis_aligned_clip(band, AntialiasMode::Aliased);
        canvas.clear(kTransparent);
        canvas.pop_axis_aligned_clip();
    }
}

RectF extent_box(const std::vector<TrailExtent>& extents) {
    RectF box;
    for (const TrailExtent& e : extents) box = unite(box, e.box);
    return box;
}

// Blur, then halve: one level of the bloom.
Result<> bloom_level(Canvas& canvas, Effect& blur, Effect& halve, const Bitmap& source,
                     float deviation) {
    // A glow shows no fine detail: the blur may take its fastest form.
    if (auto r = blur.set_params(GaussianBlurEffect{deviation, BlurOptimization::Speed}); !r)
        return r;
    blur.set_input(0, &source);
    // halve multiplies every channel by 0.5, so each level adds the blurred glow at half strength.
    halve.set_input(0, &blur);
    canvas.draw_image(halve, PointF{0.0f, 0.0f}, Interpolation::Linear, CompositeMode::SourceOver);
    return {};
}

// The trails and the text each have their own pair of levels: Direct2D may record a
// draw and evaluate its effect graph later, so an effect is not rewired within a frame.
Result<> bloom(Canvas& canvas, FireworksPainter& p, std::size_t layer, const Bitmap& source) {
    // Layer 0 uses effect slots 0 and 1; layer 1 uses slots 2 and 3.
    const std::size_t wide = 2 * layer, narrow = 2 * layer + 1;
    // The wide glow (deviation 16·scale) goes first, then the narrow one (4·scale), then the sharp
    // source on top.
    if (auto r = bloom_level(canvas, *p.blur[wide], *p.halve[wide], source, 16.0f * p.scale); !r)
        return r;
    if (auto r = bloom_level(canvas, *p.blur[narrow], *p.halve[narrow], source, 4.0f * p.scale); !r)
        return r;
    canvas.draw_image(source, PointF{0.0f, 0.0f}, Interpolation::Linear, CompositeMode::SourceOver);
    return {};
}

}  // namespace

std::vector<std::uint8_t> dot_atlas_pixels() {
    constexpr std::uint32_t pitch = kDotAtlasWidth * 4;
    // The buffer starts fully transparent and holds rows of BGRA pixels, 4 bytes each.
    std::vector<std::uint8_t> px(static_cast<std::size_t>(pitch) * kDotAtlasHeight, 0);
    for (const DotCell& cell : kDotCells) {
        const float c = static_cast<float>(cell.half);
        // Each cell fills columns first_column to first_column + 2·half and rows 0 to 2·half.
        for (std::uint32_t k = 0; k < 2 * cell.half; ++k) {
            for (std::uint32_t j = 0; j < 2 * cell.half; ++j) {
                const float d =
                    std::hypot(static_cast<float>(j) + 0.5f - c, static_cast<float>(k) + 0.5f - c);
                // The coverage ramps over one pixel around the edge: for radius 3, a pixel centre
                // at distance 3 gets 0.5, stored as round(127.5) = 128.
                const float cover = clampf(cell.radius + 0.5f - d, 0.0f, 1.0f);
                const auto a = static_cast<std::uint8_t>(std::round(255.0f * cover));
                std::uint8_t* p = &px[k * pitch + (cell.first_column + j) * 4];
                // Equal channels make premultiplied white at coverage a, so a sprite tint colours
                // it directly.
                p[0] = p[1] = p[2] = p[3] = a;
            }
        }
    }
    return px;
}

std::size_t pick_dot_cell(float radius) {
    // |ln(r_i / D)| ≤ |ln(r_i+1 / D)| exactly when D² ≤ r_i · r_i+1: the nearest cell on a
    // log scale without a logarithm, the smaller one on a tie.
    std::size_t i = 0;
    const float d2 = radius * radius;
    while (i + 1 < kDotCells.size() && d2 > kDotCells[i].radius * kDotCells[i + 1].radius) ++i;
    return i;
}

Color particle_color(const FireworkParticle& p, float t) {
    // q is the fraction of life used: 0 at birth, 1 at burnout.
    const float q = 1.0f - clampf(p.life / p.max_life, 0.0f, 1.0f);
    const bool fresh = !p.is_rocket() && !p.trail;
    // Fresh stars are born white and take on their own colour over 12 % of their life.
    const float heat = fresh ? std::min(q / 0.12f, 1.0f) : 1.0f;
    // A full-power star starts at alpha 1 and fades as (1−q)^0.7; weaker rockets start dimmer,
    // down to 0.55.
    float a = (std::min(p.power, 1.0f) * 0.45f + 0.55f) * std::pow(1.0f - q, 0.7f);
    // A fresh star also fades in over its first 0.07 s.
    if (fresh) a *= std::min((p.max_life - p.life) / 0.07f, 1.0f);
    // After 55 % of its life, a flickering star drops to a tenth of its alpha for half of each
    // flicker cycle.
    if (q > 0.55f && p.flicker && std::sin(0.13f * p.x + 22.0f * t) <= 0.0f) a *= 0.1f;
    if (p.glitter && std::sin(31.0f * t + 0.7f * p.x + 0.3f * p.y) <= -0.2f) a *= 0.2f;
    const float br = 1.0f + heat * (p.r - 1.0f);
    const float bg = 1.0f + heat * (p.g - 1.0f);
    const float bb = 1.0f + heat * (p.b - 1.0f);
    // Every star ends as a warm orange ember.
    const float e = clampf((q - 0.65f) / 0.35f, 0.0f, 1.0f);
    return Color{br + e * (kEmber.r - br), bg + e * (kEmber.g - bg), bb + e * (kEmber.b - bb), a};
}

void append_dot_sprites(const std::vector<FireworkParticle>& particles, float t,
                        std::vector<Sprite>& out) {
    // Each particle adds at most three sprites.
    out.reserve(out.size() + 3 * particles.size());
    for (const FireworkParticle& p : particles) {
        const Color c = particle_color(p, t);
        if (c.a <= 0.01f) continue;
        // Sprite alpha is raised by half, capped at 1.
        const Color tint{c.r, c.g, c.b, std::min(1.5f * c.a, 1.0f)};

        const float mx = p.x - p.prev_x;
        const float my = p.y - p.prev_y;
        float length = 0.0f;
        PointF anchor{p.x, p.y};
        PointF dir{1.0f, 0.0f};
        float factor = 0.6f;
        // Motion of less than half a pixel (|dx| + |dy|) draws a round dot at the particle, sized
        // by factor 0.6 instead of 0.5.
        if (std::fabs(mx) + std::fabs(my) >= 0.5f) {
            // A moving particle is a capsule from where it was to where it is.
            length = std::sqrt(mx * mx + my * my);
            anchor = PointF{p.prev_x, p.prev_y};
            dir = PointF{mx / length, my / length};
            factor = 0.5f;
        }
        // Sizes are multiplied by the DPI scale, so the 0.3 floor keeps tiny sparks visible.
        const float radius = std::max(p.size * 1.45f * factor, 0.3f);
        const DotCell& cell = kDotCells[pick_dot_cell(radius)];
        const std::uint32_t f = cell.first_column;
        const std::uint32_t ch = cell.half;
        // h scales the cell so its disc of cell.radius maps onto radius; a cell with half 6 and
        // radius 4, drawn at radius 2, gives h = 3.
        const float h = radius * static_cast<float>(ch) / cell.radius;
        // This matrix turns the local x axis onto the motion direction and moves the origin to the
        // anchor.
        const Matrix3x2 m{dir.x, dir.y, -dir.y, dir.x, anchor.x, anchor.y};

        // The sprites are the left half of the disc as the start cap, a two-pixel column from the
        // cell centre stretched over the length, and the right half as the end cap. With length 0
        // the two halves meet into one dot.
        out.push_back(Sprite{RectF{-h, -h, 0.0f, h}, RectU{f, 0, f + ch, 2 * ch}, tint, m});
        if (length > 0.0f)
            out.push_back(Sprite{RectF{0.0f, -h, length, h},
                                 RectU{f + ch - 1, 0, f + ch + 1, 2 * ch}, tint, m});
        out.push_back(Sprite{RectF{length, -h, length + h, h}, RectU{f + ch, 0, f + 2 * ch, 2 * ch},
                             tint, m});
    }
}

ColorMatrixEffect trail_decay(float dt_s) {
    // 0.88^(60·dt) keeps the fade per second equal at any frame rate: 0.88 per frame at 60 fps,
    // 0.7744 at 30 fps.
    const float k = std::pow(0.88f, 60.0f * dt_s);
    ColorMatrixEffect e = ColorMatrixEffect::scale(k, k, k, k);
    // Row 4 holds the offsets: 0.012 is subtracted from every channel, and clamping stops the
    // result going below zero.
    for (float& offset : e.m[4]) offset = -0.012f;
    e.clamp_output = true;
    return e;
}

Brush flash_brush(const BurstFlash& flash) {
    const float p = flash.age / kFlashLife;
    // The glow grows from 60 % to 100 % of 0.55·radius and fades as 0.1·(1−p)²; halfway (age 0.175
    // s) its radius is 0.44·radius and its opacity 0.025.
    const float radius = flash.radius * 0.55f * (0.6f + 0.4f * p);
    const float fade = std::max(1.0f - p, 0.0f);
    RadialGradient g;
    g.center = PointF{flash.x, flash.y};
    g.origin_offset = PointF{0.0f, 0.0f};
    g.radius_x = radius;
    g.radius_y = radius;
    g.stops = {GradientStop{0.0f, Color{1.0f, 1.0f, 1.0f, 1.0f}},
               GradientStop{0.25f, Color{1.0f, 1.0f, 1.0f, 0.35f}},
               GradientStop{1.0f, Color{1.0f, 1.0f, 1.0f, 0.0f}}};
    return Brush::radial_gradient(std::move(g), 0.1f * fade * fade);
}

void decay_extents(std::vector<TrailExtent>& extents, float dt_s) {
    const float k = std::pow(0.88f, 60.0f * dt_s);
    // The alpha follows the pixel fade of a fully opaque pixel, plus half an 8-bit level for
    // rounding. At 60 fps, 1 becomes about 0.870 after one frame.
    for (TrailExtent& e : extents) e.alpha = k * e.alpha - 0.012f + 0.5f / 255.0f;
    // Written as !(alpha > 0) so that NaN is removed too.
    std::erase_if(extents, [](const TrailExtent& e) { return !(e.alpha > 0.0f); });
}

RectF show_extent(const Fireworks& show) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    float left = inf, top = inf, right = -inf, bottom = -inf;
    float largest = 0.0f;
    for (const FireworkParticle& p : show.particles) {
        left = std::min({left, p.x, p.prev_x});
        right = std::max({right, p.x, p.prev_x});
        top = std::min({top, p.y, p.prev_y});
        bottom = std::max({bottom, p.y, p.prev_y});
        largest = std::max(largest, p.size);
    }
    RectF box;
    // This test fails only when there are no particles, because the bounds then stay at ±infinity.
    if (left <= right) {
        // A dot's drawn half-size is at most four times its radius (the smallest cell
        // is 3 px for a 0.75 px dot), the radius at most 0.87 · size, at least 0.3.
        const float reach = 4.0f * std::max(0.87f * largest, 0.3f) + 2.0f;
        box = RectF{left - reach, top - reach, right + reach, bottom + reach};
    }
    for (const BurstFlash& f : show.flashes) {
        // This is the same radius flash_brush draws, plus a 2 px margin.
        const float r = f.radius * 0.55f * (0.6f + 0.4f * f.age / kFlashLife) + 2.0f;
        box = unite(box, RectF{f.x - r, f.y - r, f.x + r, f.y + r});
    }
    return box;
}

TextFormat countdown_format(float scale) {
    return salute_format(220.0f * scale);
}
TextFormat greeting_format(float scale) {
    return salute_format(96.0f * scale);
}

Result<FireworksPainter> create_fireworks_painter(Canvas& canvas, float scale) {
    FireworksPainter p;
    p.scale = scale;
    Bitmap* overlay = canvas.target();
    // The painter takes its size from the canvas's current target, the overlay.
    if (!overlay) return fail("fireworks: the canvas has no target");
    p.size = overlay->size();

    // Both trail bitmaps and the text bitmap match the overlay and can be drawn into.
    for (auto* slot : {&p.trails[0], &p.trails[1], &p.text}) {
        auto made = canvas.create_bitmap(p.size, PixelFormat::Bgra8, {.target = true});
        if (!made) return std::unexpected(made.error());
        *slot = std::move(*made);
    }
    {
        TargetScope scope(canvas);
        // They start transparent, so the first frame's fade reads nothing old.
        for (Bitmap* b : {p.trails[0].get(), p.trails[1].get(), p.text.get()}) {
            if (auto r = scope.draw_into(*b, [&] { canvas.clear(kTransparent); }); !r)
                return std::unexpected(r.error());
        }
    }

    const std::vector<std::uint8_t> atlas = dot_atlas_pixels();
    // The atlas is uploaded once, with a row pitch of width·4 bytes.
    auto dots = canvas.create_bitmap(SizeU{kDotAtlasWidth, kDotAtlasHeight}, PixelFormat::Bgra8,
                                     {.target = false}, atlas.data(), kDotAtlasWidth * 4);
    if (!dots) return std::unexpected(dots.error());
    p.dots = std::move(*dots);
    auto batch = canvas.create_sprite_batch();
    if (!batch) return std::unexpected(batch.error());
    p.batch = std::move(*batch);

    // The 60 fps values are placeholders; each frame sets the decay for its own dt.
    auto decay = canvas.create_effect(trail_decay(1.0f / 60.0f));
    if (!decay) return std::unexpected(decay.error());
    p.decay = std::move(*decay);
    for (std::size_t i = 0; i < p.blur.size(); ++i) {
        auto blur =
            canvas.create_effect(GaussianBlurEffect{16.0f * scale, BlurOptimization::Speed});
        if (!blur) return std::unexpected(blur.error());
        auto halve = canvas.create_effect(ColorMatrixEffect::scale(0.5f, 0.5f, 0.5f, 0.5f));
        if (!halve) return std::unexpected(halve.error());
        p.blur[i] = std::move(*blur);
        p.halve[i] = std::move(*halve);
    }

    p.countdown = countdown_format(scale);
    p.greeting = greeting_format(scale);
    p.current = 0;
    return p;
}

Result<> draw_fireworks_frame(FireworksPainter& p, Canvas& canvas, const Fireworks* show,
                              const SaluteText* text, float dt_s, float dim) {
    Bitmap* overlay = canvas.target();
    // The trail bitmaps alternate roles: one is read as last frame's trails, the other is written.
    Bitmap& previous = *p.trails[p.current];
    Bitmap& next = *p.trails[1 - p.current];
    const RectF whole{0.0f, 0.0f, static_cast<float>(p.size.width),
                      static_cast<float>(p.size.height)};
    {
        TargetScope scope(canvas);
        auto trails = [&]() -> Result<> {
            // What was there fades: most of it by the decay factor, the faint rest by the
            // offset, so old streaks vanish instead of lingering as a haze. The decay copies
            // every pixel of the part that may hold colour; the rest is cleared.
            const RectF held = whole_pixels(intersect(extent_box(p.extents), whole));
            clear_around(canvas, held, whole);
            if (!held.empty()) {
                if (auto r = p.decay->set_params(trail_decay(dt_s)); !r) return r;
                p.decay->set_input(0, &previous);
                canvas.push_axis_aligned_clip(held, AntialiasMode::Aliased);
                // Copy replaces pixels rather than blending them, and Nearest at offset 0 maps
                // pixels one to one.
                canvas.draw_image(*p.decay, PointF{0.0f, 0.0f}, Interpolation::Nearest,
                                  CompositeMode::Copy);
                canvas.pop_axis_aligned_clip();
            }
            // Old extents are faded first; this frame's extent then joins at alpha 1.
            decay_extents(p.extents, dt_s);

            if (show) {
                if (const RectF drawn = show_extent(*show); !drawn.empty())
                    p.extents.push_back(TrailExtent{drawn, 1.0f});
                canvas.set_primitive_blend(PrimitiveBlend::SourceOver);
                for (const BurstFlash& flash : show->flashes) {
                    const Brush brush = flash_brush(flash);
                    const float r = brush.radial->radius_x;
                    canvas.fill_ellipse(Ellipse{PointF{flash.x, flash.y}, r, r}, brush);
                }
                p.sprites.clear();
                append_dot_sprites(show->particles, show->t, p.sprites);
                if (!p.sprites.empty()) {
                    // The batch is refilled every frame from this frame's particles.
                    p.batch->clear();
                    p.batch->add_sprites(p.sprites);
                    const AntialiasMode old = canvas.antialias_mode();
                    // Direct2D draws sprite batches only in aliased mode; the previous mode is
                    // restored afterwards.
                    canvas.set_antialias_mode(AntialiasMode::Aliased);
                    canvas.draw_sprites(*p.batch, 0, p.batch->sprite_count(), *p.dots,
                                        Interpolation::Linear);
                    canvas.set_antialias_mode(old);
                }
            }
            return {};
        };
        if (auto r = scope.draw_into(next, trails); !r) return r;

        // The text bitmap is redrawn each frame while there is text, and once more after it goes
        // to clear it. text_clear then lets later frames without text skip it.
        if (text || !p.text_clear) {
            p.text_clear = false;
            if (auto r = scope.draw_into(
                    *p.text,
                    [&] {
                        canvas.clear(kTransparent);
                        if (!text) return;
                        const TextFormat& format =
                            text->kind == SaluteTextKind::Countdown ? p.countdown : p.greeting;
                        canvas.draw_text(text->text, format, whole,
                                         Brush::solid(kSaluteTextColor, text->opacity));
                    });
                !r)
                return r;
            p.text_clear = !text;
        }
    }
    // Both draw_into calls must have returned the target to the overlay before the frame is
    // composited there.
    if (canvas.target() != overlay) return fail("fireworks: the overlay target was not restored");

    // The bitmap just written becomes the one read next frame.
    p.current = 1 - p.current;
    canvas.begin_draw();
    // Black at the dim opacity over transparent is that colour: one pass, not two.
    canvas.clear(dim > 0.001f ? Color{0.0f, 0.0f, 0.0f, std::min(dim, 0.8f)} : kTransparent);
    // Beyond three deviations of the wide blur nothing of the bloom is left.
    const float reach = std::ceil(3.0f * 16.0f * p.scale) + 2.0f;
    // The trail bloom is drawn only over the extents, grown by the reach.
    if (const RectF lit = intersect(grown(extent_box(p.extents), reach), whole); !lit.empty()) {
        canvas.push_axis_aligned_clip(lit, AntialiasMode::Aliased);
        Result<> r = bloom(canvas, p, 0, next);
        canvas.pop_axis_aligned_clip();
        if (!r) return r;
    }
    if (text) {
        // The line is centred: its glyphs stay within three quarters of an em of the
        // middle.
        const TextFormat& format =
            text->kind == SaluteTextKind::Countdown ? p.countdown : p.greeting;
        // The text is centred vertically, so its band is built around the middle of the overlay.
        const float middle = whole.bottom * 0.5f;
        const RectF band{0.0f, middle - 0.75f * format.size, whole.right,
                         middle + 0.75f * format.size};
        canvas.push_axis_aligned_clip(intersect(grown(band, reach), whole), AntialiasMode::Aliased);
        // The text uses layer 1, its own pair of effects, separate from the trails.
        Result<> r = bloom(canvas, p, 1, *p.text);
        canvas.pop_axis_aligned_clip();
        if (!r) return r;
    }
    return {};
}

}  // namespace nivora
