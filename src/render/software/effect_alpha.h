#pragma once
// The alpha channel alone of an effect graph. An alpha mask reads nothing of its mask but
// the alpha, and the graphs used as masks (a value turned into visibility by a colour
// matrix and a table, an enlarged opacity map) need only a fraction of the work for it
// that their full colours take. The values are exactly those of `evaluate`'s alpha.
#include <cstdint>
#include <functional>
#include <vector>

#include "render/canvas.h"

namespace nivora::software {

// Reusable working memory of evaluate_alpha_row.
struct AlphaScratch {
    std::vector<float> rgba, a, b;
};

// The output alpha of a colour matrix for n premultiplied input pixels, as evaluate
// computes it.
void color_matrix_alpha(const ColorMatrixEffect& p, const float* in, std::int32_t n, float* out);

// out[i] = the alpha of `image` at (x0 + i, y), i < n, as evaluate computes it.
void evaluate_alpha_row(const Image* image, std::int32_t y, std::int32_t x0, std::int32_t n,
                        float* out, AlphaScratch& scratch);

// Receives the alphas of n pixels of row y from x0 on (valid only during the call).
using ShownRuns =
    std::function<void(std::int32_t y, std::int32_t x0, std::int32_t n, const float* alpha)>;

// For a mask that turns a float bitmap's values into alpha by a colour matrix and a
// table (arrival times into visibility): hands over, row by row, runs of the pixels of
// `region` whose alpha is not +0, with their alphas as evaluate_alpha_row gives them,
// when the table shows so few of the bitmap's pixels that visiting just those beats
// reading the region. Every other pixel's alpha is +0. Returns false, having handed
// over nothing, otherwise.
bool indexed_shown_pixels(const Image* mask, RectI region, const ShownRuns& visit);

// Receives n BGRA8 pixels of row y from x0 on (valid only during the call).
using ByteRows =
    std::function<void(std::int32_t y, std::int32_t x0, std::int32_t n, const std::uint8_t* bgra)>;

class SoftwareBitmap;

// For the same kind of mask over the BGRA8 bitmap `source` (the region on both): hands
// over, row by row, the source's pixels where the mask's alpha is exactly 1, with every
// other pixel transparent black, to `whole` (once for each of the source's runs of
// content that shows any, from its first such pixel to its last); and the runs whose
// alpha lies strictly between, with their alphas as evaluate_alpha_row gives them, to
// `partial`. Every other pixel's alpha is +0. Only pixels whose interval the table does
// not hold at one value are worked out. Returns false, having handed over nothing, for
// any other mask.
bool indexed_masked_bytes(const Image* mask, const SoftwareBitmap& source, RectI region,
                          const ByteRows& whole, const ShownRuns& partial);

}  // namespace nivora::software
