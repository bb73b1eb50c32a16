#include "render/software/effects.h"

#include "render/software/simd.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "render/software/effect_alpha.h"
#include "render/software/graph_shapes.h"
#include "render/software/lighting.h"

namespace nivora::software {

SoftwareEffect::SoftwareEffect(const EffectParams& params) : params_(params) {}

std::uint32_t SoftwareEffect::input_count() const {
    return std::holds_alternative<AlphaMaskEffect>(params_) ? 2u : 1u;
}

void SoftwareEffect::set_input(std::uint32_t index, const Image* input) {
    if (index < input_count()) inputs_[index] = input;
}

Result<void> SoftwareEffect::set_params(const EffectParams& params) {
    if (params.index() != params_.index()) return fail("effect parameters of another kind");
    params_ = params;
    classes_ready_ = false;
    return {};
}

const std::vector<TableAlpha>& SoftwareEffect::table_classes() const {
    if (classes_ready_) return classes_;
    classes_ready_ = true;
    classes_.clear();
    ranges_ = {};
    const auto* t = std::get_if<TableTransferEffect>(&params_);
    if (!t || t->alpha_disable || t->alpha.size() < 2) return classes_;
    // An interval's value is t[i] + (t[i + 1] − t[i])·f with 0 ≤ f < 1, the last one's
    // t[n − 1]; equal entries of exactly 1 or +0 give exactly that, which the clamp and
    // the max with 0 keep.
    const std::vector<float>& tab = t->alpha;
    auto kind = [](float a, float b) {
        if (a == 1.0f && b == 1.0f) return TableAlpha::Opaque;
        if (std::bit_cast<std::uint32_t>(a) == 0 && std::bit_cast<std::uint32_t>(b) == 0)
            return TableAlpha::Clear;
        return TableAlpha::Varies;
    };
    classes_.resize(tab.size());
    for (std::size_t i = 0; i + 1 < tab.size(); ++i) classes_[i] = kind(tab[i], tab[i + 1]);
    classes_.back() = kind(tab.back(), tab.back());
    auto runs = [&](auto wanted) {
        SlotRanges ranges;
        for (std::size_t i = 0; i < classes_.size(); ++i) {
            if (!wanted(classes_[i])) continue;
            if (!ranges.empty() && ranges.back().second + 1u == i)
                ranges.back().second = static_cast<std::uint16_t>(i);
            else
                ranges.push_back({static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(i)});
        }
        return ranges;
    };
    ranges_.shown = runs([](TableAlpha k) { return k != TableAlpha::Clear; });
    ranges_.opaque = runs([](TableAlpha k) { return k == TableAlpha::Opaque; });
    ranges_.clear = runs([](TableAlpha k) { return k == TableAlpha::Clear; });
    return classes_;
}

const TableRanges& SoftwareEffect::table_ranges() const {
    table_classes();
    return ranges_;
}

namespace {

constexpr std::int32_t kHuge = 1 << 28;

RectI scaled_bounds(const ScaleEffect& s, RectI in) {
    if (in.empty()) return {};
    const float xs[2] = {s.center.x + (static_cast<float>(in.left) - s.center.x) * s.scale.x,
                         s.center.x + (static_cast<float>(in.right) - s.center.x) * s.scale.x};
    const float ys[2] = {s.center.y + (static_cast<float>(in.top) - s.center.y) * s.scale.y,
                         s.center.y + (static_cast<float>(in.bottom) - s.center.y) * s.scale.y};
    // One more pixel on each side for the interpolation footprint.
    return RectI{static_cast<std::int32_t>(std::floor(std::min(xs[0], xs[1]))) - 1,
                 static_cast<std::int32_t>(std::floor(std::min(ys[0], ys[1]))) - 1,
                 static_cast<std::int32_t>(std::ceil(std::max(xs[0], xs[1]))) + 1,
                 static_cast<std::int32_t>(std::ceil(std::max(ys[0], ys[1]))) + 1};
}

}  // namespace

void unpremultiply(const float* p, float* s) {
    if (p[3] > 0.0f) {
        const float inv = 1.0f / p[3];
        s[0] = p[0] * inv;
        s[1] = p[1] * inv;
        s[2] = p[2] * inv;
    } else {
        s[0] = s[1] = s[2] = 0.0f;
    }
    s[3] = p[3];
}

namespace {

// One premultiplied pixel through a colour matrix, which works on straight colour
// unless it is told to take the premultiplied values as they are.
void apply_color_matrix(const ColorMatrixEffect& p, const float* in, float* out) {
    if (!p.unpremultiply) {
        const float s[4] = {in[0], in[1], in[2], in[3]};
        for (int c = 0; c < 4; ++c) {
            float o = s[0] * p.m[0][c] + s[1] * p.m[1][c] + s[2] * p.m[2][c] + s[3] * p.m[3][c] +
                      p.m[4][c];
            if (p.clamp_output) o = std::clamp(o, 0.0f, 1.0f);
            out[c] = o;
        }
        return;
    }
    float s[4], o[4];
    unpremultiply(in, s);
    for (int c = 0; c < 4; ++c) {
        o[c] =
            s[0] * p.m[0][c] + s[1] * p.m[1][c] + s[2] * p.m[2][c] + s[3] * p.m[3][c] + p.m[4][c];
        if (p.clamp_output) o[c] = std::clamp(o[c], 0.0f, 1.0f);
    }
    // Premultiplied output needs a non-negative alpha.
    const float a = std::max(o[3], 0.0f);
    out[0] = o[0] * a;
    out[1] = o[1] * a;
    out[2] = o[2] * a;
    out[3] = a;
}

// apply_color_matrix over the n pixels of a streamed row (a, or a + (b − a)·t when b is
// given), with the same arithmetic in the same order, so the values are the same bits.
// A transparent pixel (all zero bits, most of a sparse layer) always gives the same
// result, which is worked out once; the others run the matrix four channels at a time.
void apply_color_matrix_row(const ColorMatrixEffect& p, const float* a, const float* b, float t,
                            float* out, std::size_t n) {
    if (!p.unpremultiply) {
        // A matrix on the premultiplied values as they are (frost's tints): pixel by pixel.
        std::size_t i = 0;
#ifdef NIVORA_SSE2
        // One pixel's four outputs per register, each the sum of the same products in the
        // same order as apply_color_matrix; a transparent pixel (all zero bits) gives the
        // matrix's result for zero, worked out once.
        static const float kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        float empty[4];
        apply_color_matrix(p, kZero, empty);
        const __m128 empty_v = _mm_loadu_ps(empty);
        const __m128 rows[5] = {_mm_loadu_ps(p.m[0]), _mm_loadu_ps(p.m[1]), _mm_loadu_ps(p.m[2]),
                                _mm_loadu_ps(p.m[3]), _mm_loadu_ps(p.m[4])};
        const __m128 tv = _mm_set1_ps(t), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
        const __m128i zi = _mm_setzero_si128();
        for (; i < n; ++i) {
            __m128 px = _mm_loadu_ps(a + i * 4);
            if (b) px = _mm_add_ps(px, _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(b + i * 4), px), tv));
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castps_si128(px), zi)) == 0xFFFF) {
                _mm_storeu_ps(out + i * 4, empty_v);
                continue;
            }
            __m128 o = _mm_mul_ps(_mm_shuffle_ps(px, px, 0x00), rows[0]);
            o = _mm_add_ps(o, _mm_mul_ps(_mm_shuffle_ps(px, px, 0x55), rows[1]));
            o = _mm_add_ps(o, _mm_mul_ps(_mm_shuffle_ps(px, px, 0xAA), rows[2]));
            o = _mm_add_ps(o, _mm_mul_ps(_mm_shuffle_ps(px, px, 0xFF), rows[3]));
            o = _mm_add_ps(o, rows[4]);
            // std::clamp(o, 0, 1) as written: below 0 gives 0, above 1 gives 1, NaN stays.
            if (p.clamp_output) o = _mm_min_ps(one, _mm_max_ps(zero, o));
            _mm_storeu_ps(out + i * 4, o);
        }
#endif
        for (; i < n; ++i) {
            float px[4];
            for (int c = 0; c < 4; ++c)
                px[c] = b ? a[i * 4 + c] + (b[i * 4 + c] - a[i * 4 + c]) * t : a[i * 4 + c];
            apply_color_matrix(p, px, out + i * 4);
        }
        return;
    }
    static const float kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float empty[4];
    apply_color_matrix(p, kZero, empty);
#ifdef NIVORA_SSE2
    const __m128 rows[5] = {_mm_loadu_ps(p.m[0]), _mm_loadu_ps(p.m[1]), _mm_loadu_ps(p.m[2]),
                            _mm_loadu_ps(p.m[3]), _mm_loadu_ps(p.m[4])};
    const __m128 tv = _mm_set1_ps(t), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 empty_v = _mm_loadu_ps(empty);
    const __m128i zi = _mm_setzero_si128();
    std::size_t i = 0;
    // Four pixels at a time, turned into planes of red, green, blue and alpha.
    __m128 m[5][4];
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] = _mm_set1_ps(p.m[r][c]);
    for (; i + 4 <= n; i += 4) {
        __m128 px[4];
        __m128i any = zi;
        for (int j = 0; j < 4; ++j) {
            px[j] = _mm_loadu_ps(a + (i + j) * 4);
            if (b)
                px[j] = _mm_add_ps(
                    px[j], _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(b + (i + j) * 4), px[j]), tv));
            any = _mm_or_si128(any, _mm_castps_si128(px[j]));
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(any, zi)) == 0xFFFF) {
            for (int j = 0; j < 4; ++j) _mm_storeu_ps(out + (i + j) * 4, empty_v);
            continue;
        }
        _MM_TRANSPOSE4_PS(px[0], px[1], px[2], px[3]);
        const __m128 alpha_in = px[3];
        const __m128 lit = _mm_cmpgt_ps(alpha_in, zero);
        const __m128 inv = _mm_div_ps(one, alpha_in);
        const __m128 st[4] = {_mm_and_ps(lit, _mm_mul_ps(px[0], inv)),
                              _mm_and_ps(lit, _mm_mul_ps(px[1], inv)),
                              _mm_and_ps(lit, _mm_mul_ps(px[2], inv)), alpha_in};
        __m128 o[4];
        for (int c = 0; c < 4; ++c) {
            __m128 v = _mm_mul_ps(st[0], m[0][c]);
            v = _mm_add_ps(v, _mm_mul_ps(st[1], m[1][c]));
            v = _mm_add_ps(v, _mm_mul_ps(st[2], m[2][c]));
            v = _mm_add_ps(v, _mm_mul_ps(st[3], m[3][c]));
            v = _mm_add_ps(v, m[4][c]);
            if (p.clamp_output) v = _mm_min_ps(one, _mm_max_ps(zero, v));
            o[c] = v;
        }
        // std::max(alpha, 0): a negative alpha gives 0, anything else (NaN too) stays.
        const __m128 alpha = _mm_andnot_ps(_mm_cmplt_ps(o[3], zero), o[3]);
        __m128 q[4] = {_mm_mul_ps(o[0], alpha), _mm_mul_ps(o[1], alpha), _mm_mul_ps(o[2], alpha),
                       alpha};
        _MM_TRANSPOSE4_PS(q[0], q[1], q[2], q[3]);
        for (int j = 0; j < 4; ++j) _mm_storeu_ps(out + (i + j) * 4, q[j]);
    }
    for (; i < n; ++i) {
        __m128 px = _mm_loadu_ps(a + i * 4);
        if (b) px = _mm_add_ps(px, _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(b + i * 4), px), tv));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castps_si128(px), zi)) == 0xFFFF) {
            _mm_storeu_ps(out + i * 4, empty_v);
            continue;
        }
        float in[4];
        _mm_storeu_ps(in, px);
        float st[4];
        unpremultiply(in, st);
        __m128 o = _mm_mul_ps(_mm_set1_ps(st[0]), rows[0]);
        o = _mm_add_ps(o, _mm_mul_ps(_mm_set1_ps(st[1]), rows[1]));
        o = _mm_add_ps(o, _mm_mul_ps(_mm_set1_ps(st[2]), rows[2]));
        o = _mm_add_ps(o, _mm_mul_ps(_mm_set1_ps(st[3]), rows[3]));
        o = _mm_add_ps(o, rows[4]);
        // std::clamp(o, 0, 1) as written: below 0 gives 0, above 1 gives 1, NaN stays.
        if (p.clamp_output) o = _mm_min_ps(one, _mm_max_ps(zero, o));
        float r[4];
        _mm_storeu_ps(r, o);
        const float alpha = std::max(r[3], 0.0f);
        float* q = out + i * 4;
        q[0] = r[0] * alpha;
        q[1] = r[1] * alpha;
        q[2] = r[2] * alpha;
        q[3] = alpha;
    }
#else
    for (std::size_t i = 0; i < n; ++i) {
        float px[4];
        for (int c = 0; c < 4; ++c)
            px[c] = b ? a[i * 4 + c] + (b[i * 4 + c] - a[i * 4 + c]) * t : a[i * 4 + c];
        if (px[0] == 0.0f && px[1] == 0.0f && px[2] == 0.0f && px[3] == 0.0f &&
            !std::signbit(px[0]) && !std::signbit(px[1]) && !std::signbit(px[2]) &&
            !std::signbit(px[3])) {
            std::copy(empty, empty + 4, out + i * 4);
            continue;
        }
        apply_color_matrix(p, px, out + i * 4);
    }
#endif
}

// Runs `run` with the two ways a blur reads its input: a bitmap is read one row at a
// time; any other input is evaluated once over the reach and read from that plane.
template <class Run>
void blur_into(const SoftwareEffect& e, const GaussianBlurEffect& p, RectI region, const Run& run) {
    const Image* in0 = e.input(0);
    auto* bitmap = dynamic_cast<const SoftwareBitmap*>(in0);
    FloatPlane whole;
    bool have_whole = false;
    const RowFn rows = [&](std::int32_t y, std::int32_t x0, std::int32_t n, float* o) {
        if (bitmap) {
            bitmap->read_row(y, x0, n, o);
            return;
        }
        if (!have_whole) {
            evaluate(in0, grow(region, blur_reach(p.standard_deviation, p.optimization) + 16),
                     whole);
            have_whole = true;
        }
        for (std::int32_t i = 0; i < n; ++i)
            std::copy(whole.at(x0 + i, y), whole.at(x0 + i, y) + 4, o + i * 4);
    };
    run([&](RectI r, FloatPlane& o) { evaluate(in0, r, o); }, rows, bitmap);
}

}  // namespace

void color_matrix_pixels(const ColorMatrixEffect& p, const float* in, float* out, std::size_t n) {
    apply_color_matrix_row(p, in, nullptr, 0.0f, out, n);
}

namespace {

// Rows evaluated at a time for graphs that read (almost) only the pixel they make: the
// planes of a strip stay in the cache and their memory is reused from strip to strip,
// where a whole screen's planes would be fresh pages every time.
constexpr std::int32_t kStripRows = 32;

// Working memory of mask_sparse_row.
struct SparseMaskScratch {
    std::vector<float> alpha;
    std::vector<std::uint8_t> content;
    AlphaScratch alpha_scratch;
};

// Calls run(start, end) for the runs of pixels of a row with content (`has`), gaps
// shorter than a few dozen pixels bridged.
template <class Run>
void content_runs(const std::uint8_t* has, std::int32_t w, const Run& run) {
    constexpr std::int32_t kBridge = 24;
    std::int32_t x = 0;
    while (x < w) {
        while (x < w && !has[x]) ++x;
        if (x >= w) break;
        const std::int32_t start = x;
        std::int32_t end = x + 1;  // one past the last pixel with content
        std::int32_t gap = 0;
        for (++x; x < w && gap < kBridge; ++x) {
            if (has[x]) {
                end = x + 1;
                gap = 0;
            } else {
                ++gap;
            }
        }
        x = end;
        run(start, end);
    }
}

// Pixels [start, end) of `row` (row y from x0 on) ×= the alpha of `mask` there.
void mask_run(const Image* mask, std::int32_t y, std::int32_t x0, std::int32_t start,
              std::int32_t end, float* row, SparseMaskScratch& s) {
    s.alpha.resize(static_cast<std::size_t>(end - start));
    evaluate_alpha_row(mask, y, x0 + start, end - start, s.alpha.data(), s.alpha_scratch);
    for (std::int32_t i = start; i < end; ++i) {
        const float a = s.alpha[static_cast<std::size_t>(i - start)];
        float* p = row + i * 4;
        p[0] *= a;
        p[1] *= a;
        p[2] *= a;
        p[3] *= a;
    }
}

// The n pixels of `row` (row y from x0 on) ×= the alpha of `mask`, evaluating the mask
// only over the runs of pixels that are not transparent.
void mask_sparse_row(const Image* mask, std::int32_t y, std::int32_t x0, std::int32_t w, float* row,
                     SparseMaskScratch& s) {
    std::vector<std::uint8_t>& content = s.content;
    if (content.size() < static_cast<std::size_t>(w)) content.resize(static_cast<std::size_t>(w));
    for (std::int32_t i = 0; i < w; ++i) {
        const float* p = row + i * 4;
        content[static_cast<std::size_t>(i)] =
            (p[0] != 0.0f) | (p[1] != 0.0f) | (p[2] != 0.0f) | (p[3] != 0.0f);
    }
    content_runs(content.data(), w, [&](std::int32_t start, std::int32_t end) {
        mask_run(mask, y, x0, start, end, row, s);
    });
}

// Calls run(a, b) for the runs of `alpha` (n values) that are not +0, gaps of a few
// hidden values bridged (a hidden value multiplies a pixel to transparent either way).
template <class Run>
void shown_runs(const float* alpha, std::int32_t n, const Run& run) {
    constexpr std::int32_t kBridge = 8;
    auto hidden = [&](std::int32_t i) { return std::bit_cast<std::uint32_t>(alpha[i]) == 0; };
    std::int32_t i = 0;
    while (i < n) {
        while (i < n && hidden(i)) ++i;
        if (i >= n) break;
        const std::int32_t a = i;
        std::int32_t b = i + 1;  // one past the last shown value
        for (++i; i < n && i - b < kBridge; ++i)
            if (!hidden(i)) b = i + 1;
        i = b;
        run(a, b);
    }
}

// Row y of a BGRA8 bitmap from x0 on (w pixels, all on the bitmap) masked as
// mask_sparse_row masks it once read: the content is found in the bytes, and only the
// runs with content are turned into floats (at their place in `row`) and handed to
// `run` (start, end); the rest of the row is transparent and left alone.
template <class Run>
void mask_bitmap_row(const SoftwareBitmap& source, const Image* mask, std::int32_t y,
                     std::int32_t x0, std::int32_t w, float* row, SparseMaskScratch& s,
                     const Run& run) {
    std::vector<std::uint8_t>& content = s.content;
    if (content.size() < static_cast<std::size_t>(w)) content.resize(static_cast<std::size_t>(w));
    const std::uint8_t* bytes = source.row_bytes(y) + static_cast<std::size_t>(x0) * 4;
    std::int32_t i = 0;
#ifdef NIVORA_SSE2
    const __m128i zi = _mm_setzero_si128();
    for (; i + 4 <= w; i += 4) {
        const int zero = _mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i * 4)), zi));
        for (int j = 0; j < 4; ++j)
            content[static_cast<std::size_t>(i + j)] = ((zero >> (j * 4)) & 0xF) != 0xF;
    }
#endif
    for (; i < w; ++i) {
        const std::uint8_t* p = bytes + i * 4;
        content[static_cast<std::size_t>(i)] = (p[0] | p[1] | p[2] | p[3]) != 0;
    }
    content_runs(content.data(), w, [&](std::int32_t start, std::int32_t end) {
        // The mask first: where its alpha is +0 the bitmap's (non-negative) pixel becomes
        // transparent, so only the parts it shows are read, multiplied and handed over.
        // Growing frost hides most of what is drawn ahead and shows little of its front.
        const std::int32_t n = end - start;
        s.alpha.resize(static_cast<std::size_t>(n));
        evaluate_alpha_row(mask, y, x0 + start, n, s.alpha.data(), s.alpha_scratch);
        shown_runs(s.alpha.data(), n, [&](std::int32_t a, std::int32_t b) {
            float* px = row + static_cast<std::size_t>(start + a) * 4;
            source.read_row(y, x0 + start + a, b - a, px);
            for (std::int32_t k = a; k < b; ++k, px += 4) {
                const float m = s.alpha[static_cast<std::size_t>(k)];
                px[0] *= m;
                px[1] *= m;
                px[2] *= m;
                px[3] *= m;
            }
            run(start + a, start + b);
        });
    });
}

// out ×= the alpha of `mask`, row by row as mask_sparse_row does.
void mask_sparse(const Image* mask, RectI region, FloatPlane& out) {
    SparseMaskScratch scratch;
    for (std::int32_t y = region.top; y < region.bottom; ++y)
        mask_sparse_row(mask, y, region.left, region.width(), out.row(y), scratch);
}

// Lighting masked by an image that reads only about the pixel it makes: the mask first,
// then the light only where the mask keeps something (lighting costs far more per pixel
// than a mask, and the masks in use are mostly transparent).
bool masked_lighting(const SoftwareEffect& e, RectI region, FloatPlane& out) {
    const MaskedLightingShape g = masked_lighting_shape(&e);
    if (!g) return false;
    const std::int32_t w = region.width();
    std::vector<float> mask(static_cast<std::size_t>(w) * region.height());
    AlphaScratch scratch;
    for (std::int32_t y = region.top; y < region.bottom; ++y)
        evaluate_alpha_row(g.mask, y, region.left, w,
                           mask.data() + static_cast<std::size_t>(y - region.top) * w, scratch);
    FloatPlane in;
    evaluate(g.surface, grow(region, 1), in);
    if (g.diffuse) distant_diffuse(*g.diffuse, in, region, mask.data(), out);
    if (g.specular) distant_specular(*g.specular, in, region, mask.data(), out);
    return true;
}

}  // namespace

void evaluate_rows(const Image* image, RectI region, const RowSink& sink) {
    if (region.empty()) return;
    auto* e = dynamic_cast<const SoftwareEffect*>(image);
    if (e && std::holds_alternative<GaussianBlurEffect>(e->params())) {
        const auto& p = std::get<GaussianBlurEffect>(e->params());
        blur_into(*e, p, region,
                  [&](const FetchFn& fetch, const RowFn& rows, const SoftwareBitmap* bgra) {
                      gaussian_blur_rows(fetch, rows, p.standard_deviation, region,
                                         e->blur_scratch(), sink, bgra, p.optimization);
                  });
        return;
    }
    const std::size_t n = static_cast<std::size_t>(region.width()) * 4;
    if (auto* b = dynamic_cast<const SoftwareBitmap*>(image)) {
        // A bitmap is read one row at a time: no plane of the whole region.
        std::vector<float> row(n);
        for (std::int32_t y = region.top; y < region.bottom; ++y) {
            b->read_row(y, region.left, region.width(), row.data());
            sink(y, row.data(), nullptr, 0.0f);
        }
        return;
    }
    if (const MaskedBitmapShape g = masked_bitmap_shape(image)) {
        // A bitmap masked by a graph that reads only about the pixel it makes (the reveal
        // of a pattern by its arrival times): row by row, the mask only where the bitmap
        // has content, as the plane evaluation below does it.
        std::vector<float> row(n);
        SparseMaskScratch scratch;
        for (std::int32_t y = region.top; y < region.bottom; ++y) {
            if (g.bytes_cover(RectI{region.left, y, region.right, y + 1})) {
                std::memset(row.data(), 0, n * sizeof(float));
                mask_bitmap_row(*g.source, g.mask, y, region.left, region.width(), row.data(),
                                scratch, [](std::int32_t, std::int32_t) {});
            } else {
                g.source->read_row(y, region.left, region.width(), row.data());
                mask_sparse_row(g.mask, y, region.left, region.width(), row.data(), scratch);
            }
            sink(y, row.data(), nullptr, 0.0f);
        }
        return;
    }
    if (e && std::holds_alternative<ColorMatrixEffect>(e->params())) {
        const auto& p = std::get<ColorMatrixEffect>(e->params());
        if (const FoldedBlurShape g = folded_blur_shape(image)) {
            const GaussianBlurEffect& bp = *g.params;
            blur_into(*g.blur, bp, region,
                      [&](const FetchFn& fetch, const RowFn& rows, const SoftwareBitmap* bgra) {
                          gaussian_blur_rows(fetch, rows, bp.standard_deviation, region,
                                             g.blur->blur_scratch(), sink, bgra, bp.optimization,
                                             g.scale);
                      });
            return;
        }
        // The matrix works pixel by pixel, so it streams its input's rows through (the
        // same arithmetic as evaluate below).
        std::vector<float> row(n);
        evaluate_rows(e->input(0), region,
                      [&](std::int32_t y, const float* a, const float* b, float t) {
                          apply_color_matrix_row(p, a, b, t, row.data(), n / 4);
                          sink(y, row.data(), nullptr, 0.0f);
                      });
        return;
    }
    FloatPlane plane;
    const std::int32_t step = reads_near_its_pixel(image) ? kStripRows : region.height();
    for (std::int32_t top = region.top; top < region.bottom; top += step) {
        const RectI strip{region.left, top, region.right, std::min(top + step, region.bottom)};
        evaluate(image, strip, plane);
        for (std::int32_t y = strip.top; y < strip.bottom; ++y)
            sink(y, plane.row(y), nullptr, 0.0f);
    }
}

namespace {

// Hands the n pixels of `source`'s row y from x0 on, times their mask alphas, to `sink`.
ShownRuns masked_runs_to(const SoftwareBitmap& source, const RunSink& sink) {
    return [&source, &sink, px = std::vector<float>()](std::int32_t y, std::int32_t x0,
                                                       std::int32_t n, const float* alpha) mutable {
        px.resize(static_cast<std::size_t>(n) * 4);
        source.read_row(y, x0, n, px.data());
        for (std::int32_t i = 0; i < n; ++i)
            for (int c = 0; c < 4; ++c) px[static_cast<std::size_t>(i) * 4 + c] *= alpha[i];
        sink(y, x0, n, px.data());
    };
}

// A mask that shows only a narrow band of a float bitmap's values (the growing front's
// arrival times): only the runs of pixels in that band. False when it does not pay.
bool narrow_masked_runs(const SoftwareBitmap& source, const Image* mask, RectI region,
                        const RunSink& sink) {
    return indexed_shown_pixels(mask, region, masked_runs_to(source, sink));
}

}  // namespace

bool evaluate_masked_byte_runs(const Image* image, RectI region, const ByteRows& bytes,
                               const RunSink& sink) {
    if (region.empty()) return true;
    const MaskedBitmapShape g = masked_bitmap_shape(image);
    if (!g.bytes_cover(region)) return false;
    if (narrow_masked_runs(*g.source, g.mask, region, sink)) return true;
    return indexed_masked_bytes(g.mask, *g.source, region, bytes, masked_runs_to(*g.source, sink));
}

bool evaluate_runs(const Image* image, RectI region, const RunSink& sink) {
    if (region.empty()) return true;
    auto* e = dynamic_cast<const SoftwareEffect*>(image);
    if (e && std::holds_alternative<GaussianBlurEffect>(e->params())) {
        // A small blur of a bitmap: only near what the bitmap holds (a growing front).
        auto* source = dynamic_cast<const SoftwareBitmap*>(e->input(0));
        const auto& blur = std::get<GaussianBlurEffect>(e->params());
        return source && gaussian_blur_runs(*source, blur.standard_deviation, blur.optimization,
                                            region, e->blur_scratch(), sink);
    }
    if (const MaskedBitmapShape g = masked_bitmap_shape(image); g.bytes_cover(region)) {
        if (narrow_masked_runs(*g.source, g.mask, region, sink)) return true;
        // Only the runs with content: the rest of the masked bitmap is transparent.
        std::vector<float> row(static_cast<std::size_t>(region.width()) * 4);
        SparseMaskScratch scratch;
        for (std::int32_t y = region.top; y < region.bottom; ++y) {
            mask_bitmap_row(*g.source, g.mask, y, region.left, region.width(), row.data(), scratch,
                            [&](std::int32_t start, std::int32_t end) {
                                sink(y, region.left + start, end - start,
                                     row.data() + static_cast<std::size_t>(start) * 4);
                            });
        }
        return true;
    }
    return false;
}

RectI image_bounds(const Image* image) {
    if (!image) return {};
    if (auto* b = dynamic_cast<const SoftwareBitmap*>(image)) {
        return RectI{0, 0, static_cast<std::int32_t>(b->size().width),
                     static_cast<std::int32_t>(b->size().height)};
    }
    auto* e = dynamic_cast<const SoftwareEffect*>(image);
    if (!e) return {};
    const RectI in = image_bounds(e->input(0));
    return std::visit(
        [&](const auto& p) -> RectI {
            using T = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<T, GaussianBlurEffect>) {
                return in.empty() ? in : grow(in, blur_reach(p.standard_deviation, p.optimization));
            } else if constexpr (std::is_same_v<T, AlphaMaskEffect>) {
                return intersect(in, image_bounds(e->input(1)));
            } else if constexpr (std::is_same_v<T, ScaleEffect>) {
                return scaled_bounds(p, in);
            } else if constexpr (std::is_same_v<T, ColorMatrixEffect>) {
                // An offset turns transparent pixels into colour: no finite bounds then.
                const bool offset =
                    p.m[4][0] != 0 || p.m[4][1] != 0 || p.m[4][2] != 0 || p.m[4][3] > 0;
                return offset ? RectI{-kHuge, -kHuge, kHuge, kHuge} : in;
            } else {
                return in;
            }
        },
        e->params());
}

void evaluate(const Image* image, RectI region, FloatPlane& out) {
    if (region.empty()) {
        out = FloatPlane(RectI{});
        return;
    }
    if (auto* b = dynamic_cast<const SoftwareBitmap*>(image)) {
        b->read_region(region, out);
        return;
    }
    auto* e = dynamic_cast<const SoftwareEffect*>(image);
    if (!e) {
        out = FloatPlane(region);
        return;
    }
    const Image* in0 = e->input(0);
    std::visit(
        [&](const auto& p) {
            using T = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<T, GaussianBlurEffect>) {
                blur_into(*e, p, region,
                          [&](const FetchFn& fetch, const RowFn& rows, const SoftwareBitmap* bgra) {
                              gaussian_blur(fetch, rows, p.standard_deviation, region,
                                            e->blur_scratch(), out, bgra, p.optimization);
                          });
            } else if constexpr (std::is_same_v<T, ColorMatrixEffect>) {
                if (const FoldedBlurShape g = folded_blur_shape(e)) {
                    const GaussianBlurEffect& bp = *g.params;
                    blur_into(
                        *g.blur, bp, region,
                        [&](const FetchFn& fetch, const RowFn& rows, const SoftwareBitmap* bgra) {
                            gaussian_blur(fetch, rows, bp.standard_deviation, region,
                                          g.blur->blur_scratch(), out, bgra, bp.optimization,
                                          g.scale);
                        });
                    return;
                }
                evaluate(in0, region, out);
                for (std::size_t i = 0; i < out.px.size(); i += 4) {
                    const float in[4] = {out.px[i], out.px[i + 1], out.px[i + 2], out.px[i + 3]};
                    apply_color_matrix(p, in, &out.px[i]);
                }
            } else if constexpr (std::is_same_v<T, TableTransferEffect>) {
                evaluate(in0, region, out);
                const std::vector<float>* tables[4] = {&p.red, &p.green, &p.blue, &p.alpha};
                const bool disabled[4] = {p.red_disable, p.green_disable, p.blue_disable,
                                          p.alpha_disable};
                for (std::size_t i = 0; i < out.px.size(); i += 4) {
                    float s[4];
                    unpremultiply(&out.px[i], s);
                    for (int c = 0; c < 4; ++c) {
                        if (!disabled[c]) s[c] = table_lookup(*tables[c], s[c]);
                        if (p.clamp_output) s[c] = std::clamp(s[c], 0.0f, 1.0f);
                    }
                    const float a = std::max(s[3], 0.0f);
                    out.px[i] = s[0] * a;
                    out.px[i + 1] = s[1] * a;
                    out.px[i + 2] = s[2] * a;
                    out.px[i + 3] = a;
                }
            } else if constexpr (std::is_same_v<T, AlphaMaskEffect>) {
                if (masked_lighting(*e, region, out)) return;
                evaluate(in0, region, out);
                FloatPlane mask;
                if (reads_near_its_pixel(e->input(1))) {
                    // A mask that reads only about the pixel it makes is evaluated only
                    // where the source has something to mask: runs of each row.
                    mask_sparse(e->input(1), region, out);
                    return;
                }
                evaluate(e->input(1), region, mask);
                for (std::size_t i = 0; i < out.px.size(); i += 4) {
                    const float m = mask.px[i + 3];
                    out.px[i] *= m;
                    out.px[i + 1] *= m;
                    out.px[i + 2] *= m;
                    out.px[i + 3] *= m;
                }
            } else if constexpr (std::is_same_v<T, ScaleEffect>) {
                if (p.scale.x == 0.0f || p.scale.y == 0.0f) {
                    out = FloatPlane(region);
                    return;
                }
                out.reshape(region);  // every pixel is written below
                // Output pixel centre → input position, then the footprint around it.
                auto map_x = [&](float x) { return (x - p.center.x) / p.scale.x + p.center.x; };
                auto map_y = [&](float y) { return (y - p.center.y) / p.scale.y + p.center.y; };
                const float xa = map_x(static_cast<float>(region.left)),
                            xb = map_x(static_cast<float>(region.right));
                const float ya = map_y(static_cast<float>(region.top)),
                            yb = map_y(static_cast<float>(region.bottom));
                const RectI need{static_cast<std::int32_t>(std::floor(std::min(xa, xb))) - 1,
                                 static_cast<std::int32_t>(std::floor(std::min(ya, yb))) - 1,
                                 static_cast<std::int32_t>(std::ceil(std::max(xa, xb))) + 2,
                                 static_cast<std::int32_t>(std::ceil(std::max(ya, yb))) + 2};
                FloatPlane in;
                evaluate(in0, intersect(need, image_bounds(in0)), in);
                for (std::int32_t y = region.top; y < region.bottom; ++y) {
                    float* o = out.row(y);
                    const float v = map_y(static_cast<float>(y) + 0.5f) - 0.5f;
                    for (std::int32_t x = region.left; x < region.right; ++x, o += 4) {
                        const float u = map_x(static_cast<float>(x) + 0.5f) - 0.5f;
                        if (p.interpolation == Interpolation::Nearest) {
                            const float* s = in.at(static_cast<std::int32_t>(std::floor(u + 0.5f)),
                                                   static_cast<std::int32_t>(std::floor(v + 0.5f)));
                            std::copy(s, s + 4, o);
                            continue;
                        }
                        const float uf = std::floor(u), vf = std::floor(v);
                        const std::int32_t x0 = static_cast<std::int32_t>(uf),
                                           y0 = static_cast<std::int32_t>(vf);
                        const float fx = u - uf, fy = v - vf;
                        const float* a = in.at(x0, y0);
                        const float* b = in.at(x0 + 1, y0);
                        const float* c = in.at(x0, y0 + 1);
                        const float* d = in.at(x0 + 1, y0 + 1);
                        bilerp(a, b, c, d, fx, fy, o);
                    }
                }
            } else if constexpr (std::is_same_v<T, DistantDiffuseEffect>) {
                FloatPlane in;
                evaluate(in0, grow(region, 1), in);
                distant_diffuse(p, in, region, nullptr, out);
            } else if constexpr (std::is_same_v<T, DistantSpecularEffect>) {
                FloatPlane in;
                evaluate(in0, grow(region, 1), in);
                distant_specular(p, in, region, nullptr, out);
            }
        },
        e->params());
}

}  // namespace nivora::software
