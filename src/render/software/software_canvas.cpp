#include "render/software/software_canvas.h"

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define NIVORA_SSE2 1
#endif

#include <algorithm>
#include <limits>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "render/software/byte_matrix.h"
#include "render/software/effects.h"
#include "render/software/planes.h"
#include "render/software/raster.h"
#include "render/software/row_blend.h"
#include "render/software/text.h"

namespace nivora {

namespace software {

// ---- bitmaps -----------------------------------------------------------------------

SoftwareBitmap::SoftwareBitmap(SizeU size, PixelFormat format, bool target)
    : size_(size), format_(format), target_(target) {
    const std::size_t n = static_cast<std::size_t>(size.width) * size.height;
    if (format == PixelFormat::Float)
        floats_.assign(n * 4, 0.0f);
    else {
        bytes_.assign(n * bytes_per_pixel(), 0);
        const std::uint32_t blocks = (size.width + kContentBlock - 1) / kContentBlock;
        content_words_ = (blocks + 63) / 64;
        content_.assign(static_cast<std::size_t>(size.height) * content_words_, 0);
    }
}

void SoftwareBitmap::clear_bytes(std::int32_t y, std::int32_t x0, std::int32_t n) {
    const std::int32_t x1 = x0 + n;
    const auto w = static_cast<std::int32_t>(size_.width);
    content_runs(y, x0, x1, [&](std::int32_t a, std::int32_t b) {
        std::memset(
            bytes_.data() + (static_cast<std::size_t>(y) * size_.width + a) * bytes_per_pixel(), 0,
            static_cast<std::size_t>(b - a) * bytes_per_pixel());
        // The blocks cleared whole hold nothing any more (the last block of a row ends
        // at the row's end).
        const std::int32_t first = (a + kContentBlock - 1) / kContentBlock;
        const std::int32_t last = b == w ? (b - 1) / kContentBlock : b / kContentBlock - 1;
        if (first <= last) set_blocks(y, first, last, false);
    });
}

IntervalIndex& SoftwareBitmap::interval_index(const ColorMatrixEffect& matrix,
                                              std::uint32_t entries) const {
    auto same = [&](const ColorMatrixEffect& m) {
        return std::memcmp(m.m, matrix.m, sizeof m.m) == 0 && m.clamp_output == matrix.clamp_output &&
               m.unpremultiply == matrix.unpremultiply;
    };
    if (!index_ || index_->entries != entries || !same(index_->matrix)) {
        if (!index_) index_ = std::make_unique<IntervalIndex>();
        const std::uint32_t segments =
            (size_.width + IntervalIndex::kSegment - 1) / IntervalIndex::kSegment;
        index_->matrix = matrix;
        index_->entries = entries;
        index_->words = (segments + 63) / 64;
        index_->segments = segments;
        index_->held.assign(static_cast<std::size_t>(size_.height) * segments, 0);
        index_->slots.assign(static_cast<std::size_t>(size_.width) * size_.height, 0);
        index_->values.assign(static_cast<std::size_t>(size_.width) * size_.height, 0.0f);
        // Every segment stale, and no bit past the last segment, which nothing would clear.
        index_->stale.assign(static_cast<std::size_t>(size_.height) * index_->words, ~std::uint64_t{0});
        if (const std::uint32_t spare = index_->words * 64 - segments; spare != 0) {
            for (std::uint32_t y = 0; y < size_.height; ++y)
                index_->stale[(static_cast<std::size_t>(y) + 1) * index_->words - 1] >>= spare;
        }
        index_->counts.assign(entries + 1, 0);
        index_->counts[0] = size_.width * size_.height;
    }
    return *index_;
}

Result<void> SoftwareBitmap::copy_from_memory(const void* data, std::uint32_t pitch,
                                              std::optional<RectU> area) {
    const RectU r = area.value_or(RectU{0, 0, size_.width, size_.height});
    if (r.right > size_.width || r.bottom > size_.height || r.left > r.right || r.top > r.bottom)
        return fail("copy_from_memory: area outside the bitmap", 0x80070057u);
    if (!data) return fail("copy_from_memory: no data", 0x80070057u);
    const auto* src = static_cast<const std::uint8_t*>(data);
    for (std::uint32_t y = r.top; y < r.bottom; ++y) {
        const std::uint8_t* s = src + static_cast<std::size_t>(y - r.top) * pitch;
        const std::int32_t yy = static_cast<std::int32_t>(y);
        if (format_ == PixelFormat::Float) {
            std::memcpy(write_floats(yy, static_cast<std::int32_t>(r.left),
                                     static_cast<std::int32_t>(r.right - r.left)),
                        s, (r.right - r.left) * 16u);
        } else {
            std::memcpy(write_bytes(yy, static_cast<std::int32_t>(r.left),
                                    static_cast<std::int32_t>(r.right - r.left)),
                        s, (r.right - r.left) * bytes_per_pixel());
        }
    }
    return {};
}

Result<PixelBuffer> SoftwareBitmap::read_back() const {
    PixelBuffer out;
    out.size = size_;
    out.format = PixelFormat::Bgra8;
    out.pitch = size_.width * 4;
    out.bytes.resize(static_cast<std::size_t>(out.pitch) * size_.height);
    for (std::uint32_t y = 0; y < size_.height; ++y) {
        std::uint8_t* d = out.bytes.data() + static_cast<std::size_t>(y) * out.pitch;
        const std::int32_t yy = static_cast<std::int32_t>(y);
        // Rows of BGRA8 are already what the caller gets: one copy per row (an overlay
        // presented by the CPU reads its whole frame back every frame).
        if (format_ == PixelFormat::Bgra8) {
            std::memcpy(d, row_bytes(yy), out.pitch);
            continue;
        }
        for (std::uint32_t x = 0; x < size_.width; ++x, d += 4) {
            switch (format_) {
                case PixelFormat::Bgra8:
                    std::memcpy(d, row_bytes(yy) + x * 4, 4);
                    break;
                case PixelFormat::A8:
                    d[0] = d[1] = d[2] = 0;
                    d[3] = row_bytes(yy)[x];
                    break;
                case PixelFormat::Float: {
                    const float* f = row_floats(yy) + x * 4;
                    const float a = std::clamp(f[3], 0.0f, 1.0f);
                    d[0] = to_byte(std::min(f[2], a));
                    d[1] = to_byte(std::min(f[1], a));
                    d[2] = to_byte(std::min(f[0], a));
                    d[3] = to_byte(a);
                    break;
                }
            }
        }
    }
    return out;
}

void SoftwareBitmap::read_region(RectI region, FloatPlane& out) const {
    const RectI inside = intersect(region, RectI{0, 0, static_cast<std::int32_t>(size_.width),
                                                 static_cast<std::int32_t>(size_.height)});
    if (inside.empty()) {
        out = FloatPlane(region);
        return;
    }
    // Every pixel is written: the rows outside the bitmap here, the columns outside it
    // by read_row.
    out.reshape(region);
    const std::size_t row_floats = static_cast<std::size_t>(region.width()) * 4;
    for (std::int32_t y = region.top; y < region.bottom; ++y) {
        if (y < inside.top || y >= inside.bottom) {
            std::fill(out.row(y), out.row(y) + row_floats, 0.0f);
            continue;
        }
        read_row(y, region.left, region.width(), out.row(y));
    }
}

void SoftwareBitmap::read_row(std::int32_t y, std::int32_t x0, std::int32_t n, float* out) const {
    const std::int32_t w = static_cast<std::int32_t>(size_.width);
    if (n <= 0) return;
    if (y < 0 || y >= static_cast<std::int32_t>(size_.height) || x0 >= w || x0 + n <= 0) {
        std::fill(out, out + static_cast<std::size_t>(n) * 4, 0.0f);
        return;
    }
    // Transparent margins left and right of the bitmap.
    const std::int32_t a = std::max(x0, 0), b = std::min(x0 + n, w);
    std::fill(out, out + static_cast<std::size_t>(a - x0) * 4, 0.0f);
    std::fill(out + static_cast<std::size_t>(b - x0) * 4, out + static_cast<std::size_t>(n) * 4,
              0.0f);
    float* o = out + static_cast<std::size_t>(a - x0) * 4;
    const std::int32_t m = b - a;
    constexpr float k = 1.0f / 255.0f;
    if (format_ == PixelFormat::Float) {
        std::memcpy(o, row_floats(y) + a * 4, static_cast<std::size_t>(m) * 16);
    } else if (format_ == PixelFormat::Bgra8) {
        const std::uint8_t* s = row_bytes(y) + a * 4;
        std::int32_t i = 0;
#ifdef NIVORA_SSE2
        // Four pixels at a time: bytes widened to floats, blue and red swapped.
        const __m128 kv = _mm_set1_ps(k);
        const __m128i z = _mm_setzero_si128();
        for (; i + 4 <= m; i += 4) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i * 4));
            const __m128i lo = _mm_unpacklo_epi8(b, z), hi = _mm_unpackhi_epi8(b, z);
            const __m128i q[4] = {_mm_unpacklo_epi16(lo, z), _mm_unpackhi_epi16(lo, z),
                                  _mm_unpacklo_epi16(hi, z), _mm_unpackhi_epi16(hi, z)};
            for (int j = 0; j < 4; ++j) {
                const __m128 f = _mm_cvtepi32_ps(q[j]);
                _mm_storeu_ps(o + (i + j) * 4,
                              _mm_mul_ps(_mm_shuffle_ps(f, f, _MM_SHUFFLE(3, 0, 1, 2)), kv));
            }
        }
#endif
        for (; i < m; ++i) {
            o[i * 4 + 0] = static_cast<float>(s[i * 4 + 2]) * k;
            o[i * 4 + 1] = static_cast<float>(s[i * 4 + 1]) * k;
            o[i * 4 + 2] = static_cast<float>(s[i * 4 + 0]) * k;
            o[i * 4 + 3] = static_cast<float>(s[i * 4 + 3]) * k;
        }
    } else {
        const std::uint8_t* s = row_bytes(y) + a;
        for (std::int32_t i = 0; i < m; ++i) {
            o[i * 4 + 0] = o[i * 4 + 1] = o[i * 4 + 2] = 0.0f;
            o[i * 4 + 3] = static_cast<float>(s[i]) * k;
        }
    }
}

namespace {

// The sign of the polygon with the largest area (+1 or -1): which way the outer
// contours of a set of outlines wind.
int winding_sign(const std::vector<Polygon>& polys) {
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


constexpr std::uint32_t kWrongState = 0x88990001u;  // D2DERR_WRONG_STATE

// One texel of a bitmap as premultiplied RGBA.
inline void texel(const SoftwareBitmap& b, std::int32_t x, std::int32_t y, float out[4]) {
    constexpr float k = 1.0f / 255.0f;
    switch (b.format()) {
        case PixelFormat::Bgra8: {
            const std::uint8_t* s = b.row_bytes(y) + x * 4;
            out[0] = s[2] * k;
            out[1] = s[1] * k;
            out[2] = s[0] * k;
            out[3] = s[3] * k;
            return;
        }
        case PixelFormat::A8:
            out[0] = out[1] = out[2] = 0.0f;
            out[3] = b.row_bytes(y)[x] * k;
            return;
        case PixelFormat::Float:
            std::memcpy(out, b.row_floats(y) + x * 4, 16);
            return;
    }
    out[0] = out[1] = out[2] = out[3] = 0.0f;  // not a format of ours: transparent
}

// ---- shaders: the premultiplied colour of each pixel of a span --------------------

class Shader {
  public:
    virtual void shade(std::int32_t y, std::int32_t x0, std::int32_t n, float* rgba) = 0;
    virtual bool constant() const { return false; }

  protected:
    ~Shader() = default;
};

class SolidShader final : public Shader {
  public:
    explicit SolidShader(const float c[4]) { std::memcpy(c_, c, 16); }
    void shade(std::int32_t, std::int32_t, std::int32_t n, float* rgba) override {
        for (std::int32_t i = 0; i < n; ++i) std::memcpy(rgba + i * 4, c_, 16);
    }
    bool constant() const override { return true; }
    const float* color() const { return c_; }

  private:
    float c_[4];
};

void premultiplied(Color c, float opacity, float out[4]) {
    const float a = std::clamp(c.a * opacity, 0.0f, 1.0f);
    out[0] = c.r * a;
    out[1] = c.g * a;
    out[2] = c.b * a;
    out[3] = a;
}

class RadialShader final : public Shader {
  public:
    RadialShader(const RadialGradient& g, float opacity, const Matrix3x2& world)
        : g_(g), inverse_(world.inverted()) {
        std::stable_sort(
            g_.stops.begin(), g_.stops.end(),
            [](const GradientStop& a, const GradientStop& b) { return a.position < b.position; });
        for (const GradientStop& s : g_.stops) {
            std::array<float, 4> c;
            premultiplied(s.color, opacity, c.data());
            colors_.push_back(c);
        }
    }
    void shade(std::int32_t y, std::int32_t x0, std::int32_t n, float* rgba) override {
        std::int32_t i = 0;
#ifdef NIVORA_SSE2
        if (g_.radius_x != 0.0f && g_.radius_y != 0.0f &&
            g_.origin_offset.x / g_.radius_x == 0.0f && g_.origin_offset.y / g_.radius_y == 0.0f) {
            // Centred (a glow): four positions at a time with the operations of transform()
            // and position() in the same order, so the same values.
            const Matrix3x2& m = inverse_;
            const __m128 py = _mm_set1_ps(static_cast<float>(y) + 0.5f);
            const __m128 m11 = _mm_set1_ps(m.m11), m12 = _mm_set1_ps(m.m12);
            const __m128 row_x = _mm_mul_ps(py, _mm_set1_ps(m.m21));
            const __m128 row_y = _mm_mul_ps(py, _mm_set1_ps(m.m22));
            const __m128 dx = _mm_set1_ps(m.dx), dy = _mm_set1_ps(m.dy);
            const __m128 cx = _mm_set1_ps(g_.center.x), cy = _mm_set1_ps(g_.center.y);
            const __m128 rx = _mm_set1_ps(g_.radius_x), ry = _mm_set1_ps(g_.radius_y);
            const __m128 half = _mm_set1_ps(0.5f);
            const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
            for (; i + 4 <= n; i += 4) {
                const __m128 px =
                    _mm_add_ps(_mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(x0 + i), lanes)), half);
                const __m128 u = _mm_add_ps(_mm_add_ps(_mm_mul_ps(px, m11), row_x), dx);
                const __m128 v = _mm_add_ps(_mm_add_ps(_mm_mul_ps(px, m12), row_y), dy);
                const __m128 gu = _mm_div_ps(_mm_sub_ps(u, cx), rx);
                const __m128 gv = _mm_div_ps(_mm_sub_ps(v, cy), ry);
                alignas(16) float t[4];
                _mm_store_ps(t, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(gu, gu), _mm_mul_ps(gv, gv))));
                for (int k = 0; k < 4; ++k) lookup(t[k], rgba + (i + k) * 4);
            }
        }
#endif
        for (; i < n; ++i) {
            const PointF p = inverse_.transform(
                {static_cast<float>(x0 + i) + 0.5f, static_cast<float>(y) + 0.5f});
            lookup(position(p), rgba + i * 4);
        }
    }

  private:
    float position(PointF p) const {
        if (g_.radius_x == 0.0f || g_.radius_y == 0.0f) return 1.0f;
        const float px = (p.x - g_.center.x) / g_.radius_x, py = (p.y - g_.center.y) / g_.radius_y;
        const float fx = g_.origin_offset.x / g_.radius_x, fy = g_.origin_offset.y / g_.radius_y;
        if (fx == 0.0f && fy == 0.0f) return std::sqrt(px * px + py * py);
        // Along the ray from the origin through p, the fraction of the way to the ellipse.
        const float dx = px - fx, dy = py - fy;
        const float dd = dx * dx + dy * dy;
        if (dd == 0.0f) return 0.0f;
        const float fd = fx * dx + fy * dy;
        const float ff = fx * fx + fy * fy;
        const float disc = fd * fd - dd * (ff - 1.0f);
        if (disc < 0.0f) return 1.0f;
        const float s = (-fd + std::sqrt(disc)) / dd;
        return s > 0.0f ? 1.0f / s : 1.0f;
    }
    void lookup(float t, float* out) const {
        if (colors_.empty()) {
            std::fill(out, out + 4, 0.0f);
            return;
        }
        if (t <= g_.stops.front().position) {
            std::memcpy(out, colors_.front().data(), 16);
            return;
        }
        for (std::size_t i = 1; i < g_.stops.size(); ++i) {
            if (t <= g_.stops[i].position) {
                const float a = g_.stops[i - 1].position, b = g_.stops[i].position;
                const float f = b > a ? (t - a) / (b - a) : 1.0f;
                for (int c = 0; c < 4; ++c)
                    out[c] = colors_[i - 1][c] + (colors_[i][c] - colors_[i - 1][c]) * f;
                return;
            }
        }
        std::memcpy(out, colors_.back().data(), 16);
    }

    RadialGradient g_;
    Matrix3x2 inverse_;
    std::vector<std::array<float, 4>> colors_;
};

// floor(v) for the texel coordinates of a bitmap: v is clamped to the bitmap (so it is
// never negative and below 2³¹), where dropping the fraction is the floor, without a
// call into libm.
inline float floor_nonneg(float v) { return static_cast<float>(static_cast<std::int32_t>(v)); }

// std::floor(v), sign of zero included, without a call into libm while |v| < 2²³
// (where truncation is exact); beyond that the library's.
inline float floor_small(float v) {
    if (!(std::fabs(v) < 8388608.0f)) return std::floor(v);
    float t = static_cast<float>(static_cast<std::int32_t>(v));
    if (t > v) t -= 1.0f;
    return std::copysign(t, v);
}

// Samples a bitmap's source rectangle (clamped to it) through an inverse mapping from
// device pixels to texel coordinates, tinted by a premultiplied colour.
class BitmapShader final : public Shader {
  public:
    BitmapShader(const SoftwareBitmap& b, const Matrix3x2& device_to_texel, RectF source,
                 Interpolation mode, const float tint[4])
        : b_(b), m_(device_to_texel), mode_(mode) {
        std::memcpy(tint_, tint, 16);
        const float w = static_cast<float>(b.size().width), h = static_cast<float>(b.size().height);
        lo_x_ = std::clamp(source.left, 0.0f, w);
        hi_x_ = std::clamp(source.right, 0.0f, w);
        lo_y_ = std::clamp(source.top, 0.0f, h);
        hi_y_ = std::clamp(source.bottom, 0.0f, h);
        // One texel per pixel at a whole-texel offset: every sample lands on a texel
        // centre, so both filters reduce to reading that texel.
        integer_ = m_.m11 == 1.0f && m_.m12 == 0.0f && m_.m21 == 0.0f && m_.m22 == 1.0f &&
                   m_.dx == std::floor(m_.dx) && m_.dy == std::floor(m_.dy) &&
                   std::abs(m_.dx) < 1e6f && std::abs(m_.dy) < 1e6f;
        // The texels a sample may read (worked out once, not for every span).
        tx0_ = static_cast<std::int32_t>(std::floor(lo_x_));
        tx1_ = static_cast<std::int32_t>(std::ceil(hi_x_)) - 1;
        ty0_ = static_cast<std::int32_t>(std::floor(lo_y_));
        ty1_ = static_cast<std::int32_t>(std::ceil(hi_y_)) - 1;
    }
    bool empty() const { return !(hi_x_ > lo_x_ && hi_y_ > lo_y_); }
    void shade(std::int32_t y, std::int32_t x0, std::int32_t n, float* rgba) override {
        const std::int32_t tx0 = tx0_, tx1 = tx1_, ty0 = ty0_, ty1 = ty1_;
        if (integer_) {
            const std::int32_t ty = std::clamp(y + static_cast<std::int32_t>(m_.dy), ty0, ty1);
            const std::int32_t dx = static_cast<std::int32_t>(m_.dx);
            for (std::int32_t i = 0; i < n; ++i) {
                float* o = rgba + i * 4;
                texel(b_, std::clamp(x0 + i + dx, tx0, tx1), ty, o);
                for (int k = 0; k < 4; ++k) o[k] *= tint_[k];
            }
            return;
        }
        if (mode_ == Interpolation::Linear && b_.format() == PixelFormat::Bgra8) {
            // The same arithmetic as below with the texel reads spelled out for BGRA8.
            const float ulo = lo_x_ + 0.5f, uhi = std::max(hi_x_ - 0.5f, lo_x_ + 0.5f);
            const float vlo = lo_y_ + 0.5f, vhi = std::max(hi_y_ - 0.5f, lo_y_ + 0.5f);
            if (m_.m12 == 0.0f && m_.m21 == 0.0f) {
                // Axis-aligned: the row samples one pair of texel rows; only x varies.
                const float py = static_cast<float>(y) + 0.5f;
                const float v = std::clamp(py * m_.m22 + m_.dy, vlo, vhi) - 0.5f;
                const float vf = floor_nonneg(v);
                const std::int32_t ya = std::clamp(static_cast<std::int32_t>(vf), ty0, ty1);
                const std::int32_t yb = std::min(ya + 1, ty1);
                const float fy = v - vf;
                const std::uint8_t* ra = b_.row_bytes(ya);
                const std::uint8_t* rb = b_.row_bytes(yb);
                for (std::int32_t i = 0; i < n; ++i) {
                    const float px = static_cast<float>(x0 + i) + 0.5f;
                    const float u = std::clamp(px * m_.m11 + py * m_.m21 + m_.dx, ulo, uhi) - 0.5f;
                    const float uf = floor_nonneg(u);
                    const std::int32_t xa = std::clamp(static_cast<std::int32_t>(uf), tx0, tx1);
                    const std::int32_t xb = std::min(xa + 1, tx1);
                    const float fx = u - uf;
                    const std::uint8_t* pa = ra + xa * 4;
                    const std::uint8_t* pb = ra + xb * 4;
                    const std::uint8_t* pc = rb + xa * 4;
                    const std::uint8_t* pd = rb + xb * 4;
                    float* o = rgba + i * 4;
                    bilerp_bgra8(pa, pb, pc, pd, fx, fy, o);
                }
                return;
            }
            for (std::int32_t i = 0; i < n; ++i) {
                const PointF p =
                    m_.transform({static_cast<float>(x0 + i) + 0.5f, static_cast<float>(y) + 0.5f});
                float* o = rgba + i * 4;
                const float u = std::clamp(p.x, ulo, uhi) - 0.5f;
                const float v = std::clamp(p.y, vlo, vhi) - 0.5f;
                const float uf = floor_nonneg(u), vf = floor_nonneg(v);
                const std::int32_t xa = std::clamp(static_cast<std::int32_t>(uf), tx0, tx1);
                const std::int32_t ya = std::clamp(static_cast<std::int32_t>(vf), ty0, ty1);
                const std::int32_t xb = std::min(xa + 1, tx1), yb = std::min(ya + 1, ty1);
                const float fx = u - uf, fy = v - vf;
                const std::uint8_t* ra = b_.row_bytes(ya);
                const std::uint8_t* rb = b_.row_bytes(yb);
                const std::uint8_t* pa = ra + xa * 4;
                const std::uint8_t* pb = ra + xb * 4;
                const std::uint8_t* pc = rb + xa * 4;
                const std::uint8_t* pd = rb + xb * 4;
                bilerp_bgra8(pa, pb, pc, pd, fx, fy, o);
            }
            return;
        }
        for (std::int32_t i = 0; i < n; ++i) {
            const PointF p =
                m_.transform({static_cast<float>(x0 + i) + 0.5f, static_cast<float>(y) + 0.5f});
            float* o = rgba + i * 4;
            if (mode_ == Interpolation::Nearest) {
                const std::int32_t tx =
                    std::clamp(static_cast<std::int32_t>(std::floor(p.x)), tx0, tx1);
                const std::int32_t ty =
                    std::clamp(static_cast<std::int32_t>(std::floor(p.y)), ty0, ty1);
                texel(b_, tx, ty, o);
            } else {
                const float u =
                    std::clamp(p.x, lo_x_ + 0.5f, std::max(hi_x_ - 0.5f, lo_x_ + 0.5f)) - 0.5f;
                const float v =
                    std::clamp(p.y, lo_y_ + 0.5f, std::max(hi_y_ - 0.5f, lo_y_ + 0.5f)) - 0.5f;
                const float uf = floor_nonneg(u), vf = floor_nonneg(v);
                const std::int32_t xa = std::clamp(static_cast<std::int32_t>(uf), tx0, tx1);
                const std::int32_t ya = std::clamp(static_cast<std::int32_t>(vf), ty0, ty1);
                const std::int32_t xb = std::min(xa + 1, tx1), yb = std::min(ya + 1, ty1);
                const float fx = u - uf, fy = v - vf;
                float a[4], b[4], c[4], d[4];
                texel(b_, xa, ya, a);
                texel(b_, xb, ya, b);
                texel(b_, xa, yb, c);
                texel(b_, xb, yb, d);
                bilerp(a, b, c, d, fx, fy, o);
            }
            for (int k = 0; k < 4; ++k) o[k] *= tint_[k];
        }
    }

  private:
    // The bilinear mix of four BGRA8 texels (pa pb above pc pd), tinted, as RGBA: bytes
    // scaled by 1/255, mixed across, then down. The SSE2 form does the same arithmetic
    // channel for channel, four channels per register.
    void bilerp_bgra8(const std::uint8_t* pa, const std::uint8_t* pb, const std::uint8_t* pc,
                      const std::uint8_t* pd, float fx, float fy, float* o) const {
#ifdef NIVORA_SSE2
        const __m128i z = _mm_setzero_si128();
        const __m128 k = _mm_set1_ps(1.0f / 255.0f);
        auto texel = [&](const std::uint8_t* p) {
            std::int32_t bits;
            std::memcpy(&bits, p, 4);
            const __m128i v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bits), z), z);
            const __m128 f = _mm_cvtepi32_ps(v);
            return _mm_mul_ps(_mm_shuffle_ps(f, f, _MM_SHUFFLE(3, 0, 1, 2)), k);  // as RGBA
        };
        const __m128 a = texel(pa), b = texel(pb), c = texel(pc), d = texel(pd);
        const __m128 vx = _mm_set1_ps(fx), vy = _mm_set1_ps(fy);
        const __m128 t = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), vx));
        const __m128 bt = _mm_add_ps(c, _mm_mul_ps(_mm_sub_ps(d, c), vx));
        const __m128 v = _mm_add_ps(t, _mm_mul_ps(_mm_sub_ps(bt, t), vy));
        _mm_storeu_ps(o, _mm_mul_ps(v, _mm_loadu_ps(tint_)));
#else
        constexpr float k = 1.0f / 255.0f;
        // Output RGBA from BGRA texels: channel c reads byte 2 − c (alpha: 3).
        static constexpr int kByte[4] = {2, 1, 0, 3};
        for (int c = 0; c < 4; ++c) {
            const int j = kByte[c];
            const float a = pa[j] * k, b = pb[j] * k, cc = pc[j] * k, d = pd[j] * k;
            const float t = a + (b - a) * fx;
            const float bt = cc + (d - cc) * fx;
            o[c] = (t + (bt - t) * fy) * tint_[c];
        }
#endif
    }

    const SoftwareBitmap& b_;
    Matrix3x2 m_;
    Interpolation mode_;
    float tint_[4];
    float lo_x_, hi_x_, lo_y_, hi_y_;
    std::int32_t tx0_ = 0, tx1_ = 0, ty0_ = 0, ty1_ = 0;
    bool integer_ = false;
};

// Samples an evaluated effect plane; outside the plane everything is transparent.
class PlaneShader final : public Shader {
  public:
    PlaneShader(const FloatPlane& p, const Matrix3x2& device_to_image, Interpolation mode)
        : p_(p), m_(device_to_image), mode_(mode) {
        integer_ = m_.m11 == 1.0f && m_.m12 == 0.0f && m_.m21 == 0.0f && m_.m22 == 1.0f &&
                   m_.dx == std::floor(m_.dx) && m_.dy == std::floor(m_.dy);
    }
    void shade(std::int32_t y, std::int32_t x0, std::int32_t n, float* rgba) override {
        if (integer_) {
            const std::int32_t iy = y + static_cast<std::int32_t>(m_.dy);
            const std::int32_t ix = x0 + static_cast<std::int32_t>(m_.dx);
            if (iy >= p_.rect.top && iy < p_.rect.bottom && ix >= p_.rect.left &&
                ix + n <= p_.rect.right) {
                std::memcpy(rgba, p_.row(iy) + static_cast<std::size_t>(ix - p_.rect.left) * 4,
                            static_cast<std::size_t>(n) * 16);
                return;
            }
            for (std::int32_t i = 0; i < n; ++i) std::memcpy(rgba + i * 4, p_.at(ix + i, iy), 16);
            return;
        }
        for (std::int32_t i = 0; i < n; ++i) {
            const PointF p =
                m_.transform({static_cast<float>(x0 + i) + 0.5f, static_cast<float>(y) + 0.5f});
            float* o = rgba + i * 4;
            if (mode_ == Interpolation::Nearest) {
                std::memcpy(o,
                            p_.at(static_cast<std::int32_t>(std::floor(p.x)),
                                  static_cast<std::int32_t>(std::floor(p.y))),
                            16);
                continue;
            }
            const float u = p.x - 0.5f, v = p.y - 0.5f;
            const float uf = floor_small(u), vf = floor_small(v);
            const std::int32_t xa = static_cast<std::int32_t>(uf),
                               ya = static_cast<std::int32_t>(vf);
            const float fx = u - uf, fy = v - vf;
            const float *a, *b, *c, *d;
            if (xa >= p_.rect.left && xa + 1 < p_.rect.right && ya >= p_.rect.top &&
                ya + 1 < p_.rect.bottom) {
                // All four texels inside the plane: no test for each.
                a = p_.row(ya) + static_cast<std::size_t>(xa - p_.rect.left) * 4;
                b = a + 4;
                c = p_.row(ya + 1) + static_cast<std::size_t>(xa - p_.rect.left) * 4;
                d = c + 4;
            } else {
                a = p_.at(xa, ya);
                b = p_.at(xa + 1, ya);
                c = p_.at(xa, ya + 1);
                d = p_.at(xa + 1, ya + 1);
            }
#ifdef NIVORA_SSE2
            // bilerp four channels at a time, the same operations in the same order.
            const __m128 va = _mm_loadu_ps(a), vb = _mm_loadu_ps(b);
            const __m128 vc = _mm_loadu_ps(c), vd = _mm_loadu_ps(d);
            const __m128 vx = _mm_set1_ps(fx);
            const __m128 t = _mm_add_ps(va, _mm_mul_ps(_mm_sub_ps(vb, va), vx));
            const __m128 bt = _mm_add_ps(vc, _mm_mul_ps(_mm_sub_ps(vd, vc), vx));
            _mm_storeu_ps(o, _mm_add_ps(t, _mm_mul_ps(_mm_sub_ps(bt, t), _mm_set1_ps(fy))));
#else
            bilerp(a, b, c, d, fx, fy, o);
#endif
        }
    }

  private:
    const FloatPlane& p_;
    Matrix3x2 m_;
    Interpolation mode_;
    bool integer_ = false;
};

// ---- blending --------------------------------------------------------------------

enum class Blend : std::uint8_t { Over, Add, Min, Copy };

// The wider loops' name for a blend other than Min.
RowBlend row_blend(Blend mode) {
    return mode == Blend::Over  ? RowBlend::Over
           : mode == Blend::Add ? RowBlend::Add
                                : RowBlend::Copy;
}

// The effective clip: whole pixels plus partial weights of the edge rows and columns.
struct ClipState {
    RectI bounds;
    float wl = 1, wr = 1, wt = 1, wb = 1;
};

inline void blend_pixel(Blend mode, const float* s, float c, float* d) {
    switch (mode) {
        case Blend::Over: {
            const float k = 1.0f - s[3] * c;
            for (int i = 0; i < 4; ++i) d[i] = s[i] * c + d[i] * k;
            break;
        }
        case Blend::Add:
            for (int i = 0; i < 4; ++i) d[i] += s[i] * c;
            break;
        case Blend::Min: {
            // As Direct2D defines it: the source, composed over white by its alpha and
            // coverage, meets the target in a per-channel minimum. A translucent source
            // thus darkens without making the target transparent, an uncovered share
            // counts as white, and alpha (min(1, d)) never changes.
            const float k = 1.0f - s[3] * c;
            for (int i = 0; i < 4; ++i) d[i] = std::min(s[i] * c + k, d[i]);
            break;
        }
        case Blend::Copy:
            for (int i = 0; i < 4; ++i) d[i] += c * (s[i] - d[i]);
            break;
    }
}

// Blends n premultiplied RGBA pixels at full coverage into row y of the target from x0
// on. The same arithmetic as the span painter at coverage 1, in loops that vectorise.
[[gnu::always_inline]] inline void blend_row(SoftwareBitmap& t, Blend mode, const float* sa, const float* sb, float st,
               std::int32_t y, std::int32_t x0, std::int32_t n) {
    // The source pixel i: sa itself, or sa + (sb − sa)·st (see RowSink).
    float px[4];
    auto source = [&](std::int32_t i) -> const float* {
        const float* a = sa + i * 4;
        if (!sb) return a;
        const float* b = sb + i * 4;
        for (int c = 0; c < 4; ++c) px[c] = a[c] + (b[c] - a[c]) * st;
        return px;
    };
    if (t.format() == PixelFormat::Float) {
        float* d = t.write_floats(y, x0, n);
        for (std::int32_t i = 0; i < n; ++i) blend_pixel(mode, source(i), 1.0f, d + i * 4);
        return;
    }
    constexpr float k = 1.0f / 255.0f;
    std::uint8_t* d = t.write_bytes(y, x0, n);
    auto byte = [](float v) {
        v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
        return static_cast<std::uint8_t>(static_cast<std::int32_t>(v * 255.0f + 0.5f));
    };
    std::int32_t i = 0;
#ifdef NIVORA_SSE2
    if (mode != Blend::Min) {
        // Four pixels at a time with the same arithmetic, in the same order, as below.
        const __m128 kv = _mm_set1_ps(k), one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
        const __m128 c255 = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
        const __m128 tv = _mm_set1_ps(st);
        const __m128i z = _mm_setzero_si128();
        const __m128 unseen = _mm_set1_ps(kUnseen);
        i = blend_row_bytes_wide(row_blend(mode), sa, sb, st, d, n);
        auto faint = [&](const float* p) {
            const __m128 v = _mm_loadu_ps(p);
            return _mm_and_ps(_mm_cmpge_ps(v, zero), _mm_cmple_ps(v, unseen));
        };
        for (; i + 4 <= n; i += 4) {
            std::uint8_t* q = d + i * 4;
            {
                // Four source pixels too faint to change a byte (see kUnseen) leave the
                // target's bytes as they are under over and add, so they are skipped;
                // copied, they are zero bytes.
                __m128 none = faint(sa + i * 4);
                for (int j = 1; j < 4; ++j) none = _mm_and_ps(none, faint(sa + (i + j) * 4));
                if (sb)
                    for (int j = 0; j < 4; ++j) none = _mm_and_ps(none, faint(sb + (i + j) * 4));
                if (_mm_movemask_ps(none) == 0xF) {
                    if (mode == Blend::Copy) _mm_storeu_si128(reinterpret_cast<__m128i*>(q), z);
                    continue;
                }
            }
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
            const __m128i lo = _mm_unpacklo_epi8(b, z), hi = _mm_unpackhi_epi8(b, z);
            const __m128i dq[4] = {_mm_unpacklo_epi16(lo, z), _mm_unpackhi_epi16(lo, z),
                                   _mm_unpacklo_epi16(hi, z), _mm_unpackhi_epi16(hi, z)};
            __m128i out[4];
            for (int j = 0; j < 4; ++j) {
                __m128 sp = _mm_loadu_ps(sa + (i + j) * 4);
                if (sb) {
                    const __m128 b = _mm_loadu_ps(sb + (i + j) * 4);
                    sp = _mm_add_ps(sp, _mm_mul_ps(_mm_sub_ps(b, sp), tv));
                }
                const __m128 sv = _mm_shuffle_ps(sp, sp, _MM_SHUFFLE(3, 0, 1, 2));  // as BGRA
                __m128 v;
                if (mode == Blend::Over) {
                    const __m128 keep =
                        _mm_max_ps(_mm_sub_ps(one, _mm_shuffle_ps(sp, sp, 0xFF)), zero);
                    v = _mm_add_ps(sv, _mm_mul_ps(_mm_mul_ps(_mm_cvtepi32_ps(dq[j]), kv), keep));
                } else if (mode == Blend::Add) {
                    v = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(dq[j]), kv), sv);
                } else {
                    v = sv;
                }
                // No clamp: the conversion and the saturating packs below give 0 for
                // anything below zero (or NaN) and 255 for anything above one.
                out[j] = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, c255), half));
            }
            const __m128i packed =
                _mm_packus_epi16(_mm_packs_epi32(out[0], out[1]), _mm_packs_epi32(out[2], out[3]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q), packed);
        }
    }
#endif
    switch (mode) {
        case Blend::Over:
            for (; i < n; ++i) {
                const float* p = source(i);
                std::uint8_t* q = d + i * 4;
                // An opaque source replaces the pixel; alpha above 1 must not darken it.
                const float keep = std::max(1.0f - p[3], 0.0f);
                const float b = p[2] + (static_cast<float>(q[0]) * k) * keep;
                const float g = p[1] + (static_cast<float>(q[1]) * k) * keep;
                const float r = p[0] + (static_cast<float>(q[2]) * k) * keep;
                const float a = p[3] + (static_cast<float>(q[3]) * k) * keep;
                q[0] = byte(b);
                q[1] = byte(g);
                q[2] = byte(r);
                q[3] = byte(a);
            }
            break;
        case Blend::Add:
            for (; i < n; ++i) {
                const float* p = source(i);
                std::uint8_t* q = d + i * 4;
                const float b = static_cast<float>(q[0]) * k + p[2];
                const float g = static_cast<float>(q[1]) * k + p[1];
                const float r = static_cast<float>(q[2]) * k + p[0];
                const float a = static_cast<float>(q[3]) * k + p[3];
                q[0] = byte(b);
                q[1] = byte(g);
                q[2] = byte(r);
                q[3] = byte(a);
            }
            break;
        case Blend::Copy:
            for (; i < n; ++i) {
                const float* p = source(i);
                std::uint8_t* q = d + i * 4;
                q[0] = byte(p[2]);
                q[1] = byte(p[1]);
                q[2] = byte(p[0]);
                q[3] = byte(p[3]);
            }
            break;
        case Blend::Min:
            for (; i < n; ++i) {
                const float* p = source(i);
                std::uint8_t* q = d + i * 4;
                float f[4] = {q[2] * k, q[1] * k, q[0] * k, q[3] * k};
                blend_pixel(mode, p, 1.0f, f);
                q[0] = byte(f[2]);
                q[1] = byte(f[1]);
                q[2] = byte(f[0]);
                q[3] = byte(f[3]);
            }
            break;
    }
}

// Blends n BGRA8 pixels `s` over (onto, for add; in place of, for copy) the n BGRA8
// pixels `d`, in whole numbers: over gives s + round(d·(255 − sa)/255), add s + d, both
// saturated at 255, and copy s, which are exactly the bytes blend_row makes of the same
// pixels read as floats (checked for every source, alpha and target byte), without
// turning either into floats.
void blend_bgra8_bytes(std::uint8_t* d, const std::uint8_t* s, std::int32_t n, Blend mode) {
    std::int32_t i = blend_bytes_wide(row_blend(mode), s, d, n);
#ifdef NIVORA_SSE2
    const __m128i z = _mm_setzero_si128();
    const __m128i c128 = _mm_set1_epi16(128), c255 = _mm_set1_epi16(255);
    const __m128i alpha_bytes = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; i + 4 <= n; i += 4) {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i * 4));
        // Transparent black leaves the target as it is.
        __m128i* q = reinterpret_cast<__m128i*>(d + i * 4);
        if (mode == Blend::Copy) {
            _mm_storeu_si128(q, sv);
            continue;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(sv, z)) == 0xFFFF) continue;
        if (mode == Blend::Add) {
            _mm_storeu_si128(q, _mm_adds_epu8(sv, _mm_loadu_si128(q)));
            continue;
        }
        // Over: opaque pixels replace the target.
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(sv, alpha_bytes), alpha_bytes)) == 0xFFFF) {
            _mm_storeu_si128(q, sv);
            continue;
        }
        const __m128i dv = _mm_loadu_si128(q);
        auto half = [&](__m128i s16, __m128i d16) {
            // Each pixel's 255 − alpha in all four of its channels.
            __m128i a = _mm_shufflelo_epi16(s16, _MM_SHUFFLE(3, 3, 3, 3));
            a = _mm_shufflehi_epi16(a, _MM_SHUFFLE(3, 3, 3, 3));
            __m128i t = _mm_add_epi16(_mm_mullo_epi16(d16, _mm_sub_epi16(c255, a)), c128);
            t = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
            return _mm_add_epi16(s16, t);
        };
        const __m128i lo = half(_mm_unpacklo_epi8(sv, z), _mm_unpacklo_epi8(dv, z));
        const __m128i hi = half(_mm_unpackhi_epi8(sv, z), _mm_unpackhi_epi8(dv, z));
        _mm_storeu_si128(q, _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i) {
        const std::uint8_t* p = s + i * 4;
        std::uint8_t* q = d + i * 4;
        for (int c = 0; c < 4; ++c) {
            std::int32_t v = p[c];
            if (mode == Blend::Add) {
                v += q[c];
            } else if (mode == Blend::Over) {
                std::int32_t t = q[c] * (255 - p[3]) + 128;
                v += (t + (t >> 8)) >> 8;
            }
            q[c] = static_cast<std::uint8_t>(std::min(v, 255));
        }
    }
}

#ifdef NIVORA_SSE2
// The Bgra8 loop of a span painter for every blend but Min, one pixel's four channels
// per register: the same operations in the same order as blend_pixel and to_byte, so
// the bytes are the same (a NaN channel gives 0 here).
inline void span_bgra8_sse2(std::uint8_t* d, const float* s, const float* cov, std::int32_t n,
                            Blend blend) {
    const __m128 kv = _mm_set1_ps(1.0f / 255.0f), one = _mm_set1_ps(1.0f);
    const __m128 zero = _mm_setzero_ps(), c255 = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
    const __m128i z = _mm_setzero_si128();
    auto to_bytes = [&](__m128 v, std::uint8_t* q) {
        v = _mm_min_ps(_mm_max_ps(v, zero), one);
        const __m128i w = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, c255), half));
        const __m128i b = _mm_packus_epi16(_mm_packs_epi32(w, z), z);
        const std::int32_t bits = _mm_cvtsi128_si32(b);
        std::memcpy(q, &bits, 4);
    };
    for (std::int32_t i = 0; i < n; ++i, d += 4, s += 4) {
        const float c = cov[i];
        if (c <= 0.0f) continue;
        const __m128 sp = _mm_loadu_ps(s);
        const __m128 sv = _mm_shuffle_ps(sp, sp, _MM_SHUFFLE(3, 0, 1, 2));  // as BGRA
        if (blend == Blend::Over) {
            if (c >= 1.0f && s[3] >= 1.0f) {
                to_bytes(sv, d);
                d[3] = 255;
                continue;
            }
            if (s[3] <= 0.0f && s[0] <= 0.0f && s[1] <= 0.0f && s[2] <= 0.0f) continue;
        }
        std::int32_t bits;
        std::memcpy(&bits, d, 4);
        const __m128i di = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bits), z), z);
        const __m128 f = _mm_mul_ps(_mm_cvtepi32_ps(di), kv);
        const __m128 cv = _mm_set1_ps(c);
        __m128 v;
        if (blend == Blend::Over) {
            const __m128 keep = _mm_set1_ps(1.0f - s[3] * c);
            v = _mm_add_ps(_mm_mul_ps(sv, cv), _mm_mul_ps(f, keep));
        } else if (blend == Blend::Add) {
            v = _mm_add_ps(f, _mm_mul_ps(sv, cv));
        } else {  // Copy
            v = _mm_add_ps(f, _mm_mul_ps(cv, _mm_sub_ps(sv, f)));
        }
        to_bytes(v, d);
    }
}
#endif

// The colour and coverage rows of a span painter, kept by the canvas so that painting
// many small shapes (a sprite batch) does not allocate them for every shape.
struct SpanBuffers {
    std::vector<float> colors, cov;
};

class Painter final : public SpanSink {
  public:
    Painter(SoftwareBitmap& target, const ClipState& clip, Shader& shader, Blend blend,
            SpanBuffers& buffers)
        : t_(target), clip_(clip), shader_(shader), blend_(blend), colors_(buffers.colors),
          cov_(buffers.cov) {}

    void span(std::int32_t y, std::int32_t x0, std::int32_t n, const float* coverage) override {
        if (n <= 0) return;
        const std::size_t un = static_cast<std::size_t>(n);
        if (colors_.size() < un * 4) colors_.resize(un * 4);
        if (cov_.size() < un) cov_.resize(un);
        float row_w = 1.0f;
        if (y == clip_.bounds.top) row_w *= clip_.wt;
        if (y == clip_.bounds.bottom - 1) row_w *= clip_.wb;
        for (std::int32_t i = 0; i < n; ++i) cov_[i] = (coverage ? coverage[i] : 1.0f) * row_w;
        if (x0 == clip_.bounds.left) cov_[0] *= clip_.wl;
        if (x0 + n == clip_.bounds.right) cov_[un - 1] *= clip_.wr;
        shader_.shade(y, x0, n, colors_.data());
        const float* s = colors_.data();
        switch (t_.format()) {
            case PixelFormat::Bgra8: {
                constexpr float k = 1.0f / 255.0f;
                std::uint8_t* d = t_.write_bytes(y, x0, n);
#ifdef NIVORA_SSE2
                if (blend_ != Blend::Min) {
                    span_bgra8_sse2(d, s, cov_.data(), n, blend_);
                    break;
                }
#endif
                for (std::int32_t i = 0; i < n; ++i, d += 4, s += 4) {
                    const float c = cov_[i];
                    if (c <= 0.0f) continue;
                    if (blend_ == Blend::Over && c >= 1.0f && s[3] >= 1.0f) {
                        d[0] = to_byte(s[2]);
                        d[1] = to_byte(s[1]);
                        d[2] = to_byte(s[0]);
                        d[3] = 255;
                        continue;
                    }
                    if (blend_ == Blend::Over && s[3] <= 0.0f && s[0] <= 0.0f && s[1] <= 0.0f &&
                        s[2] <= 0.0f)
                        continue;
                    float f[4] = {d[2] * k, d[1] * k, d[0] * k, d[3] * k};
                    blend_pixel(blend_, s, c, f);
                    d[0] = to_byte(f[2]);
                    d[1] = to_byte(f[1]);
                    d[2] = to_byte(f[0]);
                    d[3] = to_byte(f[3]);
                }
                break;
            }
            case PixelFormat::Float: {
                float* d = t_.write_floats(y, x0, n);
                for (std::int32_t i = 0; i < n; ++i, d += 4, s += 4) {
                    if (cov_[i] > 0.0f) blend_pixel(blend_, s, cov_[i], d);
                }
                break;
            }
            case PixelFormat::A8: {
                constexpr float k = 1.0f / 255.0f;
                std::uint8_t* d = t_.write_bytes(y, x0, n);
                for (std::int32_t i = 0; i < n; ++i, s += 4) {
                    if (cov_[i] <= 0.0f) continue;
                    float f[4] = {0, 0, 0, d[i] * k};
                    const float sa[4] = {0, 0, 0, s[3]};
                    blend_pixel(blend_, sa, cov_[i], f);
                    d[i] = to_byte(f[3]);
                }
                break;
            }
        }
    }

  private:

    SoftwareBitmap& t_;
    const ClipState& clip_;
    Shader& shader_;
    Blend blend_;
    std::vector<float>& colors_;
    std::vector<float>& cov_;
};

// ---- resources ---------------------------------------------------------------------

class SoftwarePathGeometry final : public PathGeometry {
  public:
    explicit SoftwarePathGeometry(PathData path) : path_(std::move(path)) {}
    const PathData& path() const { return path_; }
    // Flattened figures, kept for the tolerance they were made with.
    const std::vector<Polyline>& flattened(float tolerance) const {
        if (tolerance != tolerance_) {
            figures_ = flatten_path(path_, tolerance);
            tolerance_ = tolerance;
        }
        return figures_;
    }

  private:
    PathData path_;
    mutable float tolerance_ = -1.0f;
    mutable std::vector<Polyline> figures_;
};

class SoftwareSpriteBatch final : public SpriteBatch {
  public:
    void add_sprites(std::span<const Sprite> sprites) override {
        sprites_.insert(sprites_.end(), sprites.begin(), sprites.end());
    }
    void clear() override { sprites_.clear(); }
    std::uint32_t sprite_count() const override {
        return static_cast<std::uint32_t>(sprites_.size());
    }
    const std::vector<Sprite>& sprites() const { return sprites_; }

  private:
    std::vector<Sprite> sprites_;
};

Blend to_blend(PrimitiveBlend b) {
    switch (b) {
        case PrimitiveBlend::Add:
            return Blend::Add;
        case PrimitiveBlend::Min:
            return Blend::Min;
        case PrimitiveBlend::Copy:
            return Blend::Copy;
        default:
            return Blend::Over;
    }
}

Blend to_blend(CompositeMode m) {
    switch (m) {
        case CompositeMode::Plus:
            return Blend::Add;
        case CompositeMode::Copy:
            return Blend::Copy;
        default:
            return Blend::Over;
    }
}

// ---- the canvas ----------------------------------------------------------------------

class SoftwareCanvas final : public Canvas {
  public:
    explicit SoftwareCanvas(SizeU size)
        : back_buffer_(std::make_unique<SoftwareBitmap>(size, PixelFormat::Bgra8, true)),
          target_(back_buffer_.get()) {}

    Result<std::unique_ptr<Bitmap>> create_bitmap(SizeU size, PixelFormat format,
                                                  BitmapOptions options, const void* data,
                                                  std::uint32_t pitch) override {
        if (size.width > 16384 || size.height > 16384)
            return fail("create_bitmap: size too large", 0x80070057u);
        auto b = std::make_unique<SoftwareBitmap>(size, format, options.target);
        if (data) {
            if (auto r = b->copy_from_memory(data, pitch, std::nullopt); !r)
                return std::unexpected(r.error());
        }
        return std::unique_ptr<Bitmap>(std::move(b));
    }

    Result<std::unique_ptr<PathGeometry>> create_path_geometry(const PathData& path) override {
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

    Result<std::unique_ptr<Effect>> create_effect(const EffectParams& params) override {
        return std::unique_ptr<Effect>(std::make_unique<SoftwareEffect>(params));
    }

    Result<std::unique_ptr<SpriteBatch>> create_sprite_batch() override {
        return std::unique_ptr<SpriteBatch>(std::make_unique<SoftwareSpriteBatch>());
    }

    Result<void> set_target(Bitmap* target) override {
        if (!target) {
            target_ = back_buffer_.get();
            return {};
        }
        auto* b = dynamic_cast<SoftwareBitmap*>(target);
        if (!b || !b->is_target()) return fail("set_target: not a target bitmap", 0x80070057u);
        target_ = b;
        return {};
    }
    Bitmap* target() const override { return target_; }

    void begin_draw() override {
        drawing_ = true;
        error_.reset();
    }
    Result<void> end_draw() override {
        drawing_ = false;
        clips_.clear();
        if (error_) {
            Error e = *error_;
            error_.reset();
            return std::unexpected(e);
        }
        return {};
    }

    void clear(Color color) override {
        float c[4];
        premultiplied(color, 1.0f, c);
        SolidShader shader(c);
        const ClipState clip = clip_state();
        if (clip.bounds.empty()) return;
        Painter painter(*target_, clip, shader, Blend::Copy, span_buffers_);
        if (clip.wl == 1 && clip.wr == 1 && clip.wt == 1 && clip.wb == 1 &&
            target_->format() == PixelFormat::Bgra8) {
            // Whole pixels of an 8-bit target: plain row fills.
            const std::uint8_t px[4] = {to_byte(c[2]), to_byte(c[1]), to_byte(c[0]), to_byte(c[3])};
            const std::size_t n = static_cast<std::size_t>(clip.bounds.width());
            const bool zero = (px[0] | px[1] | px[2] | px[3]) == 0;
            for (std::int32_t y = clip.bounds.top; y < clip.bounds.bottom; ++y) {
                if (zero) {
                    target_->clear_bytes(y, clip.bounds.left, clip.bounds.width());
                    continue;
                }
                std::uint8_t* d = target_->write_bytes(y, clip.bounds.left, clip.bounds.width());
                if (px[0] == px[1] && px[1] == px[2] && px[2] == px[3]) {
                    std::memset(d, px[0], n * 4);
                } else {
                    for (std::size_t i = 0; i < n; ++i) std::memcpy(d + i * 4, px, 4);
                }
            }
            return;
        }
        for (std::int32_t y = clip.bounds.top; y < clip.bounds.bottom; ++y)
            painter.span(y, clip.bounds.left, clip.bounds.width(), nullptr);
    }

    void set_transform(const Matrix3x2& m) override { transform_ = m; }
    Matrix3x2 transform() const override { return transform_; }

    void push_axis_aligned_clip(const RectF& rect, AntialiasMode mode) override {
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
            r = RectF{std::round(r.left), std::round(r.top), std::round(r.right),
                      std::round(r.bottom)};
        }
        if (!clips_.empty()) r = intersect(r, clips_.back());
        clips_.push_back(r);
    }
    void pop_axis_aligned_clip() override {
        if (clips_.empty()) {
            record(fail("pop_axis_aligned_clip without a clip", kWrongState));
            return;
        }
        clips_.pop_back();
    }

    void set_primitive_blend(PrimitiveBlend blend) override { blend_ = blend; }
    PrimitiveBlend primitive_blend() const override { return blend_; }
    void set_antialias_mode(AntialiasMode mode) override { aa_ = mode; }
    AntialiasMode antialias_mode() const override { return aa_; }
    // Every image is evaluated over the clip only.
    bool prefers_partial_redraw() const override { return true; }

    void fill_rectangle(const RectF& r, const Brush& brush) override {
        if (fill_whole_pixels(r, brush)) return;
        Polygon p{{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
        fill_local({std::move(p)}, FillMode::Winding, brush);
    }

    void fill_rounded_rectangle(const RoundedRect& r, const Brush& brush) override {
        fill_local({rounded_rect_outline(r, local_tolerance()).points}, FillMode::Winding, brush);
    }

    void draw_rounded_rectangle(const RoundedRect& r, const Brush& brush, float width,
                                const StrokeStyle& style) override {
        stroke_local({rounded_rect_outline(r, local_tolerance())}, brush, width, style);
    }

    void fill_ellipse(const Ellipse& e, const Brush& brush) override {
        fill_local({ellipse_outline(e, local_tolerance()).points}, FillMode::Winding, brush);
    }

    void draw_ellipse(const Ellipse& e, const Brush& brush, float width,
                      const StrokeStyle& style) override {
        stroke_local({ellipse_outline(e, local_tolerance())}, brush, width, style);
    }

    void draw_line(PointF p0, PointF p1, const Brush& brush, float width,
                   const StrokeStyle& style) override {
        stroke_local({Polyline{{p0, p1}, false, false}}, brush, width, style);
    }

    void fill_geometry(const PathGeometry& g, const Brush& brush) override {
        auto* sg = dynamic_cast<const SoftwarePathGeometry*>(&g);
        if (!sg) return record(fail("fill_geometry: foreign geometry", 0x80070057u));
        std::vector<Polygon> polys;
        for (const Polyline& f : sg->flattened(local_tolerance()))
            if (f.filled) polys.push_back(f.points);
        fill_local(polys, sg->path().fill_mode, brush);
    }

    void draw_geometry(const PathGeometry& g, const Brush& brush, float width,
                       const StrokeStyle& style) override {
        auto* sg = dynamic_cast<const SoftwarePathGeometry*>(&g);
        if (!sg) return record(fail("draw_geometry: foreign geometry", 0x80070057u));
        stroke_local(sg->flattened(local_tolerance()), brush, width, style);
    }

    void draw_bitmap(const Bitmap& bitmap, const RectF& dst, float opacity,
                     Interpolation interpolation, std::optional<RectF> source) override {
        auto* b = dynamic_cast<const SoftwareBitmap*>(&bitmap);
        if (!b) return record(fail("draw_bitmap: foreign bitmap", 0x80070057u));
        const RectF src = source.value_or(
            RectF{0, 0, static_cast<float>(b->size().width), static_cast<float>(b->size().height)});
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
        const Matrix3x2 device_to_texel = transform_.inverted() * to_src;
        if (draw_bitmap_texel_aligned(*b, device_to_texel, dst, src, o)) return;
        BitmapShader shader(*b, device_to_texel, src, interpolation, tint);
        if (shader.empty()) return;
        if (transform_.m12 == 0.0f && transform_.m21 == 0.0f) {
            // A destination that covers whole device pixels needs no coverage: its rows
            // go to the painter directly, as draw_image does at whole-pixel offsets.
            const PointF a = transform_.transform({dst.left, dst.top});
            const PointF c = transform_.transform({dst.right, dst.bottom});
            const float l = std::min(a.x, c.x), r = std::max(a.x, c.x);
            const float t = std::min(a.y, c.y), bt = std::max(a.y, c.y);
            if (l == std::floor(l) && r == std::floor(r) && t == std::floor(t) && bt == std::floor(bt) &&
                std::abs(l) < 1e6f && std::abs(r) < 1e6f && std::abs(t) < 1e6f && std::abs(bt) < 1e6f) {
                const ClipState clip = clip_state();
                const RectI area =
                    intersect(RectI{static_cast<std::int32_t>(l), static_cast<std::int32_t>(t),
                                    static_cast<std::int32_t>(r), static_cast<std::int32_t>(bt)},
                              clip.bounds);
                if (area.empty()) return;
                const Blend mode = to_blend(blend_);
                if (target_->format() == PixelFormat::Bgra8 &&
                    (mode == Blend::Over || mode == Blend::Add) && clip.wl == 1 && clip.wr == 1 &&
                    clip.wt == 1 && clip.wb == 1) {
                    // Full coverage everywhere and texels tinted by a positive opacity (no
                    // negative values): the row blender gives the painter's bytes, four
                    // pixels at a time.
                    std::vector<float>& colors = span_buffers_.colors;
                    const std::size_t n = static_cast<std::size_t>(area.width());
                    if (colors.size() < n * 4) colors.resize(n * 4);
                    for (std::int32_t y = area.top; y < area.bottom; ++y) {
                        shader.shade(y, area.left, area.width(), colors.data());
                        blend_row(*target_, mode, colors.data(), nullptr, 0.0f, y, area.left,
                                  area.width());
                    }
                    return;
                }
                Painter painter(*target_, clip, shader, mode, span_buffers_);
                for (std::int32_t y = area.top; y < area.bottom; ++y)
                    painter.span(y, area.left, area.width(), nullptr);
                return;
            }
        }
        const Polygon quad = {{dst.left, dst.top},
                              {dst.right, dst.top},
                              {dst.right, dst.bottom},
                              {dst.left, dst.bottom}};
        paint_polygons({device(quad)}, FillMode::Winding, shader, to_blend(blend_),
                       aa_ == AntialiasMode::Aliased);
    }

    // A bitmap drawn one texel per pixel at whole-pixel positions (a cached picture
    // blitted back, a tile of a layer): both filters read texels at their centres, so
    // the rows go straight to the row blender, which gives the same bytes as the span
    // painter at full coverage. Anything else returns false and takes the general path.
    bool draw_bitmap_texel_aligned(const SoftwareBitmap& b, const Matrix3x2& m, const RectF& dst,
                                   const RectF& src, float opacity) {
        if (b.format() != PixelFormat::Bgra8 || target_->format() != PixelFormat::Bgra8) return false;
        if (blend_ == PrimitiveBlend::Min) return false;
        if (!(m.m11 == 1.0f && m.m12 == 0.0f && m.m21 == 0.0f && m.m22 == 1.0f &&
              m.dx == std::floor(m.dx) && m.dy == std::floor(m.dy) && std::abs(m.dx) < 1e6f &&
              std::abs(m.dy) < 1e6f))
            return false;
        const PointF a = transform_.transform({dst.left, dst.top});
        const PointF c = transform_.transform({dst.right, dst.bottom});
        const float l = std::min(a.x, c.x), r = std::max(a.x, c.x);
        const float t = std::min(a.y, c.y), bt = std::max(a.y, c.y);
        if (l != std::floor(l) || r != std::floor(r) || t != std::floor(t) || bt != std::floor(bt) ||
            std::abs(l) > 1e6f || std::abs(r) > 1e6f || std::abs(t) > 1e6f || std::abs(bt) > 1e6f)
            return false;
        if (src.left != std::floor(src.left) || src.top != std::floor(src.top) ||
            src.right != std::floor(src.right) || src.bottom != std::floor(src.bottom))
            return false;
        const ClipState clip = clip_state();
        if (!(clip.wl == 1 && clip.wr == 1 && clip.wt == 1 && clip.wb == 1)) return false;
        const RectI area = intersect(RectI{static_cast<std::int32_t>(l), static_cast<std::int32_t>(t),
                                           static_cast<std::int32_t>(r), static_cast<std::int32_t>(bt)},
                                     clip.bounds);
        if (area.empty()) return true;
        const std::int32_t ox = static_cast<std::int32_t>(m.dx), oy = static_cast<std::int32_t>(m.dy);
        const RectI texels{std::max(0, static_cast<std::int32_t>(src.left)),
                           std::max(0, static_cast<std::int32_t>(src.top)),
                           std::min(static_cast<std::int32_t>(b.size().width), static_cast<std::int32_t>(src.right)),
                           std::min(static_cast<std::int32_t>(b.size().height), static_cast<std::int32_t>(src.bottom))};
        // Every pixel must find its texel inside the source; otherwise clamping is at work.
        if (area.left + ox < texels.left || area.right + ox > texels.right ||
            area.top + oy < texels.top || area.bottom + oy > texels.bottom)
            return false;
        const Blend mode = to_blend(blend_);
        const std::int32_t n = area.width();
        row_.resize(static_cast<std::size_t>(n) * 4);
        for (std::int32_t y = area.top; y < area.bottom; ++y) {
            const std::uint8_t* s = b.row_bytes(y + oy) + static_cast<std::size_t>(area.left + ox) * 4;
            if (mode == Blend::Over && opacity == 1.0f) {
                // Opaque texels over anything at full opacity come out as themselves.
                std::uint32_t all = 0xFFFFFFFFu;
                for (std::int32_t i = 0; i < n; ++i) {
                    std::uint32_t px;
                    std::memcpy(&px, s + i * 4, 4);
                    all &= px;
                }
                const bool opaque = (all >> 24) == 0xFFu;  // every alpha byte is 255
                if (opaque) {
                    std::memcpy(target_->row_bytes(y) + static_cast<std::size_t>(area.left) * 4, s,
                                static_cast<std::size_t>(n) * 4);
                    continue;
                }
            }
            if (mode == Blend::Add) {
                // Adding transparent black changes nothing: only the part of the row
                // between its first and last texel with anything in it is blended.
                std::int32_t first = 0, last = n;
                while (first < n && (s[first * 4] | s[first * 4 + 1] | s[first * 4 + 2] | s[first * 4 + 3]) == 0)
                    ++first;
                while (last > first && (s[last * 4 - 4] | s[last * 4 - 3] | s[last * 4 - 2] | s[last * 4 - 1]) == 0)
                    --last;
                if (first == last) continue;
                texels_tinted(s + first * 4, last - first, opacity, row_.data());
                blend_row(*target_, mode, row_.data(), nullptr, 0.0f, y, area.left + first, last - first);
                continue;
            }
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
        return true;
    }

    // n BGRA8 texels as BitmapShader reads them (bytes scaled by 1/255, as RGBA), then
    // tinted by the opacity, in that order.
    static void texels_tinted(const std::uint8_t* s, std::int32_t n, float opacity, float* o) {
        constexpr float k = 1.0f / 255.0f;
        std::int32_t i = 0;
#ifdef NIVORA_SSE2
        const __m128 kv = _mm_set1_ps(k), ov = _mm_set1_ps(opacity);
        const __m128i z = _mm_setzero_si128();
        for (; i < n; ++i) {
            std::int32_t bits;
            std::memcpy(&bits, s + i * 4, 4);
            const __m128i v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bits), z), z);
            const __m128 f = _mm_cvtepi32_ps(v);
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

    void draw_image(const Image& image, PointF offset, Interpolation interpolation,
                    CompositeMode mode, std::optional<RectF> image_rect) override {
        RectI bounds = image_bounds(&image);
        RectF area{static_cast<float>(bounds.left), static_cast<float>(bounds.top),
                   static_cast<float>(bounds.right), static_cast<float>(bounds.bottom)};
        if (image_rect) area = intersect(area, *image_rect);
        if (area.empty()) return;
        const Matrix3x2 world = Matrix3x2::translation(offset.x, offset.y) * transform_;
        const ClipState clip = clip_state();
        if (clip.bounds.empty()) return;
        // The part of the image that can reach the clip, plus one pixel for filtering.
        const Matrix3x2 inverse = world.inverted();
        const RectF dev{static_cast<float>(clip.bounds.left), static_cast<float>(clip.bounds.top),
                        static_cast<float>(clip.bounds.right),
                        static_cast<float>(clip.bounds.bottom)};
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
        const bool integer =
            world.m11 == 1 && world.m12 == 0 && world.m21 == 0 && world.m22 == 1 &&
            world.dx == std::floor(world.dx) && world.dy == std::floor(world.dy) &&
            area.left == std::floor(area.left) && area.top == std::floor(area.top) &&
            area.right == std::floor(area.right) && area.bottom == std::floor(area.bottom);
        if (integer) {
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
                const std::int32_t ox = static_cast<std::int32_t>(world.dx);
                const std::int32_t oy = static_cast<std::int32_t>(world.dy);
                std::vector<std::pair<std::int32_t, std::int32_t>> held;
                for (std::int32_t y = r.top; y < r.bottom; ++y) {
                    // Transparent black changes nothing under over and add, so only what
                    // the bitmap holds is blended; a copy clears the target in between.
                    std::int32_t done = r.left;
                    const std::uint8_t* src = bitmap->row_bytes(y - oy);
                    bitmap->content_runs(
                        y - oy, r.left - ox, r.right - ox, [&](std::int32_t a, std::int32_t b) {
                            a += ox;
                            b += ox;
                            if (blend == Blend::Copy && a > done)
                                target_->clear_bytes(y, done, a - done);
                            if (blend == Blend::Over) {
                                // Over transparent black gives the source itself: where the
                                // target holds nothing, the source is copied.
                                held.clear();
                                target_->content_runs(y, a, b,
                                                      [&](std::int32_t ta, std::int32_t tb) {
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
                            done = b;
                        });
                    if (blend == Blend::Copy && r.right > done)
                        target_->clear_bytes(y, done, r.right - done);
                }
                return;
            }
            if (whole_pixels && target_->format() != PixelFormat::A8) {
                // Whole pixels at whole-pixel offsets: the image's rows are blended straight
                // into the target as they are made, without a plane of the whole region.
                const std::int32_t ox = static_cast<std::int32_t>(world.dx);
                const std::int32_t oy = static_cast<std::int32_t>(world.dy);
                const Blend b = to_blend(mode);
                SoftwareBitmap& t = *target_;
                const RectI source{r.left - ox, r.top - oy, r.right - ox, r.bottom - oy};
                if (b == Blend::Copy && copy_by_byte_matrix(image, t, r, ox, oy)) return;
                // Transparent pixels leave the target as it is under over and add, so only
                // the runs with content need blending; an 8-bit bitmap shown through a mask
                // at exactly 1 is blended byte for byte.
                if ((b == Blend::Over || b == Blend::Add) && t.format() == PixelFormat::Bgra8 &&
                    evaluate_masked_byte_runs(
                        &image, source,
                        [&](std::int32_t y, std::int32_t x0, std::int32_t n, const std::uint8_t* px) {
                            blend_bgra8_bytes(t.write_bytes(y + oy, x0 + ox, n), px, n, b);
                        },
                        [&](std::int32_t y, std::int32_t x0, std::int32_t n, const float* px) {
                            blend_row(t, b, px, nullptr, 0.0f, y + oy, x0 + ox, n);
                        }))
                    return;
                if ((b == Blend::Over || b == Blend::Add) &&
                    evaluate_runs(&image, source,
                                  [&](std::int32_t y, std::int32_t x0, std::int32_t n, const float* px) {
                                      blend_row(t, b, px, nullptr, 0.0f, y + oy, x0 + ox, n);
                                  }))
                    return;
                evaluate_rows(&image, source,
                              [&](std::int32_t y, const float* ra, const float* rb, float rt) {
                                  blend_row(t, b, ra, rb, rt, y + oy, r.left, r.width());
                              });
                return;
            }
            FloatPlane plane;
            evaluate(&image, intersect(region, bounds.empty() ? region : bounds), plane);
            PlaneShader shader(plane, inverse, interpolation);
            Painter painter(*target_, clip, shader, to_blend(mode), span_buffers_);
            for (std::int32_t y = r.top; y < r.bottom; ++y)
                painter.span(y, r.left, r.width(), nullptr);
            return;
        }
        FloatPlane plane;
        evaluate(&image, intersect(region, bounds.empty() ? region : bounds), plane);
        PlaneShader shader(plane, inverse, interpolation);
        std::vector<Polygon> polys{transform_polygon(world, quad)};
        paint_polygons(polys, FillMode::Winding, shader, to_blend(mode),
                       aa_ == AntialiasMode::Aliased);
    }

    void draw_sprites(const SpriteBatch& batch, std::uint32_t start, std::uint32_t count,
                      const Bitmap& bitmap, Interpolation interpolation) override {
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
                            static_cast<float>(s.source.right),
                            static_cast<float>(s.source.bottom)};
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
            const PointF inner[4] = {world.transform({part.left, part.top}),
                                     world.transform({part.right, part.top}),
                                     world.transform({part.right, part.bottom}),
                                     world.transform({part.left, part.bottom})};
            fill_quad_by_centres(quad, clip, shader, blend, &inner);
        }
    }

    // The texels of `source` that are not transparent, as a rectangle (empty if none).
    RectU content_bounds(const SoftwareBitmap& b, const RectU& source) {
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

    // Fills a convex quadrilateral, aliased: a pixel is drawn when its centre lies inside.
    // A centre on an edge belongs to the quad to its right or below (half-open intervals,
    // an edge's crossing worked out the same whichever way it runs), so quads that share
    // an edge, a streak and the half-dots at its ends, meet without a gap and without a
    // pixel blended twice. No coverage to accumulate: thousands of tiny sprites a frame.
    // With `inner`, a convex quad inside q outside which every pixel is known to come
    // out transparent: only the pixels inside both are painted.
    void fill_quad_by_centres(const PointF (&q)[4], const ClipState& clip, BitmapShader& shader,
                              Blend blend, const PointF (*inner)[4]) {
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
            target_->format() == PixelFormat::Bgra8 &&
            (blend == Blend::Over || blend == Blend::Add) && clip.wl == 1.0f && clip.wr == 1.0f &&
            clip.wt == 1.0f && clip.wb == 1.0f;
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

    void draw_text(std::string_view utf8, const TextFormat& format, const RectF& layout,
                   const Brush& brush, bool clip) override {
        if (utf8.empty()) return;
        TextOutline outline;
        if (!layout_text(utf8, format, layout, local_tolerance(), outline))
            return record(fail("draw_text: the embedded font cannot be read"));
        if (clip) push_axis_aligned_clip(layout, AntialiasMode::PerPrimitive);
        std::vector<Polygon> polys = std::move(outline.polygons);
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
            polys.insert(polys.end(), extra.begin(), extra.end());
        }
        fill_local(polys, FillMode::Winding, brush);
        if (clip) clips_.pop_back();
    }

    // --- helpers ---

  private:
    void record(Result<void> r) {
        if (!r && !error_) error_ = r.error();
    }

    float local_tolerance() const {
        const float s = max_scale(transform_);
        return s > 0.0f ? kFlattenTolerance / s : kFlattenTolerance;
    }

    static RectF bounding_box(const Matrix3x2& m, const RectF& r) {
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

    static Polygon transform_polygon(const Matrix3x2& m, const Polygon& p) {
        Polygon out;
        out.reserve(p.size());
        for (const PointF& q : p) out.push_back(m.transform(q));
        return out;
    }
    Polygon device(const Polygon& p) const { return transform_polygon(transform_, p); }

    ClipState clip_state() const {
        const std::int32_t w = static_cast<std::int32_t>(target_->size().width);
        const std::int32_t h = static_cast<std::int32_t>(target_->size().height);
        ClipState c;
        c.bounds = RectI{0, 0, w, h};
        if (clips_.empty()) return c;
        const RectF r = clips_.back();
        if (r.empty() || !std::isfinite(r.left + r.top + r.right + r.bottom)) {
            c.bounds = RectI{};
            return c;
        }
        const RectF lim{std::clamp(r.left, -1.0f, w + 1.0f), std::clamp(r.top, -1.0f, h + 1.0f),
                        std::clamp(r.right, -1.0f, w + 1.0f),
                        std::clamp(r.bottom, -1.0f, h + 1.0f)};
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
        c.wr = c.bounds.width() == 1 ? 1.0f : overlap(R - 1, R, lim.left, lim.right);
        c.wt = overlap(T, T + 1, lim.top, lim.bottom);
        c.wb = c.bounds.height() == 1 ? 1.0f : overlap(B - 1, B, lim.top, lim.bottom);
        return c;
    }

    void paint_polygons(const std::vector<Polygon>& device_polys, FillMode mode, Shader& shader,
                        Blend blend, bool aliased) {
        const ClipState clip = clip_state();
        if (clip.bounds.empty()) return;
        raster_.reset(clip.bounds);
        for (const Polygon& p : device_polys) raster_.add_polygon(p);
        Painter painter(*target_, clip, shader, blend, span_buffers_);
        raster_.sweep(mode, aliased, painter);
    }

    // A solid rectangle on whole pixels (a dimming veil, a panel) needs no rasteriser:
    // every covered pixel is blended at full coverage, row by row, with the same
    // arithmetic. False when the rectangle is not of that kind.
    bool fill_whole_pixels(const RectF& r, const Brush& brush) {
        if (brush.radial || blend_ == PrimitiveBlend::Min) return false;
        const Matrix3x2& m = transform_;
        if (m.m11 != 1.0f || m.m12 != 0.0f || m.m21 != 0.0f || m.m22 != 1.0f) return false;
        const float left = r.left + m.dx, top = r.top + m.dy;
        const float right = r.right + m.dx, bottom = r.bottom + m.dy;
        const auto whole = [](float v) { return v == std::floor(v) && std::fabs(v) < 1e8f; };
        if (!whole(left) || !whole(top) || !whole(right) || !whole(bottom)) return false;
        const ClipState clip = clip_state();
        if (clip.wl != 1 || clip.wr != 1 || clip.wt != 1 || clip.wb != 1) return false;
        if (target_->format() == PixelFormat::A8) return false;
        const RectI area = intersect(RectI{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                                           static_cast<std::int32_t>(right),
                                           static_cast<std::int32_t>(bottom)},
                                     clip.bounds);
        if (area.empty()) return true;
        float c[4];
        premultiplied(brush.color, brush.opacity, c);
        if (target_->format() == PixelFormat::Bgra8) {
            fill_bgra8_by_table(area, c, to_blend(blend_));
            return true;
        }
        std::vector<float> row(static_cast<std::size_t>(area.width()) * 4);
        for (std::size_t i = 0; i < row.size(); i += 4) std::copy(c, c + 4, &row[i]);
        for (std::int32_t y = area.top; y < area.bottom; ++y)
            blend_row(*target_, to_blend(blend_), row.data(), nullptr, 0.0f, y, area.left,
                      area.width());
        return true;
    }

    // One colour blended into 8-bit pixels makes every output byte a function of the
    // same byte before, channel by channel. blend_row itself fills the table (a row of
    // the 256 grey levels), so the bytes are exactly those it would write; a run of equal
    // pixels (a cleared target) then costs one comparison a pixel.
    void fill_bgra8_by_table(RectI area, const float c[4], Blend mode) {
        SoftwareBitmap levels({256, 1}, PixelFormat::Bgra8, true);
        for (std::int32_t i = 0; i < 256; ++i)
            std::memset(levels.row_bytes(0) + i * 4, i, 4);
        std::vector<float> row(256 * 4);
        for (std::size_t i = 0; i < row.size(); i += 4) std::copy(c, c + 4, &row[i]);
        blend_row(levels, mode, row.data(), nullptr, 0.0f, 0, 0, 256);
        const std::uint8_t* table = levels.row_bytes(0);
        std::uint32_t last_in = 0, last_out = 0;
        bool have = false;
        for (std::int32_t y = area.top; y < area.bottom; ++y) {
            std::uint8_t* d = target_->row_bytes(y) + static_cast<std::size_t>(area.left) * 4;
            const std::int32_t n = area.width();
            for (std::int32_t i = 0; i < n;) {
#ifdef NIVORA_SSE2
                // Four pixels equal to the last one looked up are replaced in one store.
                if (have && i + 4 <= n) {
                    const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
                    const __m128i same =
                        _mm_cmpeq_epi32(q, _mm_set1_epi32(static_cast<int>(last_in)));
                    if (_mm_movemask_epi8(same) == 0xFFFF) {
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                                         _mm_set1_epi32(static_cast<int>(last_out)));
                        i += 4;
                        d += 16;
                        continue;
                    }
                }
#endif
                std::uint32_t in;
                std::memcpy(&in, d, 4);
                if (!have || in != last_in) {
                    const std::uint8_t out[4] = {table[d[0] * 4 + 0], table[d[1] * 4 + 1],
                                                 table[d[2] * 4 + 2], table[d[3] * 4 + 3]};
                    last_in = in;
                    std::memcpy(&last_out, out, 4);
                    have = true;
                }
                std::memcpy(d, &last_out, 4);
                ++i;
                d += 4;
            }
        }
    }

    void fill_local(const std::vector<Polygon>& local, FillMode mode, const Brush& brush) {
        std::vector<Polygon> dev;
        dev.reserve(local.size());
        for (const Polygon& p : local) dev.push_back(device(p));
        paint_brush(dev, mode, brush);
    }

    void stroke_local(const std::vector<Polyline>& lines, const Brush& brush, float width,
                      const StrokeStyle& style) {
        StrokeParams sp;
        sp.width = width;
        sp.start_cap = static_cast<std::uint8_t>(style.start_cap);
        sp.end_cap = static_cast<std::uint8_t>(style.end_cap);
        sp.join = static_cast<std::uint8_t>(style.line_join);
        sp.miter_limit = std::max(style.miter_limit, 1.0f);
        std::vector<Polygon> outline;
        for (const Polyline& l : lines) stroke_polyline(l, sp, local_tolerance(), outline);
        fill_local(outline, FillMode::Winding, brush);
    }

    void paint_brush(const std::vector<Polygon>& dev, FillMode mode, const Brush& brush) {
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

    std::unique_ptr<SoftwareBitmap> back_buffer_;
    SoftwareBitmap* target_;
    Matrix3x2 transform_;
    std::vector<RectF> clips_;
    PrimitiveBlend blend_ = PrimitiveBlend::SourceOver;
    std::vector<float> row_;  // one source row of draw_bitmap_texel_aligned
    SpanBuffers span_buffers_;
    // Source rectangle → its content, for one sprite batch (found afresh for each draw).
    struct ContentSlot {
        RectU source, bounds;
        bool used = false;
    };
    std::array<ContentSlot, 128> sprite_content_{};
    std::size_t content_count_ = 0;
    AntialiasMode aa_ = AntialiasMode::PerPrimitive;
    bool drawing_ = false;
    std::optional<Error> error_;
    Rasterizer raster_;
};

}  // namespace
}  // namespace software

std::unique_ptr<Canvas> create_software_canvas(SizeU size) {
    return std::make_unique<software::SoftwareCanvas>(size);
}

}  // namespace nivora
