#pragma once
// What a float bitmap remembers of the last colour matrix and lookup table read through
// it, so that the next reading skips the pixels whose table entry is already known.
#include <cstdint>
#include <vector>

#include "render/canvas.h"

namespace nivora::software {

// Per pixel of a float bitmap, the interval of a lookup table that a colour matrix's
// output alpha falls in (the entry a table transfer interpolates from), so that a table
// whose entries are constant over an interval gives its value there without reading the
// pixel: growing frost reveals its arrival times through tables that are 1 or 0 nearly
// everywhere. Kept for one matrix and table size; pixels rewritten since are marked in
// segments of 32 pixels of a row and brought up to date when next asked for. The matrix's
// output is kept too (a quarter of the pixel), for the intervals worked out. It also
// counts the pixels of each interval, so that a table that shows only a narrow band of
// values (the growing front) can tell whether visiting just those pixels pays.
struct IntervalIndex {
    static constexpr std::uint16_t kUnknown = 0xFFFF;  // NaN: always worked out
    static constexpr std::int32_t kSegment = 32;
    ColorMatrixEffect matrix;
    std::uint32_t entries = 0;
    std::uint32_t words = 0;            // stale words per row
    std::vector<std::uint16_t> slots;   // per pixel
    std::vector<float> values;          // per pixel, the matrix's output alpha
    std::vector<std::uint64_t> stale;   // per row, a bit per segment
    std::vector<std::uint32_t> counts;  // per slot, the last one for kUnknown
    // Per segment (row by row, `segments` a row), which slots its pixels hold: a bit per
    // 63rd of the table's intervals, and the last bit for kUnknown; kept with the slots.
    // A narrow table skips the segments that hold none of what it shows.
    std::uint32_t segments = 0;
    std::vector<std::uint64_t> held;
    std::uint64_t band_bit(std::uint16_t slot) const {
        if (slot == kUnknown) return std::uint64_t{1} << 63;
        return std::uint64_t{1} << (static_cast<std::uint64_t>(slot) * 63u / entries);
    }
};

}  // namespace nivora::software
