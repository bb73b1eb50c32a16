#pragma once
// The CPU implementation of Canvas: real anti-aliased rendering into premultiplied
// BGRA8, A8 or float bitmaps. Used by tests, the preview tool, the simulated desktop
// and, on Windows, wherever Direct2D effects or composition are unavailable.
#include <memory>

#include "render/canvas.h"

namespace nivora {

// A canvas whose own back buffer (its initial target, premultiplied BGRA8, cleared to
// transparent) has `size`.
std::unique_ptr<Canvas> create_software_canvas(SizeU size);

namespace software {
struct DrawPathTally;
}

// How often a canvas made by create_software_canvas took each of its named drawing
// paths (render/software/draw_paths.h); null for any other canvas.
const software::DrawPathTally* software_draw_paths(const Canvas& canvas);

}  // namespace nivora
