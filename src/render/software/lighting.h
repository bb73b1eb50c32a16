#pragma once
// Distant-light diffuse and specular lighting of the software backend (SVG
// feDiffuseLighting / feSpecularLighting with a distant light): the alpha of the input is
// the height field, its Sobel gradient the surface normal.
#include "render/canvas.h"
#include "render/software/bitmap.h"

namespace nivora::software {

// The lighting over `region` from `in`, the input evaluated over `region` grown by one
// pixel. With `mask` (region.width() × region.height() alphas, row after row) every pixel
// is multiplied by its mask value, and pixels whose mask is 0 are not lit at all: the
// lighting masked by an image, at the cost of the pixels the mask keeps.
void distant_diffuse(const DistantDiffuseEffect& p, const FloatPlane& in, RectI region,
                     const float* mask, FloatPlane& out);
void distant_specular(const DistantSpecularEffect& p, const FloatPlane& in, RectI region,
                      const float* mask, FloatPlane& out);

}  // namespace nivora::software
