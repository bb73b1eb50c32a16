#pragma once
// A colour matrix with nothing off its diagonal, copied from 8-bit pixels to 8-bit
// pixels by table. Each output channel is then a function of that channel's byte and
// the alpha byte alone, so two small tables, filled with exactly the arithmetic of the
// float evaluation, give exactly its bytes: a trail fading a little every frame costs
// three lookups a pixel instead of a division and a matrix.
#include <array>
#include <cstdint>
#include <vector>

#include "render/canvas.h"

namespace nivora::software {

struct ByteMatrix {
    ColorMatrixEffect params;  // the matrix the tables were made for
    bool ready = false;
    std::array<std::vector<std::uint8_t>, 3> color;  // r, g, b: [alpha byte · 256 + byte]
    std::array<std::uint8_t, 256> alpha{};
};

// Whether tables can stand for `p`: it works on straight colour, has nothing off the
// diagonal (the offsets excepted) and no entry that is not finite.
bool byte_tables_fit(const ColorMatrixEffect& p);

// Makes `tables` fit `p` (kept when they already do). False, with the tables untouched,
// when byte_tables_fit says they cannot.
bool prepare_byte_matrix(const ColorMatrixEffect& p, ByteMatrix& tables);

// n BGRA8 pixels through the matrix, written over `dst` as a copy would write them;
// `src` null stands for transparent pixels.
void byte_matrix_row(const ByteMatrix& tables, const std::uint8_t* src, std::uint8_t* dst,
                     std::int32_t n);

class SoftwareBitmap;

// Copies `image` into `area` of `target` (BGRA8), the image's pixel (x, y) landing on
// (x + dx, y + dy), when the image is such a matrix applied to a BGRA8 bitmap; false,
// with nothing drawn, when it is not.
bool copy_by_byte_matrix(const Image& image, SoftwareBitmap& target, RectI area, std::int32_t dx,
                         std::int32_t dy);

}  // namespace nivora::software
