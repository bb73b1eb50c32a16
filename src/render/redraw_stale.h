#pragma once
// Bringing a picture kept between frames up to date where its cells say it is out of
// date, and nowhere else.
#include <vector>

#include "render/canvas.h"
#include "render/stale_cells.h"

namespace nivora {

// Draws into the current target where `stale` marks it out of date within `bound`: the
// whole of `bound` when everything is or when the canvas does not redraw in parts, else
// each marked part under a clip of its own. The cells inside `bound` are up to date
// after. Returns the rectangles drawn.
template <class Draw>
std::vector<RectF> redraw_stale(Canvas& canvas, StaleCells& stale, RectF bound, const Draw& draw) {
    const bool whole = stale.all || !canvas.prefers_partial_redraw();
    std::vector<RectF> parts = whole ? std::vector<RectF>{bound} : stale_rects(stale);
    clear(stale, bound);
    if (whole) {
        draw();
        return parts;
    }
    std::size_t kept = 0;
    for (const RectF& part : parts) {
        const RectF inside = intersect(part, bound);
        if (inside.empty()) continue;
        canvas.push_axis_aligned_clip(inside, AntialiasMode::Aliased);
        draw();
        canvas.pop_axis_aligned_clip();
        parts[kept++] = inside;
    }
    parts.resize(kept);
    return parts;
}

}  // namespace nivora
