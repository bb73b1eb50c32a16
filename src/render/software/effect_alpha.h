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

// out[i] = the alpha of `image` at (x0 + i, y), i < n, as evaluate computes it.
void evaluate_alpha_row(const Image* image, std::int32_t y, std::int32_t x0, std::int32_t n,
                        float* out, AlphaScratch& scratch);

// For a mask that turns a float bitmap's values into alpha by a colour matrix and a
// table (arrival times into visibility): calls visit(x, y, alpha) for each pixel of
// `region` (in no particular order) whose alpha is not +0, with that alpha as
// evaluate_alpha_row gives it, when the table shows so few intervals that visiting their
// pixels beats reading the region. Returns false, having visited nothing, otherwise.
bool indexed_shown_pixels(const Image* mask, RectI region,
                          const std::function<void(std::int32_t x, std::int32_t y, float alpha)>& visit);

}  // namespace nivora::software
