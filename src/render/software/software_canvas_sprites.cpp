#include "render/software/software_canvas_class.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "render/software/resources.h"
#include "render/software/simd.h"

namespace nivora::software {

void SoftwareCanvas::draw_sprites(const SpriteBatch& batch, std::uint32_t start,
                                  std::uint32_t count, const Bitmap& bitmap,
                                  Interpolation interpolation) {
    auto* sb = dynamic_cast<const SoftwareSpriteBatch*>(&batch);
    auto* b = dynamic_cast<const SoftwareBitmap*>(&bitmap);
    if (!sb || !b) return record(fail("draw_sprites: foreign object", 0x80070057u));
    if (aa_ != AntialiasMode::Aliased)
        return record(fail("draw_sprites needs the aliased antialias mode", kWrongState));
    const auto& sprites = sb->sprites();
    const std::size_t end = std::min<std::size_t>(sprites.size(), std::size_t{start} + count);
    const ClipState clip = clip_state();
    // Where a sprite can only sample transparent texels (an atlas cell's empty margin)
    // nothing would be blended over or added, so those pixels are left out. Found once
    // a batch for each source rectangle of an atlas that is not itself drawn into.
    const Blend blend = to_blend(blend_);
    const bool cut = !b->is_target() && b->format() == PixelFormat::Bgra8 &&
                     (blend == Blend::Over || blend == Blend::Add);
    sprite_content_.fill(ContentSlot{});
    content_count_ = 0;
    // The pieces of one dot (its two halves and the streak between) share a
    // transform: its device matrix and inverse are worked out once for them all.
    Matrix3x2 last{}, world, inverse;
    bool have_last = false;
    for (std::size_t i = start; i < end; ++i) {
        const Sprite& s = sprites[i];
        const RectF& d = s.destination;
        if (d.empty()) continue;
        const RectF src{static_cast<float>(s.source.left), static_cast<float>(s.source.top),
                        static_cast<float>(s.source.right), static_cast<float>(s.source.bottom)};
        if (src.empty()) continue;
        if (clip.bounds.empty()) return;
        if (!have_last || std::memcmp(&last, &s.transform, sizeof last) != 0) {
            last = s.transform;
            have_last = true;
            world = s.transform * transform_;
            inverse = world.inverted();
        }
        float tint[4];
        premultiplied(s.color, 1.0f, tint);
        const Matrix3x2 to_src{src.width() / d.width(),
                               0,
                               0,
                               src.height() / d.height(),
                               src.left - d.left * src.width() / d.width(),
                               src.top - d.top * src.height() / d.height()};
        BitmapShader shader(*b, inverse * to_src, src, interpolation, tint);
        if (shader.empty()) continue;
        const PointF quad[4] = {world.transform({d.left, d.top}), world.transform({d.right, d.top}),
                                world.transform({d.right, d.bottom}),
                                world.transform({d.left, d.bottom})};
        if (!cut || !std::isfinite(tint[0] + tint[1] + tint[2] + tint[3])) {
            tally_.add(DrawPath::SpriteWhole);
            fill_quad_by_centres(quad, clip, shader, blend, nullptr);
            continue;
        }
        const RectU live = content_bounds(*b, s.source);
        if (live.right <= live.left) continue;  // nothing but transparent texels
        // The samples that can read a texel of `live`, a little more for rounding, in
        // destination units. Where the content reaches the edge of the source this
        // lies beyond the sprite, so the sprite's own edge (shared with its neighbour)
        // alone decides there.
        constexpr float kSlack = 0.05f;
        const RectF reach{live.left - 0.5f - kSlack, live.top - 0.5f - kSlack,
                          live.right + 0.5f + kSlack, live.bottom + 0.5f + kSlack};
        const float sx = d.width() / src.width(), sy = d.height() / src.height();
        const RectF part{d.left + (reach.left - src.left) * sx, d.top + (reach.top - src.top) * sy,
                         d.left + (reach.right - src.left) * sx,
                         d.top + (reach.bottom - src.top) * sy};
        const PointF inner[4] = {
            world.transform({part.left, part.top}), world.transform({part.right, part.top}),
            world.transform({part.right, part.bottom}), world.transform({part.left, part.bottom})};
        tally_.add(DrawPath::SpriteContent);
        fill_quad_by_centres(quad, clip, shader, blend, &inner);
    }
}

RectU SoftwareCanvas::content_bounds(const SoftwareBitmap& b, const RectU& source) {
    // A small open-addressed table: an atlas has a few dozen source rectangles.
    const std::size_t slots = sprite_content_.size();
    std::size_t h = (source.left * 73856093u ^ source.top * 19349663u ^ source.right * 83492791u ^
                     source.bottom * 2654435761u) &
                    (slots - 1);
    for (std::size_t probe = 0; probe < slots; ++probe, h = (h + 1) & (slots - 1)) {
        ContentSlot& slot = sprite_content_[h];
        if (!slot.used) break;
        const RectU& r = slot.source;
        if (r.left == source.left && r.top == source.top && r.right == source.right &&
            r.bottom == source.bottom)
            return slot.bounds;
    }
    const RectU s{std::min(source.left, b.size().width), std::min(source.top, b.size().height),
                  std::min(source.right, b.size().width), std::min(source.bottom, b.size().height)};
    RectU bounds{s.right, s.bottom, s.left, s.top};
    for (std::uint32_t y = s.top; y < s.bottom; ++y) {
        const std::uint8_t* row = b.row_bytes(static_cast<std::int32_t>(y));
        for (std::uint32_t x = s.left; x < s.right; ++x) {
            std::uint32_t px;
            std::memcpy(&px, row + x * 4, 4);
            if (!px) continue;
            bounds.left = std::min(bounds.left, x);
            bounds.right = std::max(bounds.right, x + 1);
            bounds.top = std::min(bounds.top, y);
            bounds.bottom = std::max(bounds.bottom, y + 1);
        }
    }
    if (bounds.right <= bounds.left) bounds = RectU{0, 0, 0, 0};
    ContentSlot& slot = sprite_content_[h];
    if (!slot.used && ++content_count_ < slots) slot = ContentSlot{source, bounds, true};
    return bounds;
}

void SoftwareCanvas::fill_quad_by_centres(const PointF (&q)[4], const ClipState& clip,
                                          BitmapShader& shader, Blend blend,
                                          const PointF (*inner)[4]) {
    for (const PointF& p : q)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    const float top = std::min({q[0].y, q[1].y, q[2].y, q[3].y});
    const float bottom = std::max({q[0].y, q[1].y, q[2].y, q[3].y});
    const RectI& c = clip.bounds;
    // Rows whose centre y + ½ lies in [top, bottom), columns likewise in [left, right).
    auto first = [](float v, std::int32_t lo, std::int32_t hi) {
        return static_cast<std::int32_t>(
            std::clamp(std::ceil(v - 0.5f), static_cast<float>(lo), static_cast<float>(hi)));
    };
    std::int32_t y0 = first(top, c.top, c.bottom), y1 = first(bottom, c.top, c.bottom);
    if (inner) {
        // Rows whose centre lies in the inner quad's extent (closed: a bound, not a rule).
        const PointF* r = *inner;
        const float itop = std::min({r[0].y, r[1].y, r[2].y, r[3].y});
        const float ibottom = std::max({r[0].y, r[1].y, r[2].y, r[3].y});
        if (!(std::isfinite(itop) && std::isfinite(ibottom))) return;
        y0 = std::max(y0, first(itop, c.top, c.bottom));
        y1 = std::min(y1, static_cast<std::int32_t>(std::clamp(std::floor(ibottom - 0.5f) + 1.0f,
                                                               static_cast<float>(c.top),
                                                               static_cast<float>(c.bottom))));
    }
    if (y0 >= y1) return;
    // Each edge once: its ends in row order and its extent, so that a row only
    // divides for the edges it crosses (the same operations as crossing(), in order).
    struct Edge {
        PointF a, b;
        float w, h;
    };
    auto edges = [](const PointF* p, Edge(&e)[4]) {
        for (int i = 0; i < 4; ++i) {
            PointF a = p[i], b = p[(i + 1) % 4];
            if (a.y > b.y) std::swap(a, b);
            e[i] = Edge{a, b, b.x - a.x, b.y - a.y};
        }
    };
    Edge outer[4], inside[4];
    edges(q, outer);
    if (inner) edges(*inner, inside);
    // Most sprites are a few pixels across: a row of them is shaded into a small
    // buffer and blended straight onto the target, without a span painter's set-up,
    // where the target is BGRA8 and every covered pixel is covered whole.
    constexpr std::int32_t kShort = 32;
    const bool direct =
#ifdef NIVORA_SSE2
        target_->format() == PixelFormat::Bgra8 && (blend == Blend::Over || blend == Blend::Add) &&
        clip.wl == 1.0f && clip.wr == 1.0f && clip.wt == 1.0f && clip.wb == 1.0f;
#else
        false;
#endif
    static constexpr float kWhole[kShort] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                             1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    alignas(16) float colors[kShort * 4];
    std::optional<Painter> painter;
    for (std::int32_t y = y0; y < y1; ++y) {
        const float cy = static_cast<float>(y) + 0.5f;
        float left = std::numeric_limits<float>::infinity(), right = -left;
        for (const Edge& e : outer) {
            if (!(e.a.y <= cy && cy < e.b.y)) continue;
            const float x = e.a.x + (cy - e.a.y) * e.w / e.h;
            left = std::min(left, x);
            right = std::max(right, x);
        }
        if (!(left < right)) continue;
        std::int32_t x0 = first(left, c.left, c.right), x1 = first(right, c.left, c.right);
        if (inner) {
            // The inner quad's crossings of this row, closed at both ends.
            float ileft = std::numeric_limits<float>::infinity(), iright = -ileft;
            for (const Edge& e : inside) {
                if (!(e.a.y <= cy && cy <= e.b.y)) continue;
                const bool flat = e.a.y == e.b.y;
                const float x = flat ? e.a.x : e.a.x + (cy - e.a.y) * e.w / e.h;
                const float other = flat ? e.b.x : x;
                ileft = std::min({ileft, x, other});
                iright = std::max({iright, x, other});
            }
            if (!(ileft <= iright)) continue;
            x0 = std::max(x0, first(ileft, c.left, c.right));
            x1 = std::min(x1, static_cast<std::int32_t>(std::clamp(std::floor(iright - 0.5f) + 1.0f,
                                                                   static_cast<float>(c.left),
                                                                   static_cast<float>(c.right))));
        }
        if (x0 >= x1) continue;
#ifdef NIVORA_SSE2
        if (direct && x1 - x0 <= kShort) {
            shader.shade(y, x0, x1 - x0, colors);
            span_bgra8_sse2(target_->write_bytes(y, x0, x1 - x0), colors, kWhole, x1 - x0, blend);
            continue;
        }
#endif
        if (!painter) painter.emplace(*target_, clip, shader, blend, span_buffers_);
        painter->span(y, x0, x1 - x0, nullptr);
    }
}

}  // namespace nivora::software
