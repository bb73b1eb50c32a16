#include "render/software/effect_alpha.h"

#include "render/software/simd.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "render/software/bitmap.h"
#include "render/software/effects.h"
#include "render/software/graph_shapes.h"
#include "render/software/interval_index.h"

namespace nivora::software {

void color_matrix_alpha(const ColorMatrixEffect& p, const float* in, std::int32_t n, float* out) {
    std::int32_t i = 0;
#ifdef NIVORA_SSE2
    // Four pixels at a time, turned into planes of red, green, blue and alpha: the same
    // operations in the same order as below, so the values are the same bits.
    const __m128 m0 = _mm_set1_ps(p.m[0][3]), m1 = _mm_set1_ps(p.m[1][3]),
                 m2 = _mm_set1_ps(p.m[2][3]), m3 = _mm_set1_ps(p.m[3][3]),
                 m4 = _mm_set1_ps(p.m[4][3]);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    for (; i + 4 <= n; i += 4, in += 16, out += 4) {
        __m128 r = _mm_loadu_ps(in), g = _mm_loadu_ps(in + 4), b = _mm_loadu_ps(in + 8),
               a = _mm_loadu_ps(in + 12);
        _MM_TRANSPOSE4_PS(r, g, b, a);
        if (p.unpremultiply) {
            // 1/alpha where alpha > 0, and 0 for the colour elsewhere.
            const __m128 lit = _mm_cmpgt_ps(a, zero);
            const __m128 inv = _mm_div_ps(one, a);
            r = _mm_and_ps(lit, _mm_mul_ps(r, inv));
            g = _mm_and_ps(lit, _mm_mul_ps(g, inv));
            b = _mm_and_ps(lit, _mm_mul_ps(b, inv));
        }
        __m128 o = _mm_mul_ps(r, m0);
        o = _mm_add_ps(o, _mm_mul_ps(g, m1));
        o = _mm_add_ps(o, _mm_mul_ps(b, m2));
        o = _mm_add_ps(o, _mm_mul_ps(a, m3));
        o = _mm_add_ps(o, m4);
        // std::clamp(o, 0, 1) and std::max(o, 0) as written: NaN stays.
        if (p.clamp_output) o = _mm_min_ps(one, _mm_max_ps(zero, o));
        if (p.unpremultiply) o = _mm_andnot_ps(_mm_cmplt_ps(o, zero), o);
        _mm_storeu_ps(out, o);
    }
#endif
    for (; i < n; ++i, in += 4, ++out) {
        float s[4] = {in[0], in[1], in[2], in[3]};
        if (p.unpremultiply) unpremultiply(in, s);
        float o =
            s[0] * p.m[0][3] + s[1] * p.m[1][3] + s[2] * p.m[2][3] + s[3] * p.m[3][3] + p.m[4][3];
        if (p.clamp_output) o = std::clamp(o, 0.0f, 1.0f);
        // Un-premultiplied output is premultiplied with a non-negative alpha.
        *out = p.unpremultiply ? std::max(o, 0.0f) : o;
    }
}

namespace {

// The n pixels of row y from x0 on as premultiplied RGBA, into `rgba`.
void full_row(const Image* image, std::int32_t y, std::int32_t x0, std::int32_t n,
              std::vector<float>& rgba) {
    rgba.resize(static_cast<std::size_t>(n) * 4);
    if (auto* b = dynamic_cast<const SoftwareBitmap*>(image)) {
        b->read_row(y, x0, n, rgba.data());
        return;
    }
    FloatPlane plane;
    evaluate(image, RectI{x0, y, x0 + n, y + 1}, plane);
    std::copy(plane.px.begin(), plane.px.begin() + static_cast<std::ptrdiff_t>(rgba.size()),
              rgba.begin());
}

// Bilinear enlargement of the alpha of the scale's input, for one output row.
void scale_alpha(const ScaleEffect& p, const Image* in0, std::int32_t y, std::int32_t x0,
                 std::int32_t n, float* out, AlphaScratch& scratch) {
    if (p.scale.x == 0.0f || p.scale.y == 0.0f) {
        std::fill(out, out + n, 0.0f);
        return;
    }
    auto map_x = [&](float x) { return (x - p.center.x) / p.scale.x + p.center.x; };
    auto map_y = [&](float y) { return (y - p.center.y) / p.scale.y + p.center.y; };
    const float xa = map_x(static_cast<float>(x0)), xb = map_x(static_cast<float>(x0 + n));
    const float ya = map_y(static_cast<float>(y)), yb = map_y(static_cast<float>(y + 1));
    const RectI need = intersect(RectI{static_cast<std::int32_t>(std::floor(std::min(xa, xb))) - 1,
                                       static_cast<std::int32_t>(std::floor(std::min(ya, yb))) - 1,
                                       static_cast<std::int32_t>(std::ceil(std::max(xa, xb))) + 2,
                                       static_cast<std::int32_t>(std::ceil(std::max(ya, yb))) + 2},
                                 image_bounds(in0));
    if (need.empty()) {
        std::fill(out, out + n, 0.0f);
        return;
    }
    const float v = map_y(static_cast<float>(y) + 0.5f) - 0.5f;
    auto* bitmap = dynamic_cast<const SoftwareBitmap*>(in0);
    if (bitmap && p.interpolation == Interpolation::Linear) {
        // Straight from the bitmap's two rows about v (the usual case: an enlarged map).
        const float vf = std::floor(v);
        const std::int32_t yi = static_cast<std::int32_t>(vf);
        const float fy = v - vf;
        const std::int32_t w = need.width();
        auto alpha_row = [&](std::int32_t r, std::vector<float>& out_row) {
            out_row.assign(static_cast<std::size_t>(w) + 2, 0.0f);
            if (r < need.top || r >= need.bottom) return;
            scratch.rgba.resize(static_cast<std::size_t>(w) * 4);
            bitmap->read_row(r, need.left, w, scratch.rgba.data());
            for (std::int32_t i = 0; i < w; ++i)
                out_row[static_cast<std::size_t>(i) + 1] =
                    scratch.rgba[static_cast<std::size_t>(i) * 4 + 3];
        };
        alpha_row(yi, scratch.a);
        alpha_row(yi + 1, scratch.b);
        // Index k + 1 holds column need.left + k; columns outside `need` read as 0.
        auto col = [&](std::int32_t x) -> std::size_t {
            return x < need.left || x >= need.right ? 0
                                                    : static_cast<std::size_t>(x - need.left) + 1;
        };
        const float* ra = scratch.a.data();
        const float* rb = scratch.b.data();
        std::int32_t i = 0;
#ifdef NIVORA_SSE2
        // Four pixels at a time with the same operations as below; the floor is taken by
        // truncation where that is exact, and groups beyond that go below.
        const __m128 sx = _mm_set1_ps(p.scale.x), cx = _mm_set1_ps(p.center.x);
        const __m128 half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f), fyv = _mm_set1_ps(fy);
        const __m128 limit = _mm_set1_ps(8388608.0f), sign = _mm_set1_ps(-0.0f);
        for (; i + 4 <= n; i += 4) {
            const __m128 xs = _mm_add_ps(
                _mm_cvtepi32_ps(_mm_setr_epi32(x0 + i, x0 + i + 1, x0 + i + 2, x0 + i + 3)), half);
            const __m128 u = _mm_sub_ps(_mm_add_ps(_mm_div_ps(_mm_sub_ps(xs, cx), sx), cx), half);
            // |u| < 2²³ (false for NaN) in every lane, or the group goes below.
            if (_mm_movemask_ps(_mm_cmplt_ps(_mm_andnot_ps(sign, u), limit)) != 0xF) break;
            __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(u));
            t = _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, u), one));
            const __m128 uf = _mm_or_ps(_mm_andnot_ps(sign, t), _mm_and_ps(sign, u));  // copysign
            const __m128 fx = _mm_sub_ps(u, uf);
            alignas(16) std::int32_t xi[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(xi), _mm_cvttps_epi32(uf));
            alignas(16) float a0[4], a1[4], b0[4], b1[4];
            for (int j = 0; j < 4; ++j) {
                const std::size_t c0 = col(xi[j]), c1 = col(xi[j] + 1);
                a0[j] = ra[c0];
                a1[j] = ra[c1];
                b0[j] = rb[c0];
                b1[j] = rb[c1];
            }
            const __m128 va0 = _mm_load_ps(a0), vb0 = _mm_load_ps(b0);
            const __m128 top = _mm_add_ps(va0, _mm_mul_ps(_mm_sub_ps(_mm_load_ps(a1), va0), fx));
            const __m128 bottom = _mm_add_ps(vb0, _mm_mul_ps(_mm_sub_ps(_mm_load_ps(b1), vb0), fx));
            _mm_storeu_ps(out + i, _mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bottom, top), fyv)));
        }
#endif
        for (; i < n; ++i) {
            const float u = map_x(static_cast<float>(x0 + i) + 0.5f) - 0.5f;
            const float uf = std::floor(u);
            const std::int32_t xi = static_cast<std::int32_t>(uf);
            const float fx = u - uf;
            const std::size_t c0 = col(xi), c1 = col(xi + 1);
            const float t = ra[c0] + (ra[c1] - ra[c0]) * fx;
            const float bt = rb[c0] + (rb[c1] - rb[c0]) * fx;
            out[i] = t + (bt - t) * fy;
        }
        return;
    }
    // The input's alpha over `need`, row after row; outside it is transparent.
    const std::int32_t w = need.width();
    std::vector<float> plane(static_cast<std::size_t>(w) * need.height());
    {
        AlphaScratch inner;
        for (std::int32_t r = need.top; r < need.bottom; ++r)
            evaluate_alpha_row(in0, r, need.left, w,
                               plane.data() + static_cast<std::size_t>(r - need.top) * w, inner);
    }
    auto at = [&](std::int32_t x, std::int32_t yy) {
        if (x < need.left || yy < need.top || x >= need.right || yy >= need.bottom) return 0.0f;
        return plane[static_cast<std::size_t>(yy - need.top) * w + (x - need.left)];
    };
    for (std::int32_t i = 0; i < n; ++i) {
        const float u = map_x(static_cast<float>(x0 + i) + 0.5f) - 0.5f;
        if (p.interpolation == Interpolation::Nearest) {
            out[i] = at(static_cast<std::int32_t>(std::floor(u + 0.5f)),
                        static_cast<std::int32_t>(std::floor(v + 0.5f)));
            continue;
        }
        const float uf = std::floor(u), vf = std::floor(v);
        const std::int32_t xi = static_cast<std::int32_t>(uf), yi = static_cast<std::int32_t>(vf);
        const float fx = u - uf, fy = v - vf;
        const float a = at(xi, yi), b = at(xi + 1, yi), c = at(xi, yi + 1), d = at(xi + 1, yi + 1);
        const float t = a + (b - a) * fx;
        const float bt = c + (d - c) * fx;
        out[i] = t + (bt - t) * fy;
    }
}

// The alpha of a table transfer for the n alpha values of its input in `out`, in place.
void table_alpha(const TableTransferEffect& t, float* out, std::int32_t n) {
    std::int32_t i = 0;
#ifdef NIVORA_SSE2
    const std::vector<float>& tab = t.alpha;
    if (!t.alpha_disable && tab.size() >= 2 && tab.size() < (std::size_t{1} << 22)) {
        // Four values at a time: the clamp, the position in the table and the
        // fraction as table_lookup works them out, the entries read one by one.
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
        const __m128 last = _mm_set1_ps(static_cast<float>(tab.size() - 1));
        const std::size_t end = tab.size() - 1;
        for (; i + 4 <= n; i += 4) {
            __m128 v = _mm_loadu_ps(out + i);
            if (_mm_movemask_ps(_mm_cmpunord_ps(v, v)) != 0) break;  // NaN: below
            v = _mm_min_ps(one, _mm_max_ps(zero, v));
            const __m128 pos = _mm_mul_ps(v, last);
            const __m128i idx = _mm_cvttps_epi32(pos);
            alignas(16) float f[4], r[4];
            alignas(16) std::int32_t k[4];
            _mm_store_ps(f, _mm_sub_ps(pos, _mm_cvtepi32_ps(idx)));
            _mm_store_si128(reinterpret_cast<__m128i*>(k), idx);
            for (int j = 0; j < 4; ++j) {
                const std::size_t e = static_cast<std::size_t>(k[j]);
                r[j] = e >= end ? tab.back() : tab[e] + (tab[e + 1] - tab[e]) * f[j];
            }
            __m128 s = _mm_load_ps(r);
            if (t.clamp_output) s = _mm_min_ps(one, _mm_max_ps(zero, s));
            _mm_storeu_ps(out + i, _mm_andnot_ps(_mm_cmplt_ps(s, zero), s));
        }
    }
#endif
    for (; i < n; ++i) {
        float s = out[i];
        if (!t.alpha_disable) s = table_lookup(t.alpha, s);
        if (t.clamp_output) s = std::clamp(s, 0.0f, 1.0f);
        out[i] = std::max(s, 0.0f);
    }
}

// The interval index of an indexed mask's bitmap, with every stale slot of rows
// [top, bottom) brought up to date.
IntervalIndex& fresh_index(const IndexedMaskShape& g, std::int32_t top, std::int32_t bottom) {
    IntervalIndex& i =
        g.bitmap->interval_index(*g.matrix, static_cast<std::uint32_t>(g.classes->size()));
    refresh_rows(i, *g.bitmap, top, bottom);
    return i;
}

// The alpha of an indexed mask at pixel (x, y) through an up-to-date index: the table's
// value where it holds one over the pixel's interval, worked out as table_alpha does
// elsewhere.
float indexed_alpha(const IndexedMaskShape& g, const IntervalIndex& index, std::int32_t x,
                    std::int32_t y) {
    const std::size_t at =
        static_cast<std::size_t>(y) * g.bitmap->size().width + static_cast<std::size_t>(x);
    const std::uint16_t s = index.slots[at];
    const TableAlpha k = s == IntervalIndex::kUnknown ? TableAlpha::Varies : (*g.classes)[s];
    if (k != TableAlpha::Varies) return k == TableAlpha::Opaque ? 1.0f : 0.0f;
    float a = index.values[at];
    table_alpha(*g.params, &a, 1);
    return a;
}

// A table transfer of a colour matrix of a float bitmap (arrival times turned into
// visibility) through the bitmap's interval index: pixels whose interval the table
// holds at exactly 0 or 1 take that value without their colour being read; only the
// others are worked out. False, having done nothing, for any other graph.
bool indexed_table_alpha(const SoftwareEffect& table, std::int32_t y, std::int32_t x0,
                         std::int32_t n, float* out) {
    const IndexedMaskShape g = indexed_mask_shape(&table);
    if (!g) return false;
    const RectI all = g.bounds();
    if (y < 0 || x0 < 0 || y >= all.bottom || x0 + n > all.right) return false;
    const std::vector<TableAlpha>& classes = *g.classes;
    IntervalIndex& index =
        g.bitmap->interval_index(*g.matrix, static_cast<std::uint32_t>(classes.size()));
    refresh_slots(index, *g.bitmap, y, x0, n);
    const std::uint16_t* slot = index.slots.data() + static_cast<std::size_t>(y) * all.right + x0;
    auto kind = [&](std::int32_t i) {
        return slot[i] == IntervalIndex::kUnknown ? TableAlpha::Varies : classes[slot[i]];
    };
    std::int32_t i = 0;
    while (i < n) {
        const TableAlpha k = kind(i);
        if (k != TableAlpha::Varies) {
            out[i++] = k == TableAlpha::Opaque ? 1.0f : 0.0f;
            continue;
        }
        std::int32_t j = i + 1;
        while (j < n && kind(j) == TableAlpha::Varies) ++j;
        const float* v = index.values.data() + static_cast<std::size_t>(y) * all.right + x0;
        std::copy(v + i, v + j, out + i);
        table_alpha(*g.params, out + i, j - i);
        i = j;
    }
    return true;
}

}  // namespace

bool indexed_shown_pixels(const Image* mask, RectI region, const ShownRuns& visit) {
    const IndexedMaskShape g = indexed_mask_shape(mask);
    if (!g) return false;
    const std::vector<TableAlpha>& classes = *g.classes;
    const RectI all = g.bounds();
    region = intersect(region, all);
    if (region.empty()) return true;
    // The shown intervals; a table that shows many is not narrow.
    const SlotRanges& ranges = g.table->table_ranges().shown;
    if (ranges.size() > 4) return false;
    const IntervalIndex& index = fresh_index(g, region.top, region.bottom);
    // Worth it only when the shown intervals hold few pixels: a sixteenth of the whole
    // bitmap at most, which a part of it is taken to hold in proportion (the counts of
    // rows not brought up to date may be a little behind: a guess either way).
    std::size_t shown = index.counts[classes.size()];
    for (const auto& [first, last] : ranges)
        for (std::uint32_t i = first; i <= last; ++i) shown += index.counts[i];
    if (shown > static_cast<std::size_t>(all.width()) * all.height() / 16) return false;

    // The segments that hold any shown interval (or an unknown one).
    std::uint64_t wanted = index.band_bit(IntervalIndex::kUnknown);
    for (const auto& [first, last] : ranges)
        for (std::uint32_t i = first; i <= last; ++i)
            wanted |= index.band_bit(static_cast<std::uint16_t>(i));

    // Runs of shown pixels of each row, their alphas gathered in `alpha`.
    std::vector<float> alpha(static_cast<std::size_t>(region.width()));
    for (std::int32_t y = region.top; y < region.bottom; ++y) {
        if (y + 1 < region.bottom) prefetch_row(index, y + 1, region.left, region.right, all.right);
        const std::uint16_t* slot = index.slots.data() + static_cast<std::size_t>(y) * all.right;
        const std::uint64_t* held =
            index.held.data() + static_cast<std::size_t>(y) * index.segments;
        std::int32_t run = -1;  // start of the open run
        auto close = [&](std::int32_t end) {
            if (run < 0) return;
            visit(y, run, end - run, alpha.data() + (run - region.left));
            run = -1;
        };
        auto look = [&](std::int32_t x) {
            const float a = indexed_alpha(g, index, x, y);
            if (std::bit_cast<std::uint32_t>(a) == 0) return close(x);
            alpha[static_cast<std::size_t>(x - region.left)] = a;
            if (run < 0) run = x;
        };
        std::int32_t x = region.left;
#ifdef NIVORA_SSE2
        // Eight slots at a time: any in a shown range or unknown? A segment that holds
        // none of them is passed over whole.
        const __m128i unknown = _mm_set1_epi16(static_cast<short>(IntervalIndex::kUnknown));
        for (; x + 8 <= region.right; x += 8) {
            if (x % IntervalIndex::kSegment == 0 && x + IntervalIndex::kSegment <= region.right &&
                (held[x / IntervalIndex::kSegment] & wanted) == 0) {
                close(x);
                x += IntervalIndex::kSegment - 8;
                continue;
            }
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slot + x));
            const __m128i hit = _mm_or_si128(_mm_cmpeq_epi16(s, unknown), in_ranges(s, ranges));
            if (_mm_movemask_epi8(hit) == 0) {
                close(x);
                continue;
            }
            for (std::int32_t j = 0; j < 8; ++j) look(x + j);
        }
#endif
        for (; x < region.right; ++x) look(x);
        close(region.right);
    }
    return true;
}

bool indexed_masked_bytes(const Image* mask, const SoftwareBitmap& source, RectI region,
                          const ByteRows& whole, const ShownRuns& partial) {
    const IndexedMaskShape g = indexed_mask_shape(mask);
    if (!g) return false;
    const std::int32_t w = g.bounds().right;
    region = intersect(region, g.bounds());
    region = intersect(region, RectI{0, 0, static_cast<std::int32_t>(source.size().width),
                                     static_cast<std::int32_t>(source.size().height)});
    if (region.empty()) return true;
    // The slots of each kind, for telling four pixels apart at once; with more than a
    // few ranges each pixel is looked up.
    const SlotRanges& opaque = g.table->table_ranges().opaque;
    const SlotRanges& clear = g.table->table_ranges().clear;
    [[maybe_unused]] const bool grouped = opaque.size() <= 4 && clear.size() <= 4;
    const IntervalIndex& index = fresh_index(g, region.top, region.bottom);

    const std::int32_t n = region.width();
    std::vector<std::uint8_t> row(static_cast<std::size_t>(n) * 4);
    std::vector<float> alpha(static_cast<std::size_t>(n));
    std::vector<std::int32_t> between;  // the pixels whose alpha lies strictly between
    std::vector<std::pair<std::int32_t, std::int32_t>> held;  // a row's runs of content
    for (std::int32_t y = region.top; y < region.bottom; ++y) {
        if (y + 1 < region.bottom) prefetch_row(index, y + 1, region.left, region.right, w);
        const std::uint16_t* slot = index.slots.data() + static_cast<std::size_t>(y) * w;
        const std::uint8_t* src = source.row_bytes(y);
        between.clear();
        // Only where the source may hold anything: elsewhere it is transparent, whatever
        // the mask says.
        held.clear();
        source.content_runs(y, region.left, region.right, [&](std::int32_t a, std::int32_t b) {
            held.push_back({a, b});
        });
        for (const auto& [run_left, run_right] : held) {
            std::int32_t first = n, last = -1;  // the pixels shown whole, relative to region.left
            auto look = [&](std::int32_t x) {
                const std::int32_t i = x - region.left;
                std::uint8_t* d = row.data() + static_cast<std::size_t>(i) * 4;
                const float a = indexed_alpha(g, index, x, y);
                if (a == 1.0f) {
                    std::memcpy(d, src + static_cast<std::size_t>(x) * 4, 4);
                    first = std::min(first, i);
                    last = i;
                    return;
                }
                std::memset(d, 0, 4);
                if (std::bit_cast<std::uint32_t>(a) == 0) return;
                alpha[static_cast<std::size_t>(i)] = a;
                between.push_back(i);
            };
            std::int32_t x = run_left;
#ifdef NIVORA_SSE2
            if (grouped) {
                // Four slots at a time: where all four are opaque or clear, the source's
                // pixels are kept or cleared by a mask.
                for (; x + 4 <= run_right; x += 4) {
                    const __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(slot + x));
                    const __m128i shown = in_ranges(s, opaque);
                    const __m128i known = _mm_or_si128(shown, in_ranges(s, clear));
                    if ((_mm_movemask_epi8(known) & 0xFF) != 0xFF) {
                        for (std::int32_t j = 0; j < 4; ++j) look(x + j);
                        continue;
                    }
                    const std::int32_t i = x - region.left;
                    __m128i* d =
                        reinterpret_cast<__m128i*>(row.data() + static_cast<std::size_t>(i) * 4);
                    if ((_mm_movemask_epi8(shown) & 0xFF) == 0) {
                        _mm_storeu_si128(d, _mm_setzero_si128());
                        continue;
                    }
                    const __m128i keep = _mm_unpacklo_epi16(shown, shown);
                    _mm_storeu_si128(
                        d, _mm_and_si128(keep, _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                                   src + static_cast<std::size_t>(x) * 4))));
                    first = std::min(first, i);
                    last = i + 3;
                }
            }
#endif
            for (; x < run_right; ++x) look(x);
            if (last >= first)
                whole(y, region.left + first, last - first + 1,
                      row.data() + static_cast<std::size_t>(first) * 4);
        }
        // The pixels in between, in runs of neighbours.
        for (std::size_t k = 0; k < between.size();) {
            std::size_t e = k + 1;
            while (e < between.size() && between[e] == between[e - 1] + 1) ++e;
            const std::int32_t i = between[k];
            partial(y, region.left + i, static_cast<std::int32_t>(e - k), alpha.data() + i);
            k = e;
        }
    }
    return true;
}

void evaluate_alpha_row(const Image* image, std::int32_t y, std::int32_t x0, std::int32_t n,
                        float* out, AlphaScratch& scratch) {
    if (n <= 0) return;
    auto* e = dynamic_cast<const SoftwareEffect*>(image);
    const Image* in0 = e ? e->input(0) : nullptr;
    if (e) {
        if (auto* m = std::get_if<ColorMatrixEffect>(&e->params())) {
            // A float bitmap's row is read where it lies (arrival times), anything else
            // is made first.
            auto* b = dynamic_cast<const SoftwareBitmap*>(in0);
            if (b && b->format() == PixelFormat::Float && y >= 0 && x0 >= 0 &&
                y < static_cast<std::int32_t>(b->size().height) &&
                x0 + n <= static_cast<std::int32_t>(b->size().width)) {
                color_matrix_alpha(*m, b->row_floats(y) + static_cast<std::size_t>(x0) * 4, n, out);
                return;
            }
            full_row(in0, y, x0, n, scratch.rgba);
            color_matrix_alpha(*m, scratch.rgba.data(), n, out);
            return;
        }
        if (auto* t = std::get_if<TableTransferEffect>(&e->params())) {
            if (indexed_table_alpha(*e, y, x0, n, out)) return;
            // The output alpha depends on the input alpha alone (un-premultiplying keeps it).
            evaluate_alpha_row(in0, y, x0, n, out, scratch);
            table_alpha(*t, out, n);
            return;
        }
        if (std::holds_alternative<AlphaMaskEffect>(e->params())) {
            evaluate_alpha_row(in0, y, x0, n, out, scratch);
            std::vector<float> mask(static_cast<std::size_t>(n));
            evaluate_alpha_row(e->input(1), y, x0, n, mask.data(), scratch);
            for (std::int32_t i = 0; i < n; ++i) out[i] *= mask[static_cast<std::size_t>(i)];
            return;
        }
        if (auto* s = std::get_if<ScaleEffect>(&e->params())) {
            scale_alpha(*s, in0, y, x0, n, out, scratch);
            return;
        }
    }
    // Anything else: in full, keeping the alpha.
    full_row(image, y, x0, n, scratch.rgba);
    for (std::int32_t i = 0; i < n; ++i) out[i] = scratch.rgba[static_cast<std::size_t>(i) * 4 + 3];
}

}  // namespace nivora::software
