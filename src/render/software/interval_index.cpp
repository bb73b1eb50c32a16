/*
 * Keeps a float bitmap's per-pixel table intervals current. refresh_slots walks the 32-pixel
 * segments that a span touches and recomputes only the stale ones. For each, it works out the
 * colour matrix's alpha into `values`, turns it into a slot, and keeps the per-slot `counts` and
 * per-segment `held` bits in step with the slots. refresh_rows does this for whole rows, and
 * prefetch_row warms the cache ahead of a walk.
 */
#include "render/software/interval_index.h"

#include <algorithm>
#include <cmath>

#include "render/software/bitmap.h"
#include "render/software/effect_alpha.h"

namespace nivora::software {

void refresh_slots(IntervalIndex& index, const SoftwareBitmap& b, std::int32_t y, std::int32_t x0,
                   std::int32_t n) {
    const std::int32_t w = static_cast<std::int32_t>(b.size().width);
    std::uint64_t* stale = index.stale.data() + static_cast<std::size_t>(y) * index.words;
    // A slot is the truncated position of the alpha, clamped to [0, 1], over entries − 1
    // intervals. With 5 entries, alpha 0.6 gives 0.6 × 4 = 2.4, so slot 2; alpha 1 gives slot 4.
    const float last = static_cast<float>(index.entries - 1);
    for (std::int32_t s = x0 / IntervalIndex::kSegment; s <= (x0 + n - 1) / IntervalIndex::kSegment;
         ++s) {
        const std::uint64_t bit = std::uint64_t{1} << (s & 63);
        if ((stale[s >> 6] & bit) == 0) continue;
        stale[s >> 6] &= ~bit;
        const std::int32_t a = s * IntervalIndex::kSegment;
        // The last segment of a row can be short: a 100-pixel row's segment 3 starts at 96 and
        // holds 4 pixels.
        const std::int32_t m = std::min(IntervalIndex::kSegment, w - a);
        const std::size_t first = static_cast<std::size_t>(y) * w + a;
        float* v = index.values.data() + first;
        color_matrix_alpha(index.matrix, b.row_floats(y) + static_cast<std::size_t>(a) * 4, m, v);
        std::uint16_t* slot = index.slots.data() + first;
        std::uint64_t held = 0;
        for (std::int32_t i = 0; i < m; ++i) {
            std::uint16_t now = IntervalIndex::kUnknown;
            if (!std::isnan(v[i])) {
                const float pos = std::min(1.0f, std::max(0.0f, v[i])) * last;
                now = static_cast<std::uint16_t>(static_cast<std::int32_t>(pos));
            }
            // Each pixel adds its bit whether or not its slot changed, because `held` is rebuilt
            // for the whole segment.
            held |= index.band_bit(now);
            if (now != slot[i]) {
                auto count = [&](std::uint16_t s) -> std::uint32_t& {
                    return index.counts[s == IntervalIndex::kUnknown ? index.entries : s];
                };
                // Moves the pixel's count from its old slot to its new one; kUnknown is counted in
                // the extra last entry.
                --count(slot[i]);
                ++count(now);
                slot[i] = now;
            }
        }
        index.held[static_cast<std::size_t>(y) * index.segments + static_cast<std::size_t>(s)] =
            held;
    }
}

void refresh_rows(IntervalIndex& index, const SoftwareBitmap& b, std::int32_t top,
                  std::int32_t bottom) {
    const std::int32_t w = static_cast<std::int32_t>(b.size().width);
    for (std::int32_t y = top; y < bottom; ++y) {
        const std::uint64_t* stale = index.stale.data() + static_cast<std::size_t>(y) * index.words;
        bool any = false;
        for (std::uint32_t k = 0; k < index.words; ++k) any |= stale[k] != 0;
        // The whole row is passed because refresh_slots itself skips segments that are not stale.
        if (any) refresh_slots(index, b, y, 0, w);
    }
}

void prefetch_row(const IntervalIndex& index, std::int32_t y, std::int32_t x0, std::int32_t x1,
                  std::int32_t w) {
    const char* s =
        reinterpret_cast<const char*>(index.slots.data() + static_cast<std::size_t>(y) * w + x0);
    const char* v =
        reinterpret_cast<const char*>(index.values.data() + static_cast<std::size_t>(y) * w + x0);
    // Slots take 2 bytes a pixel and values 4, so there is one prefetch per 64 bytes of each.
    for (std::int32_t k = 0; k < (x1 - x0) * 2; k += 64) prefetch(s + k);
    for (std::int32_t k = 0; k < (x1 - x0) * 4; k += 64) prefetch(v + k);
}

}  // namespace nivora::software
