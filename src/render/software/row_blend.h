#pragma once
// Blending rows of premultiplied RGBA floats into an 8-bit BGRA target: the parts the
// canvas's own row blend hands to wider registers where the processor has them.
#include <cstdint>

namespace nivora::software {

// A source value in [0, kUnseen] changes no byte under over, add or copy: over and add
// move the target by less than half a step (255·s + d·s_alpha < 0.5 for d ≤ 255), which
// rounds back to the same byte, and copy writes the byte such a value rounds to, zero.
// Pixels all of whose channels are that faint (the far tail of a glow) are skipped.
inline constexpr float kUnseen = 0.49f / 255.0f;

enum class RowBlend : std::uint8_t { Over, Add, Copy };

// Blends n pixels (sa, or sa + (sb − sa)·st value by value when sb is given) into the
// BGRA8 bytes at d, eight pixels a step on processors with AVX2, with the arithmetic of
// the canvas's four-pixel loop in the same order, so the bytes are the same. Returns how
// many pixels it blended from the start: a multiple of eight, 0 without AVX2.
std::int32_t blend_row_bytes_wide(RowBlend mode, const float* sa, const float* sb, float st,
                                  std::uint8_t* d, std::int32_t n);

// Blends n BGRA8 pixels `s` into the BGRA8 pixels `d` as the canvas's whole-number
// byte blend does (over, add or copy), eight pixels a step on processors with AVX2, with
// the same arithmetic, so the bytes are the same. Returns how many pixels it blended
// from the start: a multiple of eight, 0 without AVX2.
std::int32_t blend_bytes_wide(RowBlend mode, const std::uint8_t* s, std::uint8_t* d,
                              std::int32_t n);

}  // namespace nivora::software
