#pragma once
// Which parts of an overlay changed between two frames, so that only those travel to
// the X server.
#include <cstdint>
#include <span>
#include <vector>

#include "base/geometry.h"

namespace nivora {

// Pixels of a row are taken in blocks of this many columns.
inline constexpr std::uint32_t kDamageBlock = 16;

// Per row of a frame, a bit per block of kDamageBlock columns (the last block of a row
// may be short): where two frames may differ.
struct BlockMask {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t words = 0;  // 64-bit words a row
    std::vector<std::uint64_t> bits;
};

// A mask without marks for a frame of width × height.
BlockMask block_mask(std::uint32_t width, std::uint32_t height);
// Marks the blocks holding columns [x0, x1) of row y (clipped to the frame; a row
// outside it marks nothing).
void mark_columns(BlockMask& mask, std::uint32_t y, std::int32_t x0, std::int32_t x1);
// Takes every mark away.
void clear_marks(BlockMask& mask);
// `into` takes the marks of `from` as well; from a mask of another size, `into` is
// marked whole (nothing can be known about where the frames agree).
void add_marks(BlockMask& into, const BlockMask& from);

// Rectangles that together cover every 4-byte pixel differing between `before` and
// `after` (same size, rows `pitch` bytes apart). The rows are taken in bands of
// `band_rows` (0 counts as 1); in a band with changes, each run of changed columns
// gives a rectangle over the band's changed rows, runs less than `join_gap` columns
// apart counting as one. A rectangle with the same columns as one of the band above
// that touches it extends that one. Empty when the frames are equal; frames too short
// for the size give one rectangle over everything.
//
// With `where`, only the blocks it marks are compared: the rest of both frames is known
// to be equal (transparent in both, say), so a frame of scattered flakes costs what the
// flakes cover instead of the whole screen. A mask of another size than the frame's is
// not trusted: everything is compared.
std::vector<RectI> changed_rects(std::span<const std::uint8_t> before,
                                 std::span<const std::uint8_t> after, std::uint32_t width,
                                 std::uint32_t height, std::uint32_t pitch, std::uint32_t band_rows,
                                 std::uint32_t join_gap, const BlockMask* where = nullptr);

}  // namespace nivora
