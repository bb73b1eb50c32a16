#pragma once
// Which parts of a picture kept from frame to frame are out of date: a grid of square
// cells, marked where something the picture shows may have changed, and handed back as
// rectangles to redraw.
#include <cstdint>
#include <vector>

#include "render/geometry.h"

namespace nivora {

struct StaleCells {
    std::uint32_t cell = 16;              // pixels a side
    std::uint32_t width = 0, height = 0;  // of the picture, in pixels
    std::uint32_t cols = 0, rows = 0;
    std::vector<std::uint8_t> marks;  // per cell, 1 where out of date
    bool all = true;                  // everything out of date, whatever `marks` says
};

// A grid for a picture of `size` pixels with everything out of date.
StaleCells stale_cells(SizeU size, std::uint32_t cell);
// Marks the cells holding any pixel of `r` (the pixels whose area meets it).
void mark(StaleCells& cells, RectF r);
// Everything up to date.
void clear(StaleCells& cells);
// Everything inside `r` up to date: the cells whose pixels all lie inside it.
void clear(StaleCells& cells, RectF r);
// Hands on what `from` holds inside `r` to `to`: the part of every marked cell of
// `from` that lies inside `r` is marked in `to`, and the cells of `from` wholly inside
// `r` are cleared.
void hand_over(StaleCells& from, StaleCells& to, RectF r);
// The marked cells as rectangles within the picture: the runs along each row of cells,
// a run with the same columns as one in the row above extending that rectangle
// downwards. Every marked cell lies in exactly one rectangle.
std::vector<RectF> stale_rects(const StaleCells& cells);

}  // namespace nivora
