#pragma once
// The blend kernels of the software canvas, scalar, SSE2 and AVX2 side by side: one
// premultiplied pixel into another, rows of float pixels into a bitmap, rows of BGRA8
// bytes into BGRA8 bytes, and a span painter's row with coverage. Every wider form does
// the arithmetic of the scalar one in the same order, so the bytes are the same.
#include <algorithm>
#include <cstdint>

#include "render/canvas.h"
#include "render/software/bitmap.h"
#include "render/software/simd.h"

namespace nivora::software {

// How a source is combined with the target: over it, added to it, a per-channel
// minimum as Direct2D defines it, or in its place.
enum class Blend : std::uint8_t { Over, Add, Min, Copy };

Blend to_blend(PrimitiveBlend b);
Blend to_blend(CompositeMode m);

// A source value in [0, kUnseen] changes no byte under over, add or copy: over and add
// move the target by less than half a step (255·s + d·s_alpha < 0.5 for d ≤ 255), which
// rounds back to the same byte, and copy writes the byte such a value rounds to, zero.
// Pixels all of whose channels are that faint (the far tail of a glow) are skipped.
inline constexpr float kUnseen = 0.49f / 255.0f;

// One premultiplied RGBA source pixel s at coverage c into the float pixel d.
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
// on: sa itself, or sa + (sb − sa)·st value by value when sb is given. The same
// arithmetic as the span painter at coverage 1, in loops that vectorise.
void blend_row(SoftwareBitmap& t, Blend mode, const float* sa, const float* sb, float st,
               std::int32_t y, std::int32_t x0, std::int32_t n);

// Blends n BGRA8 pixels `s` over (onto, for add; in place of, for copy) the n BGRA8
// pixels `d`, in whole numbers: over gives s + round(d·(255 − sa)/255), add s + d, both
// saturated at 255, and copy s, which are exactly the bytes blend_row makes of the same
// pixels read as floats (checked for every source, alpha and target byte), without
// turning either into floats. Not for Min.
void blend_bgra8_bytes(std::uint8_t* d, const std::uint8_t* s, std::int32_t n, Blend mode);

// One colour blended at full coverage into BGRA8 pixels makes every output byte a
// function of the same byte before, channel by channel. blend_row itself fills the table
// (a row of the 256 grey levels), so the bytes are exactly those it would write; a run
// of equal pixels (a cleared target) then costs one comparison a pixel. Not for Min.
class SolidByteTable {
  public:
    SolidByteTable(const float c[4], Blend mode);
    // Blends the colour into the n BGRA8 pixels d.
    void apply(std::uint8_t* d, std::int32_t n);

  private:
    std::uint8_t table_[256 * 4];
    // The last pixel looked up and what it became.
    std::uint32_t last_in_ = 0, last_out_ = 0;
    bool have_ = false;
};

#ifdef NIVORA_SSE2
// The BGRA8 row of a span painter for every blend but Min, one pixel's four channels
// per register: the same operations in the same order as blend_pixel and to_byte, so
// the bytes are the same (a NaN channel gives 0 here).
void span_bgra8_sse2(std::uint8_t* d, const float* s, const float* cov, std::int32_t n,
                     Blend blend);
#endif

}  // namespace nivora::software
