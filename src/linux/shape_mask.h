#pragma once
// Without a compositing manager a window cannot be partly transparent; it can only be
// cut to a shape. The shape of an overlay is the set of its pixels opaque enough to show.
#include <cstdint>
#include <span>
#include <vector>

#include "base/geometry.h"

namespace nivora {

// How the X server lays out a 1-bit image: each row padded to `scanline_pad` bits
// (8, 16 or 32), and within a byte the leftmost pixel in the lowest bit or the highest.
struct BitmapLayout {
    std::uint32_t scanline_pad = 32;
    bool lsb_first = true;
};

// Bytes of one mask row `width` pixels wide.
std::uint32_t mask_row_bytes(std::uint32_t width, const BitmapLayout& layout);

// The 1-bit mask of `rect` within a premultiplied BGRA image `width` x `height` (rows
// `pitch` bytes apart): a pixel's bit is set when its alpha reaches `threshold`, so a window shaped
// by it shows the drawing where it is at least that opaque. Padding bits are clear.
// An empty rectangle, or one that leaves the image, gives no bytes.
std::vector<std::uint8_t> alpha_mask(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                     std::uint32_t height, std::uint32_t pitch, const RectI& rect,
                                     std::uint8_t threshold, const BitmapLayout& layout);

}  // namespace nivora

namespace nivora {

// The 1-bit mask of a `width` x `height` rectangle with corners rounded to `radius`
// pixels (at most half the shorter side): a pixel's bit is set when its centre lies
// inside. Padding bits are clear; an empty size gives no bytes.
std::vector<std::uint8_t> rounded_rect_mask(std::uint32_t width, std::uint32_t height, float radius,
                                            const BitmapLayout& layout);

}  // namespace nivora
