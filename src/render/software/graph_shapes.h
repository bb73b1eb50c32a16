#pragma once
// The shapes of effect graph the evaluator knows a faster way through, recognised in one
// place. Each function looks at a graph's top node and, when the graph has its shape,
// returns the nodes and values the fast path works with; for any other graph it returns
// an empty record (false). The paths themselves live with the evaluation
// (effects.cpp, effect_alpha.cpp, byte_matrix.cpp) and ask here first.
#include <cstdint>
#include <vector>

#include "render/canvas.h"
#include "render/software/effects.h"

namespace nivora::software {

class SoftwareBitmap;

// Whether the graph below `image` reads no further than two pixels around the pixel it
// makes: a point-wise graph, an enlarged map, a little lighting. Such a graph is
// evaluated a strip of rows at a time, and as a mask only where its source has content.
bool reads_near_its_pixel(const Image* image);

// An alpha mask of a bitmap under a mask that reads only about the pixel it makes: the
// reveal of a frost pattern by its arrival times. The mask is evaluated only where the
// bitmap has content, and an 8-bit bitmap's own bytes go through where the mask is 1
// (evaluate_runs, evaluate_masked_byte_runs, evaluate_rows).
struct MaskedBitmapShape {
    const SoftwareEffect* effect = nullptr;  // the alpha mask
    const SoftwareBitmap* source = nullptr;  // its input 0, of any format
    const Image* mask = nullptr;             // its input 1

    explicit operator bool() const { return source != nullptr; }
    // Whether the source's bytes can stand for it over `region`: BGRA8, and the region
    // lies on it.
    bool bytes_cover(RectI region) const;
};
MaskedBitmapShape masked_bitmap_shape(const Image* image);

// A table transfer of a colour matrix of a float bitmap: arrival times turned into
// visibility. The bitmap's interval index gives the table's value without reading the
// pixel wherever the table is constant (evaluate_alpha_row, indexed_shown_pixels,
// indexed_masked_bytes). Only a table the index can number (an alpha table of at least
// two entries, fewer than the index's unknown mark) makes the shape.
struct IndexedMaskShape {
    const SoftwareEffect* table = nullptr;
    const TableTransferEffect* params = nullptr;       // the table's parameters
    const ColorMatrixEffect* matrix = nullptr;         // the matrix under the table
    const SoftwareBitmap* bitmap = nullptr;            // the float bitmap under the matrix
    const std::vector<TableAlpha>* classes = nullptr;  // what the table gives per interval

    explicit operator bool() const { return classes != nullptr; }
    RectI bounds() const;  // the bitmap's pixels
};
IndexedMaskShape indexed_mask_shape(const Image* image);

// A colour matrix that only scales (no offset, nothing off the diagonal, no clamping,
// finite factors ≥ 0) over a Gaussian blur: a glow tinted and faded. The pair is worked
// out as one blur that scales its coarse grid before enlarging it, in rows and planes
// alike (evaluate, evaluate_rows).
struct FoldedBlurShape {
    const SoftwareEffect* blur = nullptr;
    const GaussianBlurEffect* params = nullptr;  // the blur's parameters
    // The factors of premultiplied red, green, blue and alpha: a matrix on straight
    // colour with factors (r, g, b, a) scales premultiplied colour by (r·a, g·a, b·a, a).
    float scale[4] = {0.0f, 0.0f, 0.0f, 0.0f};

    explicit operator bool() const { return blur != nullptr; }
};
FoldedBlurShape folded_blur_shape(const Image* image);

// An alpha mask of distant diffuse or specular lighting under a mask that reads only
// about the pixel it makes: the mask is worked out first, and the light only where it
// keeps something (evaluate's alpha mask).
struct MaskedLightingShape {
    const SoftwareEffect* lighting = nullptr;         // input 0 of the alpha mask
    const DistantDiffuseEffect* diffuse = nullptr;    // its parameters, if diffuse
    const DistantSpecularEffect* specular = nullptr;  // its parameters, if specular
    const Image* surface = nullptr;                   // the lighting's input
    const Image* mask = nullptr;                      // input 1 of the alpha mask

    explicit operator bool() const { return lighting != nullptr; }
};
MaskedLightingShape masked_lighting_shape(const Image* image);

// A colour matrix on straight colour with nothing off its diagonal, finite throughout,
// of a BGRA8 bitmap: a trail fading a little every frame. Copied, it goes byte to byte
// through tables (copy_by_byte_matrix).
struct ByteMatrixShape {
    const SoftwareEffect* effect = nullptr;     // the colour matrix
    const ColorMatrixEffect* matrix = nullptr;  // its parameters
    const SoftwareBitmap* source = nullptr;     // the BGRA8 bitmap

    explicit operator bool() const { return source != nullptr; }
};
ByteMatrixShape byte_matrix_shape(const Image* image);

}  // namespace nivora::software
