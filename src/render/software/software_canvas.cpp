/*
 * Draws on the CPU. Shapes are flattened to polygons in local space, mapped to device space,
 * rasterized by raster_ within the clip bounds and painted span by span onto target_ by a Painter
 * and a Shader. The usual path runs fill_local or stroke_local, then paint_brush, then
 * paint_polygons. fill_keeping adds a store of rasterized coverage keyed by transform, clip, fill
 * rule, antialiasing and tolerance: it is recorded on the second draw under one key and replayed
 * after that. Axis-aligned rectangles on whole pixels skip rasterization. Errors during a draw are
 * recorded, only the first kept, and end_draw returns it.
 */
#include "render/software/software_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "render/software/effects.h"
#include "render/software/resources.h"
#include "render/software/simd.h"
#include "render/software/software_canvas_class.h"
#include "render/software/text.h"

namespace nivora {

namespace software {
namespace {

// The sign of the polygon with the largest area (+1 or -1): which way the outer
// contours of a set of outlines wind.
int winding_sign(const std::vector<Polygon>& polys) {
    // Each polygon's signed area, doubled, by the shoelace sum; e.g. the square (0,0), (1,0),
    // (1,1), (0,1) sums to 2, so +1. Doubles keep large coordinates from cancelling. With no
    // polygons best stays 0 and the sign is +1; of equal areas the first is kept.
    double best = 0.0;
    for (const Polygon& p : polys) {
        double twice = 0.0;
        for (std::size_t i = 0, n = p.size(); i < n; ++i) {
            const PointF a = p[i], b = p[(i + 1) % n];
            twice += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
        }
        if (std::fabs(twice) > std::fabs(best)) best = twice;
    }
    return best < 0.0 ? -1 : 1;
}

}  // namespace

Result<std::unique_ptr<Bitmap>> SoftwareCanvas::create_bitmap(SizeU size, PixelFormat format,
                                                              BitmapOptions options,
                                                              const void* data,
                                                              std::uint32_t pitch) {
    // Either side over 16384 fails with that code before anything is allocated.
    if (size.width > 16384 || size.height > 16384)
        return fail("create_bitmap: size too large", 0x80070057u);
    // options.target decides is_target(), which set_target checks.
    auto b = std::make_unique<SoftwareBitmap>(size, format, options.target);
    if (data) {
        // On a failed copy the new bitmap is freed and the copy's error returned.
        if (auto r = b->copy_from_memory(data, pitch, std::nullopt); !r)
            return std::unexpected(r.error());
    }
    return std::unique_ptr<Bitmap>(std::move(b));
}

// Begin and End must alternate, with segments only between them. Example: Begin, Line, End, Begin
// fails at the end as "figure not ended".
Result<std::unique_ptr<PathGeometry>> SoftwareCanvas::create_path_geometry(const PathData& path) {
    // A sink that was never closed cannot make a geometry: every figure must end.
    bool open = false;
    for (const PathCommand& c : path.commands) {
        if (c.verb == PathVerb::Begin) {
            if (open) return fail("path: figure begun inside a figure", kWrongState);
            open = true;
        } else if (c.verb == PathVerb::End) {
            if (!open) return fail("path: figure ended twice", kWrongState);
            open = false;
        } else if (!open) {
            return fail("path: segment outside a figure", kWrongState);
        }
    }
    if (open) return fail("path: figure not ended", kWrongState);
    return std::unique_ptr<PathGeometry>(std::make_unique<SoftwarePathGeometry>(path));
}

Result<std::unique_ptr<Effect>> SoftwareCanvas::create_effect(const EffectParams& params) {
    return std::unique_ptr<Effect>(std::make_unique<SoftwareEffect>(params));
}

Result<std::unique_ptr<SpriteBatch>> SoftwareCanvas::create_sprite_batch() {
    return std::unique_ptr<SpriteBatch>(std::make_unique<SoftwareSpriteBatch>());
}

// Null returns drawing to the back buffer. dynamic_cast rejects bitmaps of other backends, and
// is_target() rejects ones not made as targets.
Result<void> SoftwareCanvas::set_target(Bitmap* target) {
    if (!target) {
        target_ = back_buffer_.get();
        return {};
    }
    auto* b = dynamic_cast<SoftwareBitmap*>(target);
    if (!b || !b->is_target()) return fail("set_target: not a target bitmap", 0x80070057u);
    target_ = b;
    return {};
}

// An error left from an earlier draw does not carry into this one.
void SoftwareCanvas::begin_draw() {
    drawing_ = true;
    error_.reset();
}

// Clips still pushed are dropped here, so they never carry into the next draw. The first recorded
// error is returned once and then forgotten.
Result<void> SoftwareCanvas::end_draw() {
    drawing_ = false;
    clips_.clear();
    if (error_) {
        Error e = *error_;
        error_.reset();
        return std::unexpected(e);
    }
    return {};
}

// Copy replaces the pixels inside the clip instead of blending over them; the transform plays no
// part.
void SoftwareCanvas::clear(Color color) {
    float c[4];
    premultiplied(color, 1.0f, c);
    SolidShader shader(c);
    const ClipState clip = clip_state();
    if (clip.bounds.empty()) return;
    Painter painter(*target_, clip, shader, Blend::Copy, span_buffers_);
    // When no clip edge pixel is cut and the target holds bytes, rows are written directly.
    if (clip.wl == 1 && clip.wr == 1 && clip.wt == 1 && clip.wb == 1 &&
        target_->format() == PixelFormat::Bgra8) {
        // Whole pixels of an 8-bit target: plain row fills.
        const std::uint8_t px[4] = {to_byte(c[2]), to_byte(c[1]), to_byte(c[0]), to_byte(c[3])};
        const std::size_t n = static_cast<std::size_t>(clip.bounds.width());
        // A fully transparent colour clears bytes instead of writing them.
        const bool zero = (px[0] | px[1] | px[2] | px[3]) == 0;
        for (std::int32_t y = clip.bounds.top; y < clip.bounds.bottom; ++y) {
            if (zero) {
                target_->clear_bytes(y, clip.bounds.left, clip.bounds.width());
                continue;
            }
            std::uint8_t* d = target_->write_bytes(y, clip.bounds.left, clip.bounds.width());
            // Four equal bytes, such as opaque white's 255s, make one memset fill the row.
            if (px[0] == px[1] && px[1] == px[2] && px[2] == px[3]) {
                std::memset(d, px[0], n * 4);
            } else {
                for (std::size_t i = 0; i < n; ++i) std::memcpy(d + i * 4, px, 4);
            }
        }
        return;
    }
    // A null coverage pointer stands for full coverage, as in fill_kept's whole runs; the painter
    // still weighs cut clip edges.
    for (std::int32_t y = clip.bounds.top; y < clip.bounds.bottom; ++y)
        painter.span(y, clip.bounds.left, clip.bounds.width(), nullptr);
}

// Aliased clips are rounded to whole pixels. Intersecting with the current top keeps the top of
// the stack the effective clip.
void SoftwareCanvas::push_axis_aligned_clip(const RectF& rect, AntialiasMode mode) {
    // Under a rotation the clip is the bounding box of the transformed rectangle.
    const PointF pts[4] = {transform_.transform({rect.left, rect.top}),
                           transform_.transform({rect.right, rect.top}),
                           transform_.transform({rect.right, rect.bottom}),
                           transform_.transform({rect.left, rect.bottom})};
    RectF r{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
    for (const PointF& p : pts) {
        r.left = std::min(r.left, p.x);
        r.top = std::min(r.top, p.y);
        r.right = std::max(r.right, p.x);
        r.bottom = std::max(r.bottom, p.y);
    }
    if (mode == AntialiasMode::Aliased) {
        r = RectF{std::round(r.left), std::round(r.top), std::round(r.right), std::round(r.bottom)};
    }
    if (!clips_.empty()) r = intersect(r, clips_.back());
    clips_.push_back(r);
}

// A pop without a push is recorded as the draw's error instead of failing.
void SoftwareCanvas::pop_axis_aligned_clip() {
    if (clips_.empty()) {
        record(fail("pop_axis_aligned_clip without a clip", kWrongState));
        return;
    }
    clips_.pop_back();
}

// Rectangles the fast path declines are rasterized as a four-point polygon.
void SoftwareCanvas::fill_rectangle(const RectF& r, const Brush& brush) {
    if (fill_whole_pixels(r, brush)) return tally_.add(DrawPath::FillWholePixels);
    Polygon p{{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
    fill_local({std::move(p)}, FillMode::Winding, brush);
}

// The key is 'R' followed by the rectangle's bytes; text keys begin with 'T', so the two kinds
// never collide.
void SoftwareCanvas::fill_rounded_rectangle(const RoundedRect& r, const Brush& brush) {
    // A panel's tiles and buttons, the same every paint: kept by their rectangle.
    std::string key(1 + sizeof r, 'R');
    std::memcpy(key.data() + 1, &r, sizeof r);
    fill_keeping(kept_shape(key), FillMode::Winding, brush, [&](std::vector<Polygon>& local) {
        local.push_back(rounded_rect_outline(r, local_tolerance()).points);
        return true;
    });
}

// Strokes are never kept; they are rasterized every time.
void SoftwareCanvas::draw_rounded_rectangle(const RoundedRect& r, const Brush& brush, float width,
                                            const StrokeStyle& style) {
    stroke_local({rounded_rect_outline(r, local_tolerance())}, brush, width, style);
}

void SoftwareCanvas::fill_ellipse(const Ellipse& e, const Brush& brush) {
    fill_local({ellipse_outline(e, local_tolerance()).points}, FillMode::Winding, brush);
}

void SoftwareCanvas::draw_ellipse(const Ellipse& e, const Brush& brush, float width,
                                  const StrokeStyle& style) {
    stroke_local({ellipse_outline(e, local_tolerance())}, brush, width, style);
}

void SoftwareCanvas::draw_line(PointF p0, PointF p1, const Brush& brush, float width,
                               const StrokeStyle& style) {
    stroke_local({Polyline{{p0, p1}, false, false}}, brush, width, style);
}

// Geometry from another backend is recorded as an error and nothing is drawn.
void SoftwareCanvas::fill_geometry(const PathGeometry& g, const Brush& brush) {
    auto* sg = dynamic_cast<const SoftwarePathGeometry*>(&g);
    if (!sg) return record(fail("fill_geometry: foreign geometry", 0x80070057u));
    // The coverage is kept with the geometry object itself; only figures marked filled are filled.
    fill_keeping(sg->kept_coverage(), sg->path().fill_mode, brush,
                 [&](std::vector<Polygon>& local) {
                     for (const Polyline& f : sg->flattened(local_tolerance()))
                         if (f.filled) local.push_back(f.points);
                     return true;
                 });
}

// Radial brushes never replay or record, since the replay in fill_kept paints with a solid colour
// only.
void SoftwareCanvas::fill_keeping(KeptCoverage& kept, FillMode mode, const Brush& brush,
                                  const std::function<bool(std::vector<Polygon>&)>& make) {
    const ClipState clip = clip_state();
    const bool aliased = aa_ == AntialiasMode::Aliased;
    const CoverageKey key{transform_, clip.bounds, mode, aliased, local_tolerance()};
    if (!brush.radial && kept.valid && same_key(kept.key, key)) {
        tally_.add(DrawPath::FillKeptCoverage);
        return fill_kept(kept, clip, brush);
    }
    std::vector<Polygon> dev;
    // make returns false when it cannot build the outlines, as draw_text does when layout fails;
    // nothing is drawn.
    if (!make(dev)) return;
    for (Polygon& p : dev) p = device(p);
    if (brush.radial) return paint_brush(dev, mode, brush);
    // The plain path; the second time under one key, its coverage is kept on the way.
    tally_.add(DrawPath::FillRasterized);
    if (clip.bounds.empty()) return;
    float c[4];
    premultiplied(brush.color, brush.opacity, c);
    SolidShader shader(c);
    raster_.reset(clip.bounds);
    for (const Polygon& p : dev) raster_.add_polygon(p);
    Painter painter(*target_, clip, shader, to_blend(blend_), span_buffers_);
    // The first draw under a key only marks it seen, so a shape drawn once costs no recording. A
    // changed key starts over. A second draw under the same key records its coverage while
    // painting.
    if (!kept.seen || !same_key(kept.key, key)) {
        kept = KeptCoverage{.seen = true, .valid = false, .key = key};
        return raster_.sweep(mode, aliased, painter);
    }
    CoverageRecorder recorder(painter, kept, key);
    raster_.sweep(mode, aliased, recorder);
}

KeptCoverage& SoftwareCanvas::kept_shape(const std::string& key) {
    // Menus and labels draw a few dozen shapes again and again; anything past that is
    // let go all at once rather than tracked by age.
    constexpr std::size_t kMaxKeptShapes = 256;
    // The size check covers only new keys; operator[] then adds an unseen entry for one.
    if (kept_shapes_.size() >= kMaxKeptShapes && !kept_shapes_.contains(key)) kept_shapes_.clear();
    return kept_shapes_[key];
}

// Runs with a negative offset are fully covered; others point into kept.partial for their
// coverage.
void SoftwareCanvas::fill_kept(const KeptCoverage& kept, const ClipState& clip,
                               const Brush& brush) {
    float c[4];
    premultiplied(brush.color, brush.opacity, c);
    SolidShader shader(c);
    const Blend mode = to_blend(blend_);
    Painter painter(*target_, clip, shader, mode, span_buffers_);
    // The table gives the painter's bytes at full coverage; the clip's partly covered
    // edge pixels would weigh that coverage down, so they must be whole.
    std::optional<SolidByteTable> table;
    // Min is excluded, and so is a colour with NaN or infinity, which has no byte value for the
    // table.
    if (target_->format() == PixelFormat::Bgra8 && mode != Blend::Min && clip.wl == 1 &&
        clip.wr == 1 && clip.wt == 1 && clip.wb == 1 && std::isfinite(c[0] + c[1] + c[2] + c[3]))
        table.emplace(c, mode);
    for (const CoverageRun& r : kept.runs) {
        if (r.offset < 0 && table) {
            table->apply(target_->write_bytes(r.y, r.x0, r.n), r.n);
            continue;
        }
        painter.span(r.y, r.x0, r.n, r.offset < 0 ? nullptr : kept.partial.data() + r.offset);
    }
}

// Uses the geometry's own flattened figures, open ones included, as stroke_local expects.
void SoftwareCanvas::draw_geometry(const PathGeometry& g, const Brush& brush, float width,
                                   const StrokeStyle& style) {
    auto* sg = dynamic_cast<const SoftwarePathGeometry*>(&g);
    if (!sg) return record(fail("draw_geometry: foreign geometry", 0x80070057u));
    stroke_local(sg->flattened(local_tolerance()), brush, width, style);
}

void SoftwareCanvas::draw_text(std::string_view utf8, const TextFormat& format, const RectF& layout,
                               const Brush& brush, bool clip) {
    // An empty string draws nothing and pushes no clip.
    if (utf8.empty()) return;
    if (clip) push_axis_aligned_clip(layout, AntialiasMode::PerPrimitive);
    // Labels are drawn again and again: kept by everything their outlines depend on.
    std::string key = "T";
    auto add = [&key](const void* p, std::size_t n) { key.append(static_cast<const char*>(p), n); };
    // Each string is preceded by its length, so "ab" + "c" and "a" + "bc" give different keys.
    auto add_text = [&](std::string_view t) {
        const std::size_t n = t.size();
        add(&n, sizeof n);
        key.append(t);
    };
    add_text(utf8);
    add_text(format.family);
    add_text(format.locale);
    add(&format.size, sizeof format.size);
    add(&format.weight, sizeof format.weight);
    add(&format.alignment, sizeof format.alignment);
    add(&format.paragraph, sizeof format.paragraph);
    add(&layout, sizeof layout);
    fill_keeping(kept_shape(key), FillMode::Winding, brush, [&](std::vector<Polygon>& polys) {
        TextOutline outline;
        if (!layout_text(utf8, format, layout, local_tolerance(), outline)) {
            // The error is recorded and false returned, so fill_keeping draws nothing for this
            // text.
            record(fail("draw_text: the embedded font cannot be read"));
            return false;
        }
        polys = std::move(outline.polygons);
        if (outline.embolden) {
            // Heavier weights are simulated by widening every outline a little.
            StrokeParams sp;
            sp.width = outline.embolden_width;
            sp.join = 2;
            std::vector<Polygon> extra;
            for (const Polygon& p : polys)
                stroke_polyline(Polyline{p, true, true}, sp, local_tolerance(), extra);
            // Under the non-zero rule the widening only adds ink when it winds the same
            // way as the glyph's outer contours; otherwise the two cancel along the
            // inside of every edge and the letters come out hollow.
            if (winding_sign(extra) != winding_sign(polys))
                for (Polygon& p : polys) std::reverse(p.begin(), p.end());
            // The widened outlines are filled together with the glyphs under the non-zero rule.
            polys.insert(polys.end(), extra.begin(), extra.end());
        }
        return true;
    });
    // Removes the layout clip pushed above.
    if (clip) clips_.pop_back();
}

void SoftwareCanvas::record(Result<void> r) {
    // Only the first failure of a draw is kept; later ones are dropped.
    if (!r && !error_) error_ = r.error();
}

float SoftwareCanvas::local_tolerance() const {
    // Divides by the transform's largest scale so the flattening error stays kFlattenTolerance in
    // device pixels; at scale 4 the local tolerance is a quarter of it. A zero scale leaves it
    // unchanged.
    const float s = max_scale(transform_);
    return s > 0.0f ? kFlattenTolerance / s : kFlattenTolerance;
}

// The device-space bounding box of a rectangle under m, from its four transformed corners.
RectF SoftwareCanvas::bounding_box(const Matrix3x2& m, const RectF& r) {
    const PointF pts[4] = {m.transform({r.left, r.top}), m.transform({r.right, r.top}),
                           m.transform({r.right, r.bottom}), m.transform({r.left, r.bottom})};
    RectF b{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
    for (const PointF& p : pts) {
        b.left = std::min(b.left, p.x);
        b.top = std::min(b.top, p.y);
        b.right = std::max(b.right, p.x);
        b.bottom = std::max(b.bottom, p.y);
    }
    return b;
}

Polygon SoftwareCanvas::transform_polygon(const Matrix3x2& m, const Polygon& p) {
    Polygon out;
    out.reserve(p.size());
    for (const PointF& q : p) out.push_back(m.transform(q));
    return out;
}

ClipState SoftwareCanvas::clip_state() const {
    const std::int32_t w = static_cast<std::int32_t>(target_->size().width);
    const std::int32_t h = static_cast<std::int32_t>(target_->size().height);
    ClipState c;
    c.bounds = RectI{0, 0, w, h};
    if (clips_.empty()) return c;
    const RectF r = clips_.back();
    // An empty or non-finite clip gives empty bounds, so every drawing call returns early.
    if (r.empty() || !std::isfinite(r.left + r.top + r.right + r.bottom)) {
        c.bounds = RectI{};
        return c;
    }
    // Clamping to one pixel beyond the target keeps the float-to-int conversions in range.
    const RectF lim{std::clamp(r.left, -1.0f, w + 1.0f), std::clamp(r.top, -1.0f, h + 1.0f),
                    std::clamp(r.right, -1.0f, w + 1.0f), std::clamp(r.bottom, -1.0f, h + 1.0f)};
    c.bounds = intersect(RectI{static_cast<std::int32_t>(std::floor(lim.left)),
                               static_cast<std::int32_t>(std::floor(lim.top)),
                               static_cast<std::int32_t>(std::ceil(lim.right)),
                               static_cast<std::int32_t>(std::ceil(lim.bottom))},
                         RectI{0, 0, w, h});
    if (c.bounds.empty()) return c;
    // Coverage of the partly clipped edge pixels (a pixel may be cut on both sides).
    auto overlap = [](float lo, float hi, float a, float b) {
        return std::max(0.0f, std::min(hi, b) - std::max(lo, a));
    };
    const float L = static_cast<float>(c.bounds.left), T = static_cast<float>(c.bounds.top);
    const float R = static_cast<float>(c.bounds.right), B = static_cast<float>(c.bounds.bottom);
    c.wl = overlap(L, L + 1, lim.left, lim.right);
    // With a single column, wl already counts both cuts, so wr is 1 to avoid weighing the pixel
    // twice; left 2.25 and right 2.75 give wl = 0.5.
    c.wr = c.bounds.width() == 1 ? 1.0f : overlap(R - 1, R, lim.left, lim.right);
    c.wt = overlap(T, T + 1, lim.top, lim.bottom);
    c.wb = c.bounds.height() == 1 ? 1.0f : overlap(B - 1, B, lim.top, lim.bottom);
    return c;
}

// Rasterizes already-transformed polygons inside the current clip and paints them with the given
// shader and blend.
void SoftwareCanvas::paint_polygons(const std::vector<Polygon>& device_polys, FillMode mode,
                                    Shader& shader, Blend blend, bool aliased) {
    const ClipState clip = clip_state();
    if (clip.bounds.empty()) return;
    raster_.reset(clip.bounds);
    for (const Polygon& p : device_polys) raster_.add_polygon(p);
    Painter painter(*target_, clip, shader, blend, span_buffers_);
    raster_.sweep(mode, aliased, painter);
}

// Returns true when the rectangle has been handled, including when none of it lies inside the
// clip, and false when the caller must rasterize it. Radial brushes, Min blending, non-identity
// scale or shear, fractional edges, cut clip edges and A8 targets all fall back.
bool SoftwareCanvas::fill_whole_pixels(const RectF& r, const Brush& brush) {
    if (brush.radial || blend_ == PrimitiveBlend::Min) return false;
    const Matrix3x2& m = transform_;
    if (m.m11 != 1.0f || m.m12 != 0.0f || m.m21 != 0.0f || m.m22 != 1.0f) return false;
    const float left = r.left + m.dx, top = r.top + m.dy;
    const float right = r.right + m.dx, bottom = r.bottom + m.dy;
    // The bound keeps the later conversion to int32 in range.
    const auto whole = [](float v) { return v == std::floor(v) && std::fabs(v) < 1e8f; };
    if (!whole(left) || !whole(top) || !whole(right) || !whole(bottom)) return false;
    const ClipState clip = clip_state();
    if (clip.wl != 1 || clip.wr != 1 || clip.wt != 1 || clip.wb != 1) return false;
    if (target_->format() == PixelFormat::A8) return false;
    const RectI area =
        intersect(RectI{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                        static_cast<std::int32_t>(right), static_cast<std::int32_t>(bottom)},
                  clip.bounds);
    if (area.empty()) return true;
    float c[4];
    premultiplied(brush.color, brush.opacity, c);
    if (target_->format() == PixelFormat::Bgra8) {
        fill_bgra8_by_table(area, c, to_blend(blend_));
        return true;
    }
    // Float targets blend one row of the colour, null coverage, into each row of the area.
    std::vector<float> row(static_cast<std::size_t>(area.width()) * 4);
    for (std::size_t i = 0; i < row.size(); i += 4) std::copy(c, c + 4, &row[i]);
    for (std::int32_t y = area.top; y < area.bottom; ++y)
        blend_row(*target_, to_blend(blend_), row.data(), nullptr, 0.0f, y, area.left,
                  area.width());
    return true;
}

// The table maps each pixel's bytes to the blended result, so a row needs no float arithmetic.
void SoftwareCanvas::fill_bgra8_by_table(RectI area, const float c[4], Blend mode) {
    SolidByteTable table(c, mode);
    for (std::int32_t y = area.top; y < area.bottom; ++y)
        table.apply(target_->write_bytes(y, area.left, area.width()), area.width());
}

// Maps each local polygon to device space, then paints with the brush.
void SoftwareCanvas::fill_local(const std::vector<Polygon>& local, FillMode mode,
                                const Brush& brush) {
    std::vector<Polygon> dev;
    dev.reserve(local.size());
    for (const Polygon& p : local) dev.push_back(device(p));
    paint_brush(dev, mode, brush);
}

// The stroke is turned into outline polygons in local space and filled under the non-zero rule, so
// overlapping parts of one stroke cover once.
void SoftwareCanvas::stroke_local(const std::vector<Polyline>& lines, const Brush& brush,
                                  float width, const StrokeStyle& style) {
    StrokeParams sp;
    sp.width = width;
    sp.start_cap = static_cast<std::uint8_t>(style.start_cap);
    sp.end_cap = static_cast<std::uint8_t>(style.end_cap);
    sp.join = static_cast<std::uint8_t>(style.line_join);
    // A miter limit below 1 is raised to 1.
    sp.miter_limit = std::max(style.miter_limit, 1.0f);
    std::vector<Polygon> outline;
    for (const Polyline& l : lines) stroke_polyline(l, sp, local_tolerance(), outline);
    fill_local(outline, FillMode::Winding, brush);
}

// Counted as rasterized; radial brushes get a RadialShader built from the current transform, any
// other brush a solid colour.
void SoftwareCanvas::paint_brush(const std::vector<Polygon>& dev, FillMode mode,
                                 const Brush& brush) {
    tally_.add(DrawPath::FillRasterized);
    const bool aliased = aa_ == AntialiasMode::Aliased;
    if (brush.radial) {
        RadialShader shader(*brush.radial, brush.opacity, transform_);
        paint_polygons(dev, mode, shader, to_blend(blend_), aliased);
        return;
    }
    float c[4];
    premultiplied(brush.color, brush.opacity, c);
    SolidShader shader(c);
    paint_polygons(dev, mode, shader, to_blend(blend_), aliased);
}

}  // namespace software

std::unique_ptr<Canvas> create_software_canvas(SizeU size) {
    return std::make_unique<software::SoftwareCanvas>(size);
}

// Null when the canvas is not a software canvas.
const software::DrawPathTally* software_draw_paths(const Canvas& canvas) {
    const auto* c = dynamic_cast<const software::SoftwareCanvas*>(&canvas);
    return c ? &c->draw_paths() : nullptr;
}

}  // namespace nivora
