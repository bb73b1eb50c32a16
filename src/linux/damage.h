#pragma once
// Which parts of an overlay changed between two frames, so that only those travel to
// the X server.
#include <cstdint>
#include <span>
#include <vector>

#include "base/geometry.h"

namespace nivora {

// Rectangles that together cover every 4-byte pixel differing between `before` and
// `after` (same size, rows `pitch` bytes apart). The rows are taken in bands of
// `band_rows` (0 counts as 1); in a band with changes, each run of changed columns
// gives a rectangle over the band's changed rows, runs less than `join_gap` columns
// apart counting as one. A rectangle with the same columns as one of the band above
// that touches it extends that one. Empty when the frames are equal; frames too short
// for the size give one rectangle over everything.
std::vector<RectI> changed_rects(std::span<const std::uint8_t> before,
                                 std::span<const std::uint8_t> after, std::uint32_t width,
                                 std::uint32_t height, std::uint32_t pitch, std::uint32_t band_rows,
                                 std::uint32_t join_gap);

}  // namespace nivora
