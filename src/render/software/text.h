#pragma once
// Text for the software canvas: glyph outlines of the embedded DejaVu Sans through
// stb_truetype, laid out on single lines (no wrapping) inside a rectangle.
#include <string_view>
#include <vector>

#include "render/canvas.h"
#include "render/software/raster.h"

namespace nivora::software {

struct TextOutline {
    std::vector<Polygon> polygons;  // in drawing units, before the canvas transform
    bool embolden = false;          // weights of 600 and more are drawn heavier
    float embolden_width = 0.0f;
};

// Outlines of `utf8` in `format`, placed in `layout`; curves flattened within
// `tolerance` drawing units. Returns false when the font cannot be read.
bool layout_text(std::string_view utf8, const TextFormat& format, const RectF& layout,
                 float tolerance, TextOutline& out);

// Advance width of a single line of text in drawing units.
float measure_text_line(std::string_view utf8, float size);

}  // namespace nivora::software
