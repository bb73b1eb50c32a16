/*
 * Gives each draw path a fixed, hyphenated lowercase name, so a path in the tally can be reported
 * as readable text rather than as its number; the switch has one case per enumerator.
 */
#include "render/software/draw_paths.h"

namespace nivora::software {

// Each name is a string literal, so the returned view points at storage that lasts the whole
// program and may be kept after the call.
std::string_view draw_path_name(DrawPath p) {
    switch (p) {
        case DrawPath::FillWholePixels:
            return "fill-whole-pixels";
        case DrawPath::FillRasterized:
            return "fill-rasterized";
        case DrawPath::FillKeptCoverage:
            return "fill-kept-coverage";
        case DrawPath::ImageBitmapBytes:
            return "image-bitmap-bytes";
        case DrawPath::ImageByteMatrix:
            return "image-byte-matrix";
        case DrawPath::ImageMaskedBytes:
            return "image-masked-bytes";
        case DrawPath::ImageRuns:
            return "image-runs";
        case DrawPath::ImageRows:
            return "image-rows";
        case DrawPath::ImagePlaneSpans:
            return "image-plane-spans";
        case DrawPath::ImageGeneral:
            return "image-general";
        case DrawPath::BitmapTexelAligned:
            return "bitmap-texel-aligned";
        case DrawPath::BitmapOntoTransparent:
            return "bitmap-onto-transparent";
        case DrawPath::BitmapWholePixelRows:
            return "bitmap-whole-pixel-rows";
        case DrawPath::BitmapWholePixelSpans:
            return "bitmap-whole-pixel-spans";
        case DrawPath::BitmapGeneral:
            return "bitmap-general";
        case DrawPath::SpriteContent:
            return "sprite-content";
        case DrawPath::SpriteWhole:
            return "sprite-whole";
        // kCount only sizes the tally and is not a path, so it takes the same "?" as any value
        // outside the enumeration.
        case DrawPath::kCount:
            break;
    }
    return "?";
}

}  // namespace nivora::software
