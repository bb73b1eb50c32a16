#pragma once
// The named ways the software canvas draws an image, a bitmap, sprites and filled
// shapes, and a per-canvas tally of how often each was taken. Every fast path gives the
// bytes its plain path would (each has a test saying so, listed in README.md); the
// tally lets a test see that a painter still draws through the path it was built for.
#include <array>
#include <cstdint>
#include <string_view>

namespace nivora::software {

enum class DrawPath : std::uint8_t {
    // fill_rectangle of one colour on whole pixels: rows blended without a rasteriser.
    FillWholePixels,
    // Any shape (and any draw below that falls back to one): rasterised, span painter.
    FillRasterized,
    // A geometry, text or rounded rectangle filled with one colour again under the
    // transform and clip of its last fills: the coverage kept from then, whole pixels
    // through a byte table, no rasteriser.
    FillKeptCoverage,
    // draw_image of an 8-bit bitmap texel for pixel: byte rows over its content runs.
    ImageBitmapBytes,
    // draw_image copying a byte colour matrix of an 8-bit bitmap: one table a channel.
    ImageByteMatrix,
    // draw_image of an 8-bit bitmap shown through a mask: byte runs where the mask is 1.
    ImageMaskedBytes,
    // draw_image at a whole-pixel offset: rows evaluated in runs of content.
    ImageRuns,
    // draw_image at a whole-pixel offset: rows evaluated whole and blended as made.
    ImageRows,
    // draw_image at a whole-pixel offset under a partial clip, or onto an A8 target: an
    // evaluated plane painted span by span.
    ImagePlaneSpans,
    // draw_image anywhere else: an evaluated plane sampled through the rasteriser.
    ImageGeneral,
    // draw_bitmap texel for pixel at whole pixels: rows to the row blender.
    BitmapTexelAligned,
    // draw_bitmap texel for pixel, over or add, onto target pixels that hold nothing:
    // the tinted texels written as bytes, no blending.
    BitmapOntoTransparent,
    // draw_bitmap onto whole device pixels of an 8-bit target: shaded rows blended.
    BitmapWholePixelRows,
    // draw_bitmap onto whole device pixels otherwise: shaded rows through the painter.
    BitmapWholePixelSpans,
    // draw_bitmap anywhere else: rasterised.
    BitmapGeneral,
    // A sprite drawn only over the part of its source that holds anything.
    SpriteContent,
    // A sprite drawn over its whole quad.
    SpriteWhole,
    kCount
};

std::string_view draw_path_name(DrawPath p);

// How many draws took each path since the canvas was made (or the tally was reset).
struct DrawPathTally {
    std::array<std::uint64_t, static_cast<std::size_t>(DrawPath::kCount)> counts{};

    void add(DrawPath p) { ++counts[static_cast<std::size_t>(p)]; }
    std::uint64_t operator[](DrawPath p) const { return counts[static_cast<std::size_t>(p)]; }
    void reset() { counts.fill(0); }
};

}  // namespace nivora::software
