#pragma once
// What a float bitmap remembers of the last colour matrix and lookup table read through
// it, so that the next reading skips the pixels whose table entry is already known.
#include <cstdint>
#include <utility>
#include <vector>

#include "render/canvas.h"
#include "render/software/simd.h"

namespace nivora::software {

class SoftwareBitmap;

// Runs of table intervals, the index's slots (first, last), both included.
using SlotRanges = std::vector<std::pair<std::uint16_t, std::uint16_t>>;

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

// The slots of pixels [x0, x0 + n) of row y of `index`, the index of the float bitmap
// `b`, brought up to date: each the interval of the table that the matrix's output alpha
// falls in, found as a table transfer finds it.
void refresh_slots(IntervalIndex& index, const SoftwareBitmap& b, std::int32_t y, std::int32_t x0,
                   std::int32_t n);

// Every stale slot of rows [top, bottom) brought up to date.
void refresh_rows(IntervalIndex& index, const SoftwareBitmap& b, std::int32_t top,
                  std::int32_t bottom);

// Asks for the slots and values of pixels [x0, x1) of row y (of a bitmap w pixels wide)
// to be fetched into the cache: a walk over a row calls it for the next one.
void prefetch_row(const IntervalIndex& index, std::int32_t y, std::int32_t x0, std::int32_t x1,
                  std::int32_t w);

#ifdef NIVORA_SSE2
// Which of eight slots lie in one of `ranges` (s − first ≤ last − first, unsigned), as
// 16-bit lanes of all ones. Inline: the walks over the index ask it for every eight
// pixels.
inline __m128i in_ranges(__m128i slots, const SlotRanges& ranges) {
    __m128i hit = _mm_setzero_si128();
    for (const auto& [first, last] : ranges) {
        const __m128i off = _mm_sub_epi16(slots, _mm_set1_epi16(static_cast<short>(first)));
        const __m128i over = _mm_subs_epu16(off, _mm_set1_epi16(static_cast<short>(last - first)));
        hit = _mm_or_si128(hit, _mm_cmpeq_epi16(over, _mm_setzero_si128()));
    }
    return hit;
}
#endif

}  // namespace nivora::software
