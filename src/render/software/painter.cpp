/*
 * Paints one rasteriser span into the target. It scales the coverage by the clip's edge weights,
 * asks the shader for the span's colours, and blends them in by the target's pixel format. The
 * colour and coverage rows belong to the canvas and are shared between painters.
 */
#include "render/software/painter.h"

#include "render/software/simd.h"

namespace nivora::software {

void Painter::span(std::int32_t y, std::int32_t x0, std::int32_t n, const float* coverage) {
    if (n <= 0) return;
    const std::size_t un = static_cast<std::size_t>(n);
    // The shared buffers only grow, so later spans and shapes reuse them.
    if (colors_.size() < un * 4) colors_.resize(un * 4);
    if (cov_.size() < un) cov_.resize(un);
    float row_w = 1.0f;
    // A clip one row high takes both weights on that row: wt × wb.
    if (y == clip_.bounds.top) row_w *= clip_.wt;
    if (y == clip_.bounds.bottom - 1) row_w *= clip_.wb;
    for (std::int32_t i = 0; i < n; ++i) cov_[i] = (coverage ? coverage[i] : 1.0f) * row_w;
    // Edge-column weights apply only when the span reaches the clip's left or right edge.
    if (x0 == clip_.bounds.left) cov_[0] *= clip_.wl;
    if (x0 + n == clip_.bounds.right) cov_[un - 1] *= clip_.wr;
    shader_.shade(y, x0, n, colors_.data());
    const float* s = colors_.data();
    switch (t_.format()) {
        case PixelFormat::Bgra8: {
            constexpr float k = 1.0f / 255.0f;
            std::uint8_t* d = t_.write_bytes(y, x0, n);
#ifdef NIVORA_SSE2
            // Every blend but Min goes through SSE2. Min falls through to the scalar loop below.
            if (blend_ != Blend::Min) {
                span_bgra8_sse2(d, s, cov_.data(), n, blend_);
                break;
            }
#endif
            for (std::int32_t i = 0; i < n; ++i, d += 4, s += 4) {
                const float c = cov_[i];
                if (c <= 0.0f) continue;
                // Shaded colours are RGBA and the bytes are BGRA, hence the swapped indices. An
                // opaque source at full coverage under Over simply replaces the pixel.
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
            // A8 holds one byte a pixel, so `d` is indexed by i while `s` steps four. Only alpha
            // is blended.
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

}  // namespace nivora::software
