/*
 * Fills a span of n pixels on row y, starting at column x0, with premultiplied RGBA floats, four
 * per pixel, for the software canvas. Each shader maps pixel centres (x + 0.5, y + 0.5) through a
 * matrix into its own space. SolidShader copies one colour. RadialShader maps back through the
 * inverted world transform, turns the point into a gradient position and mixes the two stops
 * around it. BitmapShader and PlaneShader read texels by nearest or bilinear filtering, with a
 * direct read when the mapping is a whole-texel translation. BitmapShader and PlaneShader keep
 * references, so the bitmap or plane must outlive the shader.
 */
#pragma once
// The shaders of the software canvas: the premultiplied colour of each pixel of a span,
// from one colour, a radial gradient, a bitmap or an evaluated effect plane.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "render/canvas.h"
#include "render/software/bitmap.h"
#include "render/software/planes.h"
#include "render/software/simd.h"

namespace nivora::software {

// One texel of a bitmap as premultiplied RGBA.
inline void texel(const SoftwareBitmap& b, std::int32_t x, std::int32_t y, float out[4]) {
    // Scales a byte 0..255 to 0..1, so 255 becomes 1.0 and 128 about 0.502; the bytes are used as
    // stored, with no multiply by alpha.
    constexpr float k = 1.0f / 255.0f;
    switch (b.format()) {
        case PixelFormat::Bgra8: {
            // A BGRA8 texel is four bytes B, G, R, A, so x * 4 is its byte offset and bytes 2 and
            // 0 swap places to give RGBA.
            const std::uint8_t* s = b.row_bytes(y) + x * 4;
            out[0] = s[2] * k;
            out[1] = s[1] * k;
            out[2] = s[0] * k;
            out[3] = s[3] * k;
            return;
        }
        // An A8 texel holds only alpha, so the colour channels come out zero.
        case PixelFormat::A8:
            out[0] = out[1] = out[2] = 0.0f;
            out[3] = b.row_bytes(y)[x] * k;
            return;
        case PixelFormat::Float:
            // A Float texel is already four floats in RGBA order; 16 bytes copies all four.
            std::memcpy(out, b.row_floats(y) + x * 4, 16);
            return;
    }
    out[0] = out[1] = out[2] = out[3] = 0.0f;  // not a format of ours: transparent
}

// The interface each shader implements. The destructor is protected and not virtual, so a shader
// cannot be deleted through a Shader pointer; the canvas builds them as locals.
class Shader {
  public:
    // rgba must have room for 4 * n floats; pixel i of the span goes to rgba[4 * i .. 4 * i + 3].
    virtual void shade(std::int32_t y, std::int32_t x0, std::int32_t n, float* rgba) = 0;
    // Of the shaders here, only SolidShader returns true: its colour does not depend on position.
    virtual bool constant() const { return false; }

  protected:
    ~Shader() = default;
};

class SolidShader final : public Shader {
  public:
    // c must already be premultiplied (as premultiplied() makes it); the 16 bytes are its four
    // floats.
    explicit SolidShader(const float c[4]) { std::memcpy(c_, c, 16); }
    // Position plays no part: each of the n pixels gets the same four floats.
    void shade(std::int32_t, std::int32_t, std::int32_t n, float* rgba) override {
        for (std::int32_t i = 0; i < n; ++i) std::memcpy(rgba + i * 4, c_, 16);
    }
    bool constant() const override { return true; }
    const float* color() const { return c_; }

  private:
    float c_[4];
};

// Folds opacity into alpha and multiplies the colour by it; alpha is clamped to 0..1 but the
// colour channels are not. Example: colour (1, 0.5, 0, 0.8) at opacity 0.5 gives a = 0.4 and out =
// (0.4, 0.2, 0, 0.4).
inline void premultiplied(Color c, float opacity, float out[4]) {
    const float a = std::clamp(c.a * opacity, 0.0f, 1.0f);
    out[0] = c.r * a;
    out[1] = c.g * a;
    out[2] = c.b * a;
    out[3] = a;
}

class RadialShader final : public Shader {
  public:
    // The world transform is inverted once so each device pixel can be mapped back into the
    // gradient's space. stable_sort keeps stops with equal positions in their given order, which
    // makes a hard step between their colours; colors_ is filled after sorting so colors_[i]
    // matches g_.stops[i].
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
        // The same test position() makes before its early sqrt: both radii non-zero and no origin
        // offset. Any other gradient leaves i at 0 and the scalar loop below shades every pixel.
        if (g_.radius_x != 0.0f && g_.radius_y != 0.0f &&
            g_.origin_offset.x / g_.radius_x == 0.0f && g_.origin_offset.y / g_.radius_y == 0.0f) {
            // Centred (a glow): four positions at a time with the operations of transform()
            // and position() in the same order, so the same values.
            const Matrix3x2& m = inverse_;
            // The row's y terms (py * m21 and py * m22) do not change along the span, so they are
            // computed once per call.
            const __m128 py = _mm_set1_ps(static_cast<float>(y) + 0.5f);
            const __m128 m11 = _mm_set1_ps(m.m11), m12 = _mm_set1_ps(m.m12);
            const __m128 row_x = _mm_mul_ps(py, _mm_set1_ps(m.m21));
            const __m128 row_y = _mm_mul_ps(py, _mm_set1_ps(m.m22));
            const __m128 dx = _mm_set1_ps(m.dx), dy = _mm_set1_ps(m.dy);
            const __m128 cx = _mm_set1_ps(g_.center.x), cy = _mm_set1_ps(g_.center.y);
            const __m128 rx = _mm_set1_ps(g_.radius_x), ry = _mm_set1_ps(g_.radius_y);
            const __m128 half = _mm_set1_ps(0.5f);
            // Added to x0 + i, these give the four columns of one step.
            const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
            // Stops when fewer than four pixels remain; i carries over to the scalar loop, which
            // finishes them.
            for (; i + 4 <= n; i += 4) {
                const __m128 px =
                    _mm_add_ps(_mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(x0 + i), lanes)), half);
                const __m128 u = _mm_add_ps(_mm_add_ps(_mm_mul_ps(px, m11), row_x), dx);
                const __m128 v = _mm_add_ps(_mm_add_ps(_mm_mul_ps(px, m12), row_y), dy);
                const __m128 gu = _mm_div_ps(_mm_sub_ps(u, cx), rx);
                const __m128 gv = _mm_div_ps(_mm_sub_ps(v, cy), ry);
                alignas(16) float t[4];
                // The distance in radius units; it is stored to memory because lookup() works one
                // value at a time.
                _mm_store_ps(t, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(gu, gu), _mm_mul_ps(gv, gv))));
                for (int k = 0; k < 4; ++k) lookup(t[k], rgba + (i + k) * 4);
            }
        }
#endif
        // Shades the tail left by the SSE2 loop, or the whole span when that loop did not run.
        for (; i < n; ++i) {
            const PointF p = inverse_.transform(
                {static_cast<float>(x0 + i) + 0.5f, static_cast<float>(y) + 0.5f});
            lookup(position(p), rgba + i * 4);
        }
    }

  private:
    // Maps a gradient-space point to t, with 0 at the origin and 1 on the ellipse. With a zero
    // radius every point gets 1. Centred example: radii (10, 5) and p five units right of the
    // centre give px = 0.5, py = 0, t = 0.5.
    float position(PointF p) const {
        if (g_.radius_x == 0.0f || g_.radius_y == 0.0f) return 1.0f;
        const float px = (p.x - g_.center.x) / g_.radius_x, py = (p.y - g_.center.y) / g_.radius_y;
        const float fx = g_.origin_offset.x / g_.radius_x, fy = g_.origin_offset.y / g_.radius_y;
        if (fx == 0.0f && fy == 0.0f) return std::sqrt(px * px + py * py);
        // Along the ray from the origin through p, the fraction of the way to the ellipse.
        const float dx = px - fx, dy = py - fy;
        const float dd = dx * dx + dy * dy;
        // p on the origin itself has no direction; it takes the first end of the gradient.
        if (dd == 0.0f) return 0.0f;
        const float fd = fx * dx + fy * dy;
        const float ff = fx * fx + fy * fy;
        const float disc = fd * fd - dd * (ff - 1.0f);
        // A negative discriminant means the ray misses the ellipse; such points take t = 1.
        if (disc < 0.0f) return 1.0f;
        const float s = (-fd + std::sqrt(disc)) / dd;
        return s > 0.0f ? 1.0f / s : 1.0f;
    }
    // Before the first stop gives the first colour, past the last stop the last one; in between, a
    // linear search finds the first stop at or after t and mixes it with the one before. Example:
    // stops 0 red and 1 blue at t = 0.25 give 0.75 red plus 0.25 blue. No stops give transparent.
    // A NaN t fails every comparison and takes the last colour.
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
                // Two stops at one position (b == a) give f = 1, so the later colour wins.
                const float f = b > a ? (t - a) / (b - a) : 1.0f;
                for (int c = 0; c < 4; ++c)
                    out[c] = colors_[i - 1][c] + (colors_[i][c] - colors_[i - 1][c]) * f;
                return;
            }
        }
        std::memcpy(out, colors_.back().data(), 16);
    }

    // A copy whose stops are sorted by the constructor; colors_ is indexed in step with g_.stops.
    RadialGradient g_;
    // Maps device points into gradient space.
    Matrix3x2 inverse_;
    // The premultiplied colour of each stop, opacity included.
    std::vector<std::array<float, 4>> colors_;
};

// floor(v) for the texel coordinates of a bitmap: v is clamped to the bitmap (so it is
// never negative and below 2³¹), where dropping the fraction is the floor, without a
// call into libm.
inline float floor_nonneg(float v) {
    // The cast truncates toward zero, which equals floor only because v is not negative.
    return static_cast<float>(static_cast<std::int32_t>(v));
}

// std::floor(v), sign of zero included, without a call into libm while |v| < 2²³
// (where truncation is exact); beyond that the library's.
inline float floor_small(float v) {
    // NaN also fails the comparison, so it goes to std::floor as well.
    if (!(std::fabs(v) < 8388608.0f)) return std::floor(v);
    float t = static_cast<float>(static_cast<std::int32_t>(v));
    // Truncation rounds negative values up, so those with a fraction step down one: -1.5 truncates
    // to -1, then becomes -2.
    if (t > v) t -= 1.0f;
    // Restores the sign of zero that truncation loses, so -0.0 stays -0.0.
    return std::copysign(t, v);
}

// Samples a bitmap's source rectangle (clamped to it) through an inverse mapping from
// device pixels to texel coordinates, tinted by a premultiplied colour.
class BitmapShader final : public Shader {
  public:
    // Clamps the source rectangle to the bitmap. tx0_..tx1_ and ty0_..ty1_ are inclusive ranges of
    // texel indices, and every read is clamped into them. Example: source left 2.5 and right 10
    // give tx0_ = 2 and tx1_ = 9.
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
        // The - 1 makes the upper end inclusive: a right edge of 10 means texels up to index 9.
        tx1_ = static_cast<std::int32_t>(std::ceil(hi_x_)) - 1;
        ty0_ = static_cast<std::int32_t>(std::floor(lo_y_));
        ty1_ = static_cast<std::int32_t>(std::ceil(hi_y_)) - 1;
    }
    // Written as a negation so that NaN edges also count as empty.
    bool empty() const { return !(hi_x_ > lo_x_ && hi_y_ > lo_y_); }
    void shade(std::int32_t y, std::int32_t x0, std::int32_t n, float* rgba) override {
        const std::int32_t tx0 = tx0_, tx1 = tx1_, ty0 = ty0_, ty1 = ty1_;
        if (integer_) {
            // Texel = pixel + offset on each axis; clamping repeats the source's edge texels for
            // pixels outside it. Example: dx = 3 and x0 = 0 read texel 3 first.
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
                // The transform has no shear, so v, and with it both texel rows and fy, are the
                // same for the whole row.
                const float v = std::clamp(py * m_.m22 + m_.dy, vlo, vhi) - 0.5f;
                const float vf = floor_nonneg(v);
                const std::int32_t ya = std::clamp(static_cast<std::int32_t>(vf), ty0, ty1);
                // On the last source row, both rows are the same row.
                const std::int32_t yb = std::min(ya + 1, ty1);
                // Example: v = 3.25 reads rows 3 and 4 with fy = 0.25.
                const float fy = v - vf;
                const std::uint8_t* ra = b_.row_bytes(ya);
                const std::uint8_t* rb = b_.row_bytes(yb);
                for (std::int32_t i = 0; i < n; ++i) {
                    const float px = static_cast<float>(x0 + i) + 0.5f;
                    const float u = std::clamp(px * m_.m11 + py * m_.m21 + m_.dx, ulo, uhi) - 0.5f;
                    const float uf = floor_nonneg(u);
                    const std::int32_t xa = std::clamp(static_cast<std::int32_t>(uf), tx0, tx1);
                    // On the last source column, xb equals xa, so the mix reads one texel twice.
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
            // A rotated or sheared mapping: each pixel maps to its own pair of rows.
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
        // Nearest filtering, and bilinear filtering of A8 and Float bitmaps, read texels through
        // texel().
        for (std::int32_t i = 0; i < n; ++i) {
            const PointF p =
                m_.transform({static_cast<float>(x0 + i) + 0.5f, static_cast<float>(y) + 0.5f});
            float* o = rgba + i * 4;
            if (mode_ == Interpolation::Nearest) {
                // Nearest floors the mapped point with no half-texel shift, since texel k covers
                // [k, k + 1). std::floor is used because p may be negative before clamping.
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
            // Only this path tints here; the BGRA8 paths tint inside bilerp_bgra8.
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
            // Zero-extends the four bytes to four 32-bit lanes, B G R A.
            const __m128i v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bits), z), z);
            const __m128 f = _mm_cvtepi32_ps(v);
            // _MM_SHUFFLE(3, 0, 1, 2) takes lanes 2, 1, 0, 3 into lanes 0..3, swapping blue and
            // red.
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

    // A reference: the bitmap must outlive the shader.
    const SoftwareBitmap& b_;
    Matrix3x2 m_;
    Interpolation mode_;
    float tint_[4];
    // The source rectangle clamped to the bitmap, in texel units.
    float lo_x_, hi_x_, lo_y_, hi_y_;
    std::int32_t tx0_ = 0, tx1_ = 0, ty0_ = 0, ty1_ = 0;
    // Set by the constructor when the mapping is a pure whole-texel translation.
    bool integer_ = false;
};

// Samples an evaluated effect plane; outside the plane everything is transparent.
class PlaneShader final : public Shader {
  public:
    // Same test as BitmapShader's: identity scale with whole-number offsets means pixel (x, y)
    // reads plane texel (x + dx, y + dy).
    PlaneShader(const FloatPlane& p, const Matrix3x2& device_to_image, Interpolation mode)
        : p_(p), m_(device_to_image), mode_(mode) {
        integer_ = m_.m11 == 1.0f && m_.m12 == 0.0f && m_.m21 == 0.0f && m_.m22 == 1.0f &&
                   m_.dx == std::floor(m_.dx) && m_.dy == std::floor(m_.dy);
    }
    void shade(std::int32_t y, std::int32_t x0, std::int32_t n, float* rgba) override {
        if (integer_) {
            const std::int32_t iy = y + static_cast<std::int32_t>(m_.dy);
            const std::int32_t ix = x0 + static_cast<std::int32_t>(m_.dx);
            // The plane rectangle is half-open, so a span that lies wholly inside is one
            // contiguous run of its row, copied at once.
            if (iy >= p_.rect.top && iy < p_.rect.bottom && ix >= p_.rect.left &&
                ix + n <= p_.rect.right) {
                std::memcpy(rgba, p_.row(iy) + static_cast<std::size_t>(ix - p_.rect.left) * 4,
                            static_cast<std::size_t>(n) * 16);
                return;
            }
            // A span that crosses the plane's edge reads texel by texel through at(), which gives
            // transparent outside the plane.
            for (std::int32_t i = 0; i < n; ++i) std::memcpy(rgba + i * 4, p_.at(ix + i, iy), 16);
            return;
        }
        for (std::int32_t i = 0; i < n; ++i) {
            const PointF p =
                m_.transform({static_cast<float>(x0 + i) + 0.5f, static_cast<float>(y) + 0.5f});
            float* o = rgba + i * 4;
            // Nearest floors the mapped point directly, as in BitmapShader, but with no clamping.
            if (mode_ == Interpolation::Nearest) {
                std::memcpy(o,
                            p_.at(static_cast<std::int32_t>(std::floor(p.x)),
                                  static_cast<std::int32_t>(std::floor(p.y))),
                            16);
                continue;
            }
            // The half-texel shift makes uf and vf the top-left of the four texel centres around
            // the point. Nothing clamps here, so u may be negative and needs floor_small. Example:
            // u = -0.25 gives uf = -1, fx = 0.75, mixing texel -1 (outside, so transparent) with
            // texel 0.
            const float u = p.x - 0.5f, v = p.y - 0.5f;
            const float uf = floor_small(u), vf = floor_small(v);
            const std::int32_t xa = static_cast<std::int32_t>(uf),
                               ya = static_cast<std::int32_t>(vf);
            const float fx = u - uf, fy = v - vf;
            const float *a, *b, *c, *d;
            // The bounds need xa + 1 and ya + 1 inside too, since b and d sit one texel right of a
            // and c.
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

}  // namespace nivora::software
