/*
 * Draws bitmaps and images onto the software canvas's target, choosing one drawing path per call
 * and counting it in tally_. draw_bitmap builds a device-to-texel matrix and first offers the call
 * to draw_bitmap_texel_aligned, which copies or row-blends bytes when each pixel maps to exactly
 * one texel. Failing that, it tries whole-pixel rows or spans through a BitmapShader, and finally
 * rasterises the transformed quad. draw_image follows the same order: at whole-pixel offsets it
 * streams bitmap bytes, masked runs, runs or rows straight into the target; otherwise it evaluates
 * a FloatPlane of the needed region and paints it through a PlaneShader. The paths share
 * span_buffers_ and row_ as scratch, and use content_runs to skip blocks that hold nothing.
 */
#include "render/software/software_canvas_class.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "render/software/byte_matrix.h"
#include "render/software/effects.h"
#include "render/software/simd.h"

namespace nivora::software {

// dst is in local coordinates and is mapped by transform_. Opacity above 1 is clamped to 1, and
// the tint is the same in all four channels, so premultiplied texels are scaled uniformly.
void SoftwareCanvas::draw_bitmap(const Bitmap& bitmap, const RectF& dst, float opacity,
                                 Interpolation interpolation, std::optional<RectF> source) {
    auto* b = dynamic_cast<const SoftwareBitmap*>(&bitmap);
    // A bitmap of any other class cannot be read here. The method returns void, so the error is
    // kept through record instead of being returned.
    if (!b) return record(fail("draw_bitmap: foreign bitmap", 0x80070057u));
    // With no source rectangle the whole bitmap is used; for example, a 64×32 bitmap gives {0, 0,
    // 64, 32}.
    const RectF src = source.value_or(
        RectF{0, 0, static_cast<float>(b->size().width), static_cast<float>(b->size().height)});
    // The negated comparison also rejects a NaN opacity, not only zero and negative values.
    if (dst.empty() || src.empty() || !(opacity > 0.0f)) return;
    const float o = std::min(opacity, 1.0f);
    const float tint[4] = {o, o, o, o};
    // Destination → source texel coordinates, composed with the inverse transform.
    const Matrix3x2 to_src{src.width() / dst.width(),
                           0,
                           0,
                           src.height() / dst.height(),
                           src.left - dst.left * src.width() / dst.width(),
                           src.top - dst.top * src.height() / dst.height()};
    // The inverse transform is applied first, taking a device point back to local coordinates, and
    // to_src then takes it into texels. For example, dst {10,10,30,30} with src {0,0,10,10} gives
    // scale 0.5 and offset 0 − 10·0.5 = −5, so local x 10 maps to texel 0 and x 30 maps to texel
    // 10.
    const Matrix3x2 device_to_texel = transform_.inverted() * to_src;
    // The path, chosen once: texel for pixel, whole device pixels (rows, no coverage),
    // or rasterised.
    if (const auto path = draw_bitmap_texel_aligned(*b, device_to_texel, dst, src, o))
        return tally_.add(*path);
    // Only reached when the texel-aligned path declined. The shader samples src with the chosen
    // interpolation and multiplies by the uniform tint.
    BitmapShader shader(*b, device_to_texel, src, interpolation, tint);
    if (shader.empty()) return;
    // A General transform always goes to the rasteriser; any other kind is first checked for a
    // rectangle lying on whole device pixels.
    if (transform_.kind() != MatrixKind::General) {
        // A destination that covers whole device pixels needs no coverage: its rows
        // go to the painter directly, as draw_image does at whole-pixel offsets.
        const PointF a = transform_.transform({dst.left, dst.top});
        const PointF c = transform_.transform({dst.right, dst.bottom});
        // min and max are needed because a negative scale swaps the corners: a scale of −1 maps
        // left 2 to −2 and right 5 to −5, giving l = −5 and r = −2.
        const float l = std::min(a.x, c.x), r = std::max(a.x, c.x);
        const float t = std::min(a.y, c.y), bt = std::max(a.y, c.y);
        // Each edge must be a whole number under 1e6 in magnitude, so that the casts to int32
        // below are exact and in range.
        if (l == std::floor(l) && r == std::floor(r) && t == std::floor(t) &&
            bt == std::floor(bt) && std::abs(l) < 1e6f && std::abs(r) < 1e6f &&
            std::abs(t) < 1e6f && std::abs(bt) < 1e6f) {
            const ClipState clip = clip_state();
            // The device rectangle is cut to the clip bounds; an empty overlap draws nothing.
            const RectI area =
                intersect(RectI{static_cast<std::int32_t>(l), static_cast<std::int32_t>(t),
                                static_cast<std::int32_t>(r), static_cast<std::int32_t>(bt)},
                          clip.bounds);
            if (area.empty()) return;
            const Blend mode = to_blend(blend_);
            // The row blender is used only for a BGRA8 target under over or add, with clip.wl, wr,
            // wt and wb all 1. Any other format, blend or clip falls to the span painter below.
            if (target_->format() == PixelFormat::Bgra8 &&
                (mode == Blend::Over || mode == Blend::Add) && clip.wl == 1 && clip.wr == 1 &&
                clip.wt == 1 && clip.wb == 1) {
                // Full coverage everywhere and texels tinted by a positive opacity (no
                // negative values): the row blender gives the painter's bytes, four
                // pixels at a time.
                tally_.add(DrawPath::BitmapWholePixelRows);
                std::vector<float>& colors = span_buffers_.colors;
                const std::size_t n = static_cast<std::size_t>(area.width());
                // The scratch buffer holds 4 floats per pixel (100 pixels need 400). It only
                // grows, and it is shared with Painter through span_buffers_.
                if (colors.size() < n * 4) colors.resize(n * 4);
                for (std::int32_t y = area.top; y < area.bottom; ++y) {
                    shader.shade(y, area.left, area.width(), colors.data());
                    // No second row is passed, so only colors is blended into row y.
                    blend_row(*target_, mode, colors.data(), nullptr, 0.0f, y, area.left,
                              area.width());
                }
                return;
            }
            // The other formats, blends and clips still need no rasteriser: Painter, given the
            // clip, takes one span per row over area.
            tally_.add(DrawPath::BitmapWholePixelSpans);
            Painter painter(*target_, clip, shader, mode, span_buffers_);
            for (std::int32_t y = area.top; y < area.bottom; ++y)
                painter.span(y, area.left, area.width(), nullptr);
            return;
        }
    }
    tally_.add(DrawPath::BitmapGeneral);
    // The general case: dst as a polygon, moved into device space and rasterised, anti-aliased
    // unless the canvas is in aliased mode. For a single convex quad the fill rule makes no
    // difference.
    const Polygon quad = {
        {dst.left, dst.top}, {dst.right, dst.top}, {dst.right, dst.bottom}, {dst.left, dst.bottom}};
    paint_polygons({device(quad)}, FillMode::Winding, shader, to_blend(blend_),
                   aa_ == AntialiasMode::Aliased);
}

// Returns nullopt to let draw_bitmap go on to its other paths. A returned path means the call is
// finished, even when the clipped area was empty and nothing was drawn.
std::optional<DrawPath> SoftwareCanvas::draw_bitmap_texel_aligned(const SoftwareBitmap& b,
                                                                  const Matrix3x2& m,
                                                                  const RectF& dst,
                                                                  const RectF& src, float opacity) {
    if (b.format() != PixelFormat::Bgra8 || target_->format() != PixelFormat::Bgra8)
        return std::nullopt;
    // Min is always left to the shader paths.
    if (blend_ == PrimitiveBlend::Min) return std::nullopt;
    const MatrixKind kind = m.kind();
    // With the identity or a whole translation, device pixel (x, y) reads texel (x + dx, y + dy)
    // exactly. For example, transform translate(5,0), dst {0,0,8,8} and src {2,0,10,8} give m.dx =
    // −5 + 2 = −3, so device pixel 5 reads texel 2.
    if (kind != MatrixKind::Identity && kind != MatrixKind::WholeTranslation) return std::nullopt;
    // Bounds the offsets before they are cast to int32.
    if (!(std::abs(m.dx) < 1e6f && std::abs(m.dy) < 1e6f)) return std::nullopt;
    const PointF a = transform_.transform({dst.left, dst.top});
    const PointF c = transform_.transform({dst.right, dst.bottom});
    const float l = std::min(a.x, c.x), r = std::max(a.x, c.x);
    const float t = std::min(a.y, c.y), bt = std::max(a.y, c.y);
    if (l != std::floor(l) || r != std::floor(r) || t != std::floor(t) || bt != std::floor(bt) ||
        std::abs(l) > 1e6f || std::abs(r) > 1e6f || std::abs(t) > 1e6f || std::abs(bt) > 1e6f)
        return std::nullopt;
    // src must also lie on whole texels, so that the int32 texel rectangle below is exact.
    if (src.left != std::floor(src.left) || src.top != std::floor(src.top) ||
        src.right != std::floor(src.right) || src.bottom != std::floor(src.bottom))
        return std::nullopt;
    const ClipState clip = clip_state();
    // Any clip edge other than 1 needs partial coverage, which only the painter gives.
    if (!(clip.wl == 1 && clip.wr == 1 && clip.wt == 1 && clip.wb == 1)) return std::nullopt;
    const RectI area = intersect(RectI{static_cast<std::int32_t>(l), static_cast<std::int32_t>(t),
                                       static_cast<std::int32_t>(r), static_cast<std::int32_t>(bt)},
                                 clip.bounds);
    // Nothing overlaps the clip; no other path would draw anything either, so the call ends here.
    if (area.empty()) return DrawPath::BitmapTexelAligned;
    const std::int32_t ox = static_cast<std::int32_t>(m.dx), oy = static_cast<std::int32_t>(m.dy);
    // src is clamped to the bitmap: for example, src {−2,0,10,8} on an 8×8 bitmap gives {0,0,8,8}.
    const RectI texels{
        std::max(0, static_cast<std::int32_t>(src.left)),
        std::max(0, static_cast<std::int32_t>(src.top)),
        std::min(static_cast<std::int32_t>(b.size().width), static_cast<std::int32_t>(src.right)),
        std::min(static_cast<std::int32_t>(b.size().height),
                 static_cast<std::int32_t>(src.bottom))};
    // Every pixel must find its texel inside the source; otherwise clamping is at work.
    if (area.left + ox < texels.left || area.right + ox > texels.right ||
        area.top + oy < texels.top || area.bottom + oy > texels.bottom)
        return std::nullopt;
    const Blend mode = to_blend(blend_);
    const std::int32_t n = area.width();
    // target_holds_nothing reads only the blocks the target marks as holding content, so a mostly
    // empty target is checked cheaply.
    if ((mode == Blend::Over || mode == Blend::Add) && target_holds_nothing(area)) {
        // Over and add onto zero bytes both leave the tinted texel itself (the target's
        // share is 0 · k, and 0 + s is s), so the bytes are what the row blender makes of
        // the tinted texel alone: written straight from the texels, no floats kept.
        for (std::int32_t y = area.top; y < area.bottom; ++y) {
            const std::uint8_t* s =
                b.row_bytes(y + oy) + static_cast<std::size_t>(area.left + ox) * 4;
            std::uint64_t bits = 0;
            for (std::int32_t i = 0; i < n; ++i) {
                std::uint32_t px;
                std::memcpy(&px, s + i * 4, 4);
                bits |= px;
            }
            if (bits == 0) continue;  // zero texels onto zero bytes change nothing
            texels_onto_nothing(s, n, opacity, target_->write_bytes(y, area.left, n));
        }
        // Returned even when every row was skipped as all zero.
        return DrawPath::BitmapOntoTransparent;
    }
    // The scratch buffer holds 4 floats per pixel and is reused across calls.
    row_.resize(static_cast<std::size_t>(n) * 4);
    for (std::int32_t y = area.top; y < area.bottom; ++y) {
        const std::uint8_t* s = b.row_bytes(y + oy) + static_cast<std::size_t>(area.left + ox) * 4;
        if (mode == Blend::Over && opacity == 1.0f) {
            // Opaque texels over anything at full opacity come out as themselves.
            std::uint32_t all = 0xFFFFFFFFu;
            // ANDing every pixel keeps the top byte 0xFF only when each alpha is 255. A single
            // texel with alpha 254 clears a bit, and the row goes to the blender instead.
            for (std::int32_t i = 0; i < n; ++i) {
                std::uint32_t px;
                std::memcpy(&px, s + i * 4, 4);
                all &= px;
            }
            const bool opaque = (all >> 24) == 0xFFu;  // every alpha byte is 255
            if (opaque) {
                // A premultiplied opaque texel drawn over anything gives back itself, so the bytes
                // are copied unchanged.
                std::memcpy(target_->write_bytes(y, area.left, n), s,
                            static_cast<std::size_t>(n) * 4);
                continue;
            }
        }
        if (mode == Blend::Add) {
            // Adding transparent black changes nothing: only the part of the row
            // between its first and last texel with anything in it is blended.
            std::int32_t first = 0, last = n;
            // Zero texels are trimmed from both ends. In a row of 10 whose texels 0–2 and 8–9 are
            // zero, first = 3 and last = 8, so 5 texels are blended starting at area.left + 3.
            while (first < n &&
                   (s[first * 4] | s[first * 4 + 1] | s[first * 4 + 2] | s[first * 4 + 3]) == 0)
                ++first;
            while (last > first &&
                   (s[last * 4 - 4] | s[last * 4 - 3] | s[last * 4 - 2] | s[last * 4 - 1]) == 0)
                --last;
            // Every texel in the row is zero, so adding them changes nothing.
            if (first == last) continue;
            texels_tinted(s + first * 4, last - first, opacity, row_.data());
            blend_row(*target_, mode, row_.data(), nullptr, 0.0f, y, area.left + first,
                      last - first);
            continue;
        }
        // Under modes other than over and add, a zero row is still blended, because it can change
        // the target.
        std::uint32_t bits = 0;
        for (std::int32_t i = 0; i < n; ++i) {
            std::uint32_t px;
            std::memcpy(&px, s + i * 4, 4);
            bits |= px;
        }
        const bool any = bits != 0;
        texels_tinted(s, n, opacity, row_.data());
        // A transparent row adds nothing and covers nothing.
        if (!any && (mode == Blend::Over || mode == Blend::Add)) continue;
        blend_row(*target_, mode, row_.data(), nullptr, 0.0f, y, area.left, n);
    }
    return DrawPath::BitmapTexelAligned;
}

// Rows with no content runs in [area.left, area.right) count as empty. The first non-zero byte in
// any run ends the check with false.
bool SoftwareCanvas::target_holds_nothing(const RectI& area) const {
    for (std::int32_t y = area.top; y < area.bottom; ++y) {
        bool nothing = true;
        const std::uint8_t* row = target_->row_bytes(y);
        target_->content_runs(y, area.left, area.right, [&](std::int32_t a, std::int32_t z) {
            // Once a non-zero byte is found, later runs of the same row still call the lambda, but
            // its loop ends at once.
            for (std::int32_t i = a * 4; i < z * 4 && nothing; ++i) nothing = row[i] == 0;
        });
        if (!nothing) return false;
    }
    return true;
}

// Produces the bytes the row blender would write for texels_tinted output over zero bytes. For
// example, byte 200 at opacity 0.5: 200/255·0.5·255 + 0.5 = 100.5, truncated to 100.
void SoftwareCanvas::texels_onto_nothing(const std::uint8_t* s, std::int32_t n, float opacity,
                                         std::uint8_t* d) {
    if (opacity == 1.0f) {
        // Every byte t comes back as itself: t · (1/255) · 255 rounds to t.
        std::memcpy(d, s, static_cast<std::size_t>(n) * 4);
        return;
    }
    constexpr float k = 1.0f / 255.0f;
    std::int32_t i = 0;
#ifdef NIVORA_SSE2
    // Four pixels at a time, each channel as texels_tinted and the row blender take it:
    // (t · 1/255) · opacity, then · 255 + 0.5, truncated and saturated.
    const __m128 kv = _mm_set1_ps(k), ov = _mm_set1_ps(opacity);
    const __m128 c255 = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
    const __m128i z = _mm_setzero_si128();
    for (; i + 4 <= n; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i * 4));
        // Bytes are widened to 16 and then 32 bits, so that w[j] holds pixel j's four channels in
        // their BGRA order. Every channel is scaled alike, so no reordering is needed.
        const __m128i lo = _mm_unpacklo_epi8(v, z), hi = _mm_unpackhi_epi8(v, z);
        const __m128i w[4] = {_mm_unpacklo_epi16(lo, z), _mm_unpackhi_epi16(lo, z),
                              _mm_unpacklo_epi16(hi, z), _mm_unpackhi_epi16(hi, z)};
        __m128i out[4];
        for (int j = 0; j < 4; ++j) {
            const __m128 f = _mm_mul_ps(_mm_mul_ps(_mm_cvtepi32_ps(w[j]), kv), ov);
            // Truncation after adding 0.5 matches the scalar cast below, so both loops give
            // identical bytes.
            out[j] = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(f, c255), half));
        }
        // Packing reverses the unpacks, putting pixel j's channels back at bytes 4j to 4j+3.
        // Values above 255 saturate, as the scalar clamp does.
        const __m128i packed =
            _mm_packus_epi16(_mm_packs_epi32(out[0], out[1]), _mm_packs_epi32(out[2], out[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i * 4), packed);
    }
#endif
    // Handles the bytes the SSE2 loop left over: with n = 6 it covers bytes 16 to 23. Without SSE2
    // it covers every byte.
    for (std::int32_t c = i * 4; c < n * 4; ++c) {
        float v = static_cast<float>(s[c]) * k * opacity;
        v = v > 1.0f ? 1.0f : v;
        d[c] = static_cast<std::uint8_t>(static_cast<std::int32_t>(v * 255.0f + 0.5f));
    }
}

// BGRA bytes become RGBA floats computed as (t·1/255)·opacity, in that order of multiplication in
// both branches. This keeps the results bit-identical to the scalar loop.
void SoftwareCanvas::texels_tinted(const std::uint8_t* s, std::int32_t n, float opacity, float* o) {
    constexpr float k = 1.0f / 255.0f;
    std::int32_t i = 0;
#ifdef NIVORA_SSE2
    const __m128 kv = _mm_set1_ps(k), ov = _mm_set1_ps(opacity);
    const __m128i z = _mm_setzero_si128();
    // One pixel per iteration over all n pixels, so the scalar loop below runs only without SSE2.
    for (; i < n; ++i) {
        std::int32_t bits;
        std::memcpy(&bits, s + i * 4, 4);
        const __m128i v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bits), z), z);
        const __m128 f = _mm_cvtepi32_ps(v);
        // The shuffle puts float lanes 2, 1, 0, 3 into RGBA order, matching the scalar assignments
        // below.
        const __m128 rgba = _mm_mul_ps(_mm_shuffle_ps(f, f, _MM_SHUFFLE(3, 0, 1, 2)), kv);
        _mm_storeu_ps(o + i * 4, _mm_mul_ps(rgba, ov));
    }
#endif
    for (; i < n; ++i) {
        const std::uint8_t* t = s + i * 4;
        o[i * 4 + 0] = t[2] * k * opacity;
        o[i * 4 + 1] = t[1] * k * opacity;
        o[i * 4 + 2] = t[0] * k * opacity;
        o[i * 4 + 3] = t[3] * k * opacity;
    }
}

// offset is applied in local coordinates before transform_, and image_rect limits the drawn part
// in image coordinates.
void SoftwareCanvas::draw_image(const Image& image, PointF offset, Interpolation interpolation,
                                CompositeMode mode, std::optional<RectF> image_rect) {
    RectI bounds = image_bounds(&image);
    RectF area{static_cast<float>(bounds.left), static_cast<float>(bounds.top),
               static_cast<float>(bounds.right), static_cast<float>(bounds.bottom)};
    if (image_rect) area = intersect(area, *image_rect);
    if (area.empty()) return;
    // Translation on the left means the offset is applied first, then transform_.
    const Matrix3x2 world = Matrix3x2::translation(offset.x, offset.y) * transform_;
    const ClipState clip = clip_state();
    if (clip.bounds.empty()) return;
    // The part of the image that can reach the clip, plus one pixel for filtering.
    const Matrix3x2 inverse = world.inverted();
    const RectF dev{static_cast<float>(clip.bounds.left), static_cast<float>(clip.bounds.top),
                    static_cast<float>(clip.bounds.right), static_cast<float>(clip.bounds.bottom)};
    // The clip bounds are mapped back into image space and cut to area. The region around them is
    // widened by a pixel on each side for filter taps: need {10.5, 4, 20.2, 8} gives region {9, 3,
    // 22, 9}.
    RectF need = bounding_box(inverse, dev);
    need = intersect(need, area);
    if (need.empty()) return;
    const RectI region{static_cast<std::int32_t>(std::floor(need.left)) - 1,
                       static_cast<std::int32_t>(std::floor(need.top)) - 1,
                       static_cast<std::int32_t>(std::ceil(need.right)) + 1,
                       static_cast<std::int32_t>(std::ceil(need.bottom)) + 1};
    const Polygon quad = {{area.left, area.top},
                          {area.right, area.top},
                          {area.right, area.bottom},
                          {area.left, area.bottom}};
    // The path, chosen once from the matrix's kind, the clip and the formats: at a
    // whole-pixel offset an 8-bit bitmap goes byte for byte, anything else row by row
    // as it is evaluated (or, under a partial clip or onto A8, as a plane painted span
    // by span); elsewhere the plane is sampled through the rasteriser.
    const MatrixKind kind = world.kind();
    // The image lands texel for pixel when world is the identity or a whole translation and area's
    // edges are whole numbers.
    const bool integer = (kind == MatrixKind::Identity || kind == MatrixKind::WholeTranslation) &&
                         area.left == std::floor(area.left) && area.top == std::floor(area.top) &&
                         area.right == std::floor(area.right) &&
                         area.bottom == std::floor(area.bottom);
    if (integer) {
        // area in device pixels, cut to the clip.
        const RectI r = intersect(RectI{static_cast<std::int32_t>(area.left + world.dx),
                                        static_cast<std::int32_t>(area.top + world.dy),
                                        static_cast<std::int32_t>(area.right + world.dx),
                                        static_cast<std::int32_t>(area.bottom + world.dy)},
                                  clip.bounds);
        if (r.empty()) return;
        const bool whole_pixels = clip.wl == 1 && clip.wr == 1 && clip.wt == 1 && clip.wb == 1;
        auto* bitmap = dynamic_cast<const SoftwareBitmap*>(&image);
        const Blend blend = to_blend(mode);
        if (whole_pixels && bitmap && bitmap->format() == PixelFormat::Bgra8 &&
            target_->format() == PixelFormat::Bgra8 &&
            (blend == Blend::Over || blend == Blend::Add || blend == Blend::Copy)) {
            // An 8-bit bitmap on an 8-bit target, texel for pixel: whole-number rows.
            tally_.add(DrawPath::ImageBitmapBytes);
            const std::int32_t ox = static_cast<std::int32_t>(world.dx);
            const std::int32_t oy = static_cast<std::int32_t>(world.dy);
            // Declared outside the loops so its storage is reused for every run.
            std::vector<std::pair<std::int32_t, std::int32_t>> held;
            for (std::int32_t y = r.top; y < r.bottom; ++y) {
                // Transparent black changes nothing under over and add, so only what
                // the bitmap holds is blended; a copy clears the target in between.
                std::int32_t done = r.left;
                // The bitmap is read in its own coordinates, and the runs it reports are shifted
                // by ox into device x.
                const std::uint8_t* src = bitmap->row_bytes(y - oy);
                bitmap->content_runs(
                    y - oy, r.left - ox, r.right - ox, [&](std::int32_t a, std::int32_t b) {
                        a += ox;
                        b += ox;
                        // A copy writes zero wherever the bitmap holds nothing. With runs [5,8)
                        // and [12,15) across r [0,20), it clears [0,5) and [8,12) here, and
                        // [15,20) after the row.
                        if (blend == Blend::Copy && a > done)
                            target_->clear_bytes(y, done, a - done);
                        if (blend == Blend::Over) {
                            // Over transparent black gives the source itself: where the
                            // target holds nothing, the source is copied.
                            held.clear();
                            // The target's own content runs inside [a,b) are collected first: the
                            // gaps between them are copied and the runs themselves are blended.
                            target_->content_runs(y, a, b, [&](std::int32_t ta, std::int32_t tb) {
                                held.push_back({ta, tb});
                            });
                            std::int32_t at = a;
                            auto copy = [&](std::int32_t from, std::int32_t to) {
                                std::memcpy(target_->write_bytes(y, from, to - from),
                                            src + static_cast<std::size_t>(from - ox) * 4,
                                            static_cast<std::size_t>(to - from) * 4);
                            };
                            for (const auto& [ta, tb] : held) {
                                if (ta > at) copy(at, ta);
                                blend_bgra8_bytes(target_->write_bytes(y, ta, tb - ta),
                                                  src + static_cast<std::size_t>(ta - ox) * 4,
                                                  tb - ta, Blend::Over);
                                at = tb;
                            }
                            if (b > at) copy(at, b);
                        } else {
                            blend_bgra8_bytes(target_->write_bytes(y, a, b - a),
                                              src + static_cast<std::size_t>(a - ox) * 4, b - a,
                                              blend);
                        }
                        // Marks how far the row is done, so the next gap starts here.
                        done = b;
                    });
                if (blend == Blend::Copy && r.right > done)
                    target_->clear_bytes(y, done, r.right - done);
            }
            return;
        }
        // Each streaming path is tried in turn; a false return falls through to the next, and rows
        // are the last resort.
        if (whole_pixels && target_->format() != PixelFormat::A8) {
            // Whole pixels at whole-pixel offsets: the image's rows are blended straight
            // into the target as they are made, without a plane of the whole region.
            const std::int32_t ox = static_cast<std::int32_t>(world.dx);
            const std::int32_t oy = static_cast<std::int32_t>(world.dy);
            const Blend b = to_blend(mode);
            SoftwareBitmap& t = *target_;
            // r expressed in the image's coordinates.
            const RectI source{r.left - ox, r.top - oy, r.right - ox, r.bottom - oy};
            if (b == Blend::Copy && copy_by_byte_matrix(image, t, r, ox, oy))
                return tally_.add(DrawPath::ImageByteMatrix);
            // Transparent pixels leave the target as it is under over and add, so only
            // the runs with content need blending; an 8-bit bitmap shown through a mask
            // at exactly 1 is blended byte for byte.
            if ((b == Blend::Over || b == Blend::Add) && t.format() == PixelFormat::Bgra8 &&
                evaluate_masked_byte_runs(
                    &image, source,
                    [&](std::int32_t y, std::int32_t x0, std::int32_t n, const std::uint8_t* px) {
                        // Callbacks receive image coordinates, which are shifted back by ox and oy
                        // into the target.
                        blend_bgra8_bytes(t.write_bytes(y + oy, x0 + ox, n), px, n, b);
                    },
                    [&](std::int32_t y, std::int32_t x0, std::int32_t n, const float* px) {
                        blend_row(t, b, px, nullptr, 0.0f, y + oy, x0 + ox, n);
                    }))
                return tally_.add(DrawPath::ImageMaskedBytes);
            if ((b == Blend::Over || b == Blend::Add) &&
                evaluate_runs(
                    &image, source,
                    [&](std::int32_t y, std::int32_t x0, std::int32_t n, const float* px) {
                        blend_row(t, b, px, nullptr, 0.0f, y + oy, x0 + ox, n);
                    }))
                return tally_.add(DrawPath::ImageRuns);
            tally_.add(DrawPath::ImageRows);
            evaluate_rows(&image, source,
                          [&](std::int32_t y, const float* ra, const float* rb, float rt) {
                              // Every row covers the whole span from r.left, with ra, rb and rt
                              // passed to blend_row unchanged.
                              blend_row(t, b, ra, rb, rt, y + oy, r.left, r.width());
                          });
            return;
        }
        // A partial clip or an A8 target: the needed region is evaluated into a plane, which is
        // sampled through the inverse matrix and painted span by span over r.
        tally_.add(DrawPath::ImagePlaneSpans);
        FloatPlane plane;
        // The padded region is cut to the image's bounds before evaluation.
        evaluate(&image, intersect(region, bounds.empty() ? region : bounds), plane);
        PlaneShader shader(plane, inverse, interpolation);
        Painter painter(*target_, clip, shader, to_blend(mode), span_buffers_);
        for (std::int32_t y = r.top; y < r.bottom; ++y) painter.span(y, r.left, r.width(), nullptr);
        return;
    }
    // Any other world matrix: the transformed area quad is rasterised, sampling the evaluated
    // plane at each pixel.
    tally_.add(DrawPath::ImageGeneral);
    FloatPlane plane;
    evaluate(&image, intersect(region, bounds.empty() ? region : bounds), plane);
    PlaneShader shader(plane, inverse, interpolation);
    std::vector<Polygon> polys{transform_polygon(world, quad)};
    paint_polygons(polys, FillMode::Winding, shader, to_blend(mode), aa_ == AntialiasMode::Aliased);
}

}  // namespace nivora::software
