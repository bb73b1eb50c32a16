// Gaussian blur. Small deviations use the sampled Gaussian kernel directly (two
// separable passes). Large ones run the same exact kernel on a grid coarsened by a
// power of two: every pixel is spread bilinearly onto the two nearest coarse samples
// in each direction (which keeps its mass and its centre exactly), the coarse image is
// blurred with a deviation reduced by the variance that spreading and the final
// bilinear enlargement add ((2f² + 1)/6 together), and enlarged again. The coarse grid is anchored
// at multiples of the factor, so a region gives the same pixels as the whole image would.
#include "render/software/simd.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "render/software/effects.h"

namespace nivora::software {

namespace {

std::int32_t decimation(float sigma, BlurOptimization optimization) {
    std::int32_t f = 1;
    if (optimization == BlurOptimization::Speed) {
        // Coarser, down to a deviation of two coarse pixels, but no coarser than eight
        // pixels a sample (beyond that the spread's tent begins to show): a glow differs
        // from the exact blur by about a byte at most.
        while (sigma / static_cast<float>(f * 2) >= 2.0f && f < 8) f *= 2;
        return f;
    }
    // Below this deviation the full grid is used. Direct2D's balanced mode (its default)
    // coarsens from smaller deviations than its quality mode; a single pixel blurred
    // with a deviation of 5 on a grid of two stays within 1 % of its peak.
    const float direct_limit = optimization == BlurOptimization::Balanced ? 5.0f : 6.0f;
    if (sigma >= direct_limit) f = 2;
    while (f >= 2 && sigma / static_cast<float>(f * 2) >= 3.0f) f *= 2;
    return f;
}

float reduced_sigma(float sigma, std::int32_t f) {
    const float ff = static_cast<float>(f);
    if (f == 1) return sigma;
    return std::sqrt(std::max(sigma * sigma - (2.0f * ff * ff + 1.0f) / 6.0f, 0.25f)) / ff;
}

std::vector<float> kernel(float sigma, std::int32_t& radius) {
    radius = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::ceil(3.0f * sigma)));
    std::vector<float> k(static_cast<std::size_t>(radius) + 1);
    double sum = 0.0;
    for (std::int32_t i = 0; i <= radius; ++i) {
        const double v = std::exp(-0.5 * (i * i) / (static_cast<double>(sigma) * sigma));
        k[static_cast<std::size_t>(i)] = static_cast<float>(v);
        sum += i == 0 ? v : 2.0 * v;
    }
    for (float& v : k) v = static_cast<float>(v / sum);
    return k;
}

#ifdef NIVORA_AVX
// The taps below, eight values a register, on processors with AVX: the same products
// and sums in the same order (no fused multiply-add), so the same bits. Returns where
// it stopped; the rest is left to the caller.
NIVORA_TARGET("avx")
std::size_t symmetric_taps_avx(const float* k, std::int32_t r, const float* const* up,
                               const float* const* down, std::size_t i, float* out, std::size_t n) {
    for (; i + 32 <= n; i += 32) {
        const __m256 k0 = _mm256_set1_ps(k[0]);
        __m256 acc[4];
        for (int q = 0; q < 4; ++q) acc[q] = _mm256_mul_ps(k0, _mm256_loadu_ps(up[0] + i + q * 8));
        for (std::int32_t j = 1; j <= r; ++j) {
            const __m256 kj = _mm256_set1_ps(k[j]);
            const float* a = up[j] + i;
            const float* b = down[j] + i;
            for (int q = 0; q < 4; ++q)
                acc[q] = _mm256_add_ps(
                    acc[q], _mm256_mul_ps(kj, _mm256_add_ps(_mm256_loadu_ps(a + q * 8),
                                                            _mm256_loadu_ps(b + q * 8))));
        }
        for (int q = 0; q < 4; ++q) _mm256_storeu_ps(out + i + q * 8, acc[q]);
    }
    return i;
}
#endif

// out[i] = k0·up[0][i] + Σ kj·(up[j][i] + down[j][i]) for j = 1 … r, summed in that order.
// Sixteen values are kept in registers through all taps, so the sums are never stored
// and reloaded between taps.
void symmetric_taps(const float* k, std::int32_t r, const float* const* up,
                    const float* const* down, std::size_t from, float* out, std::size_t n) {
    std::size_t i = from;
#ifdef NIVORA_AVX
    if (cpu_has_avx()) i = symmetric_taps_avx(k, r, up, down, i, out, n);
#endif
#ifdef NIVORA_SSE2
    // Thirty-two values at a time where they fit: the tap pointers are read half as
    // often; every value gets the same operations in the same order.
    for (; i + 32 <= n; i += 32) {
        const __m128 k0 = _mm_set1_ps(k[0]);
        __m128 acc[8];
        for (int q = 0; q < 8; ++q) acc[q] = _mm_mul_ps(k0, _mm_loadu_ps(up[0] + i + q * 4));
        for (std::int32_t j = 1; j <= r; ++j) {
            const __m128 kj = _mm_set1_ps(k[j]);
            const float* a = up[j] + i;
            const float* b = down[j] + i;
            for (int q = 0; q < 8; ++q)
                acc[q] = _mm_add_ps(acc[q], _mm_mul_ps(kj, _mm_add_ps(_mm_loadu_ps(a + q * 4),
                                                                      _mm_loadu_ps(b + q * 4))));
        }
        for (int q = 0; q < 8; ++q) _mm_storeu_ps(out + i + q * 4, acc[q]);
    }
    for (; i + 16 <= n; i += 16) {
        const __m128 k0 = _mm_set1_ps(k[0]);
        __m128 a0 = _mm_mul_ps(k0, _mm_loadu_ps(up[0] + i));
        __m128 a1 = _mm_mul_ps(k0, _mm_loadu_ps(up[0] + i + 4));
        __m128 a2 = _mm_mul_ps(k0, _mm_loadu_ps(up[0] + i + 8));
        __m128 a3 = _mm_mul_ps(k0, _mm_loadu_ps(up[0] + i + 12));
        for (std::int32_t j = 1; j <= r; ++j) {
            const __m128 kj = _mm_set1_ps(k[j]);
            const float* a = up[j] + i;
            const float* b = down[j] + i;
            a0 = _mm_add_ps(a0, _mm_mul_ps(kj, _mm_add_ps(_mm_loadu_ps(a), _mm_loadu_ps(b))));
            a1 = _mm_add_ps(a1,
                            _mm_mul_ps(kj, _mm_add_ps(_mm_loadu_ps(a + 4), _mm_loadu_ps(b + 4))));
            a2 = _mm_add_ps(a2,
                            _mm_mul_ps(kj, _mm_add_ps(_mm_loadu_ps(a + 8), _mm_loadu_ps(b + 8))));
            a3 = _mm_add_ps(a3,
                            _mm_mul_ps(kj, _mm_add_ps(_mm_loadu_ps(a + 12), _mm_loadu_ps(b + 12))));
        }
        _mm_storeu_ps(out + i, a0);
        _mm_storeu_ps(out + i + 4, a1);
        _mm_storeu_ps(out + i + 8, a2);
        _mm_storeu_ps(out + i + 12, a3);
    }
#endif
    for (; i < n; ++i) {
        float acc = k[0] * up[0][i];
        for (std::int32_t j = 1; j <= r; ++j) acc += k[j] * (up[j][i] + down[j][i]);
        out[i] = acc;
    }
}

constexpr std::size_t kBlock = 16;  // pixels per block of the zero test

// Sets in `bits` the blocks of kBlock pixels of the n floats of `row` that hold any
// non-zero bits (a negative zero counts as non-zero).
void mark_blocks(const float* row, std::size_t n, std::uint64_t* bits) {
    const std::size_t nblocks = (n / 4 + kBlock - 1) / kBlock;
    for (std::size_t w = 0; w < (nblocks + 63) / 64; ++w) bits[w] = 0;
    for (std::size_t b = 0; b < nblocks; ++b) {
        const std::size_t from = b * kBlock * 4, to = std::min(n, from + kBlock * 4);
        std::uint32_t any = 0;
        for (std::size_t i = from; i < to; ++i) {
            std::uint32_t v;
            std::memcpy(&v, row + i, 4);
            any |= v;
        }
        if (any) bits[b / 64] |= std::uint64_t{1} << (b % 64);
    }
}

// Computes the taps block by block into out[0, end): where `active(b)` is false every tap
// of block b reads zero bits, and the block is written as +0 (what the sum would give)
// without being summed.
// With `zeroed` (a bit per block of `out` known to hold +0 already), such a block is not
// written again, so a row that is mostly empty costs what it holds.
template <class Active>
void taps_or_zero(const float* k, std::int32_t r, const float* const* up, const float* const* down,
                  float* out, std::size_t end, Active&& active, std::uint64_t* zeroed = nullptr) {
    for (std::size_t b = 0, from = 0; from < end; ++b, from += kBlock * 4) {
        const std::size_t to = std::min(end, from + kBlock * 4);
        const std::uint64_t bit = std::uint64_t{1} << (b % 64);
        if (active(b)) {
            symmetric_taps(k, r, up, down, from, out, to);
            if (zeroed) zeroed[b / 64] &= ~bit;
        } else if (!zeroed || (zeroed[b / 64] & bit) == 0) {
            std::fill(out + from, out + to, 0.0f);
            if (zeroed) zeroed[b / 64] |= bit;
        }
    }
}

// Exact separable blur of the rows `in_row(y)` hands over (the wide columns region.left − r …
// region.right + r of input row y, which reads zero off the input) into the rows
// `row(y)` gives, each handed to `done(y)` when it is written. `mask(y)` holds the
// bits mark_blocks would set for input row y. Rows are asked for in increasing order of
// the last row of each output row's taps, so that they may be made as they are needed.
// A sparse input (a coarse grid of sparks on black) is mostly zero: blocks whose taps all
// read zero are written as zero unsummed, so the result is the same bits either way.
template <class InRow, class MaskOf, class RowAt, class Done>
void separable_each(InRow&& in_row, MaskOf&& mask, float sigma, RectI region, BlurScratch& scratch,
                    RowAt&& row, Done&& done) {
    std::int32_t r = 0;
    const std::vector<float> k = kernel(sigma, r);
    if (region.empty()) return;
    const std::int32_t ww = region.width() + 2 * r;
    const std::size_t n = static_cast<std::size_t>(ww) * 4;
    std::vector<float>& tmp = scratch.tmp;
    if (tmp.size() < n) tmp.resize(n);
    const std::size_t m = static_cast<std::size_t>(region.width()) * 4;
    std::vector<const float*>& up = scratch.up;
    std::vector<const float*>& down = scratch.down;
    const std::size_t taps = static_cast<std::size_t>(r) + 1;
    if (up.size() < taps) up.resize(taps);
    if (down.size() < taps) down.resize(taps);
    // Which blocks of kBlock wide pixels the taps of one output row can find anything in.
    const std::size_t nblocks = (static_cast<std::size_t>(ww) + kBlock - 1) / kBlock;
    const std::size_t words = (nblocks + 63) / 64;
    std::vector<std::uint64_t>& blocks = scratch.blocks;
    blocks.assign(words, 0);
    std::uint64_t* seen = blocks.data();
    auto lit = [&](std::size_t b) { return ((seen[b / 64] >> (b % 64)) & 1u) != 0; };
    // Output block b reads the vertical sums of wide pixels [b·kBlock, (b + 1)·kBlock + 2r).
    auto active = [&](std::size_t b) {
        const std::size_t last = std::min(nblocks - 1, ((b + 1) * kBlock + 2 * r - 1) / kBlock);
        for (std::size_t c = b; c <= last; ++c)
            if (lit(c)) return true;
        return false;
    };
    for (std::int32_t y = region.top; y < region.bottom; ++y) {
        std::fill(seen, seen + words, std::uint64_t{0});
        std::uint64_t any = 0;
        for (std::int32_t j = -r; j <= r; ++j) {
            const std::uint64_t* mj = mask(y + j);
            for (std::size_t w = 0; w < words; ++w) {
                seen[w] |= mj[w];
                any |= mj[w];
            }
        }
        if (!any) {
            std::fill(row(y), row(y) + m, 0.0f);
            done(y);
            continue;
        }
        for (std::int32_t j = 0; j <= r; ++j) {
            up[static_cast<std::size_t>(j)] = in_row(y - j);
            down[static_cast<std::size_t>(j)] = in_row(y + j);
        }
        taps_or_zero(k.data(), r, up.data(), down.data(), tmp.data(), n, lit);
        // Horizontally the taps are the same row shifted by whole pixels.
        const float* centre = tmp.data() + static_cast<std::size_t>(r) * 4;
        for (std::int32_t j = 0; j <= r; ++j) {
            up[static_cast<std::size_t>(j)] = centre - static_cast<std::size_t>(j) * 4;
            down[static_cast<std::size_t>(j)] = centre + static_cast<std::size_t>(j) * 4;
        }
        taps_or_zero(k.data(), r, up.data(), down.data(), row(y), m, active);
        done(y);
    }
}

// The same blur of the plane `in`, which covers `region` grown by the radius.
template <class RowAt, class Done>
void separable_plane(const FloatPlane& in, float sigma, RectI region, BlurScratch& scratch,
                     RowAt&& row, Done&& done) {
    if (region.empty()) return;
    std::int32_t r = 0;
    kernel(sigma, r);
    // The input must span the wide columns; callers fetch it that way.
    const std::int32_t wide_left = region.left - r, ww = region.width() + 2 * r;
    const std::size_t n = static_cast<std::size_t>(ww) * 4;
    std::vector<float>& zero = scratch.zero;
    if (zero.size() < n) zero.resize(n, 0.0f);
    auto in_row = [&](std::int32_t y) -> const float* {
        if (y < in.rect.top || y >= in.rect.bottom) return zero.data();
        return in.row(y) + static_cast<std::size_t>(wide_left - in.rect.left) * 4;
    };
    // Which blocks hold anything, for every input row the vertical taps read.
    const std::size_t words = ((static_cast<std::size_t>(ww) + kBlock - 1) / kBlock + 63) / 64;
    const std::int32_t first = region.top - r, rows = region.height() + 2 * r;
    std::vector<std::uint64_t>& marks = scratch.marks;
    marks.assign(static_cast<std::size_t>(rows) * words, 0);
    for (std::int32_t y = std::max(first, in.rect.top); y < std::min(first + rows, in.rect.bottom);
         ++y)
        mark_blocks(in_row(y), n, marks.data() + static_cast<std::size_t>(y - first) * words);
    separable_each(
        in_row,
        [&](std::int32_t y) { return marks.data() + static_cast<std::size_t>(y - first) * words; },
        sigma, region, scratch, row, done);
}

// Exact separable blur of `in` (which covers `region` grown by the radius) into `out`,
// every pixel of which is written.
void separable(const FloatPlane& in, float sigma, RectI region, BlurScratch& scratch,
               FloatPlane& out) {
    out.reshape(region);
    separable_plane(
        in, sigma, region, scratch, [&](std::int32_t y) { return out.row(y); },
        [](std::int32_t) {});
}

// The same blur as `separable`, tap for tap, for an input read row by row: only the
// 2r + 1 rows the vertical taps need are held, in a ring, so a large region never
// makes a plane of its own (its rows are handed to `sink` as they are made).
// With `runs`, each row is handed over as its runs of blocks that may hold anything
// instead of whole; the pixels between them are zero.
void separable_rows(const RowFn& fetch_row, float sigma, RectI region, BlurScratch& scratch,
                    const RowSink& sink, const SoftwareBitmap* bgra,
                    const RunSink* runs = nullptr) {
    std::int32_t r = 0;
    const std::vector<float> k = kernel(sigma, r);
    const std::int32_t wide_left = region.left - r;
    const std::int32_t ww = region.width() + 2 * r;
    const std::int32_t span = 2 * r + 1;
    const std::size_t n = static_cast<std::size_t>(ww) * 4;
    const std::size_t m = static_cast<std::size_t>(region.width()) * 4;
    scratch.rows.reshape(RectI{wide_left, 0, wide_left + ww, span});
    if (scratch.tmp.size() < n) scratch.tmp.resize(n);
    if (scratch.line.size() < m) scratch.line.resize(m);
    const std::size_t taps = static_cast<std::size_t>(r) + 1;
    if (scratch.up.size() < taps) scratch.up.resize(taps);
    if (scratch.down.size() < taps) scratch.down.resize(taps);
    auto slot = [&](std::int32_t y) {
        const std::int32_t i = (y - (region.top - r)) % span;
        return scratch.rows.row(i);
    };
    // A sparse layer (sparks on black) is mostly zero: the rows are cut into blocks of
    // kBlock pixels, and a block whose taps all read zero bits is written as zero without
    // being summed (the sum would be +0 as well), so the result is the same bits.
    const std::size_t nblocks = (static_cast<std::size_t>(ww) + kBlock - 1) / kBlock;
    const std::size_t words = (nblocks + 63) / 64;
    std::vector<std::uint64_t>& blocks = scratch.blocks;
    // The ring's masks, the blocks seen by the taps of a row, and those of the vertical
    // sums and of the output line known to be +0 (none yet).
    blocks.assign(static_cast<std::size_t>(span + 3) * words, 0);
    std::uint64_t* seen = blocks.data() + static_cast<std::size_t>(span) * words;
    std::uint64_t* tmp_zeroed = seen + words;
    std::uint64_t* line_zeroed = tmp_zeroed + words;
    auto mask = [&](std::int32_t y) {
        return blocks.data() + static_cast<std::size_t>((y - (region.top - r)) % span) * words;
    };
    const bool bytes = bgra && bgra->format() == PixelFormat::Bgra8;
    std::vector<std::pair<std::int32_t, std::int32_t>> held;  // a row's runs of content
    std::vector<std::uint64_t> before;                        // a ring slot's blocks before
    auto fetch = [&](std::int32_t y) {
        float* row = slot(y);
        if (!bytes || y < 0 || y >= static_cast<std::int32_t>(bgra->size().height)) {
            fetch_row(y, wide_left, ww, row);
            mark_blocks(row, n, mask(y));
            return;
        }
        // Straight from the bitmap's bytes: a block whose bytes are all zero reads as
        // zero floats (what the conversion would give), and only the others are turned
        // into floats. Which blocks hold anything is what mark_blocks would find. A slot
        // that held a row before has zeros already in the blocks that row left unmarked.
        std::uint64_t* bits = mask(y);
        const bool reused = y >= region.top - r + span;
        before.assign(bits, bits + words);
        std::fill(bits, bits + words, std::uint64_t{0});
        const std::uint8_t* line = bgra->row_bytes(y);
        // Only the blocks the row's runs of content reach are looked at: the rest is zero
        // bytes.
        held.clear();
        bgra->content_runs(y, wide_left, wide_left + ww, [&](std::int32_t a, std::int32_t b) {
            held.push_back({a, b});
        });
        auto block_edges = [&](std::size_t b) {
            const std::int32_t x0 = wide_left + static_cast<std::int32_t>(b * kBlock);
            return std::pair{x0, std::min(x0 + static_cast<std::int32_t>(kBlock), wide_left + ww)};
        };
        for (std::size_t q = 0; q < held.size(); ++q) {
            const auto first = static_cast<std::size_t>(held[q].first - wide_left) / kBlock;
            const auto last = static_cast<std::size_t>(held[q].second - 1 - wide_left) / kBlock;
            for (std::size_t b = first; b <= last; ++b) {
                if ((bits[b / 64] >> (b % 64)) & 1u) continue;  // done with the run before
                const auto [x0, x1] = block_edges(b);
                std::uint32_t any = 0;
                // The block's pixels inside this run and any later run it reaches.
                for (std::size_t t = q; t < held.size() && held[t].first < x1 && !any; ++t) {
                    std::int32_t x = std::max(held[t].first, x0);
                    const std::int32_t e = std::min(held[t].second, x1);
#ifdef NIVORA_SSE2
                    __m128i bits4 = _mm_setzero_si128();
                    for (; x + 4 <= e; x += 4)
                        bits4 =
                            _mm_or_si128(bits4, _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                                    line + static_cast<std::size_t>(x) * 4)));
                    any = _mm_movemask_epi8(_mm_cmpeq_epi8(bits4, _mm_setzero_si128())) != 0xFFFF;
#endif
                    for (; x < e; ++x) {
                        std::uint32_t v;
                        std::memcpy(&v, line + static_cast<std::size_t>(x) * 4, 4);
                        any |= v;
                    }
                }
                if (!any) continue;
                bgra->read_row(y, x0, x1 - x0, row + static_cast<std::size_t>(x0 - wide_left) * 4);
                bits[b / 64] |= std::uint64_t{1} << (b % 64);
            }
        }
        // Every other block reads as zero: a slot that held a row before has zeros already
        // in the blocks that row left unmarked.
        for (std::size_t b = 0; b < nblocks; ++b) {
            const std::uint64_t bit = std::uint64_t{1} << (b % 64);
            if ((bits[b / 64] & bit) != 0 || (reused && (before[b / 64] & bit) == 0)) continue;
            const auto [x0, x1] = block_edges(b);
            std::memset(row + static_cast<std::size_t>(x0 - wide_left) * 4, 0,
                        static_cast<std::size_t>(x1 - x0) * 16);
        }
    };
    for (std::int32_t y = region.top - r; y < region.top + r; ++y) fetch(y);
    for (std::int32_t y = region.top; y < region.bottom; ++y) {
        fetch(y + r);
        std::fill(seen, seen + words, std::uint64_t{0});
        for (std::int32_t j = -r; j <= r; ++j) {
            const std::uint64_t* mj = mask(y + j);
            for (std::size_t w = 0; w < words; ++w) seen[w] |= mj[w];
        }
        for (std::int32_t j = 0; j <= r; ++j) {
            scratch.up[static_cast<std::size_t>(j)] = slot(y - j);
            scratch.down[static_cast<std::size_t>(j)] = slot(y + j);
        }
        auto lit = [&](std::size_t b) { return ((seen[b / 64] >> (b % 64)) & 1u) != 0; };
        taps_or_zero(k.data(), r, scratch.up.data(), scratch.down.data(), scratch.tmp.data(), n,
                     lit, tmp_zeroed);
        const float* centre = scratch.tmp.data() + static_cast<std::size_t>(r) * 4;
        for (std::int32_t j = 0; j <= r; ++j) {
            scratch.up[static_cast<std::size_t>(j)] = centre - static_cast<std::size_t>(j) * 4;
            scratch.down[static_cast<std::size_t>(j)] = centre + static_cast<std::size_t>(j) * 4;
        }
        // Output block b reads the vertical sums of pixels [b·kBlock, (b + 1)·kBlock + 2r).
        auto active = [&](std::size_t b) {
            const std::size_t last = std::min(nblocks - 1, ((b + 1) * kBlock + 2 * r - 1) / kBlock);
            for (std::size_t c = b; c <= last; ++c)
                if (lit(c)) return true;
            return false;
        };
        if (!runs) {
            taps_or_zero(k.data(), r, scratch.up.data(), scratch.down.data(), scratch.line.data(),
                         m, active, line_zeroed);
            sink(y, scratch.line.data(), nullptr, 0.0f);
            continue;
        }
        const std::size_t out_blocks = (m / 4 + kBlock - 1) / kBlock;
        for (std::size_t b = 0; b < out_blocks;) {
            if (!active(b)) {
                ++b;
                continue;
            }
            std::size_t e = b + 1;
            while (e < out_blocks && active(e)) ++e;
            const std::size_t from = b * kBlock * 4, to = std::min(m, e * kBlock * 4);
            symmetric_taps(k.data(), r, scratch.up.data(), scratch.down.data(), from,
                           scratch.line.data(), to);
            (*runs)(y, region.left + static_cast<std::int32_t>(from / 4),
                    static_cast<std::int32_t>((to - from) / 4), scratch.line.data() + from);
            b = e;
        }
    }
}

std::int32_t floor_div(std::int32_t a, std::int32_t f) {
    return a >= 0 ? a / f : -((-a + f - 1) / f);
}

// The coarse grid of a blur and the fine pixels that spread onto it.
struct Spread {
    std::int32_t f, half, taps;
    const float* tent;  // taps weights, 1 − |(k + ½ − f)/f| divided by f
    RectI coarse_in, fine_rect;
};

// Spreads the fine pixels onto the coarse grid: a horizontal gather of each fine row,
// then a vertical gather into the coarse rows. Both write every value they own, so the
// scratch planes need no clearing.
void spread_floats(const RowFn& fetch_row, const Spread& sp, BlurScratch& scratch,
                   FloatPlane& coarse) {
    const std::int32_t f = sp.f, half = sp.half, taps = sp.taps;
    const float* tent = sp.tent;
    const RectI coarse_in = sp.coarse_in, fine_rect = sp.fine_rect;
    const std::size_t cw = static_cast<std::size_t>(coarse_in.width());
    FloatPlane& rows = scratch.rows;
    rows.reshape(RectI{coarse_in.left, fine_rect.top, coarse_in.right, fine_rect.bottom});
    std::vector<float>& line = scratch.line;
    const std::size_t line_n = static_cast<std::size_t>(fine_rect.width()) * 4;
    if (line.size() < line_n) line.resize(line_n);
    const std::size_t step = static_cast<std::size_t>(f) * 4;
    for (std::int32_t y = fine_rect.top; y < fine_rect.bottom; ++y) {
        fetch_row(y, fine_rect.left, fine_rect.width(), line.data());
        float* dst = rows.row(y);
        const float* src = line.data();
        std::size_t j = 0;
#ifdef NIVORA_SSE2
        // One pixel's four channels per register; same sums in the same order as below.
        for (; j < cw; ++j, src += step, dst += 4) {
            __m128 acc = _mm_setzero_ps();
            for (std::int32_t k = 0; k < taps; ++k)
                acc = _mm_add_ps(acc,
                                 _mm_mul_ps(_mm_set1_ps(tent[k]),
                                            _mm_loadu_ps(src + static_cast<std::size_t>(k) * 4)));
            _mm_storeu_ps(dst, acc);
        }
#endif
        for (; j < cw; ++j, src += step, dst += 4) {
            float a0 = 0.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
            for (std::int32_t k = 0; k < taps; ++k) {
                const float wk = tent[k];
                const float* p = src + static_cast<std::size_t>(k) * 4;
                a0 += wk * p[0];
                a1 += wk * p[1];
                a2 += wk * p[2];
                a3 += wk * p[3];
            }
            dst[0] = a0;
            dst[1] = a1;
            dst[2] = a2;
            dst[3] = a3;
        }
    }
    const std::size_t cn = cw * 4;
    for (std::int32_t j = coarse_in.top; j < coarse_in.bottom; ++j) {
        float* d = coarse.row(j);
        const float* s0 = rows.row(j * f - half);
        const float w0 = tent[0];
        for (std::size_t i = 0; i < cn; ++i) d[i] = w0 * s0[i];
        for (std::int32_t k = 1; k < taps; ++k) {
            const float* src = rows.row(j * f - half + k);
            const float wk = tent[k];
            for (std::size_t i = 0; i < cn; ++i) d[i] += wk * src[i];
        }
    }
}

// The same spread straight from the bytes of a BGRA8 bitmap, a coarse row at a time: the
// vertical gather runs first on whole numbers (the tent weights are k/(2f²) with whole k,
// so the sums are exact), eight channels at a time, and only the coarse rows are turned
// into floats. `scale`, when given, multiplies the result channel by channel.
class ByteSpread {
  public:
    // False where this does not apply (no SSE2, or a grid so coarse that the sums could
    // overflow 16 bits), and the caller takes the float path.
    static bool applies(const SoftwareBitmap& bm, const Spread& sp) {
#ifdef NIVORA_SSE2
        return bm.format() == PixelFormat::Bgra8 && sp.f <= 8;
#else
        (void)bm;
        (void)sp;
        return false;
#endif
    }

    ByteSpread(const SoftwareBitmap& bm, const Spread& sp, BlurScratch& scratch, const float* scale)
        : bm_(bm),
          sp_(sp),
          acc_(scratch.sums),
          touched_(scratch.touched),
          held_(scratch.row_blocks) {
        const RectI fine_rect = sp.fine_rect;
        const std::int32_t w = static_cast<std::int32_t>(bm.size().width);
        const std::size_t fine_n = static_cast<std::size_t>(fine_rect.width()) * 4;
        if (acc_.size() < fine_n + 8) acc_.resize(fine_n + 8);
        // The part of each fine row that lies on the bitmap; the rest stays 0.
        xa_ = std::max(fine_rect.left, 0);
        const std::int32_t xb = std::min(fine_rect.right, w);
        off_ = static_cast<std::size_t>(std::max(xa_ - fine_rect.left, 0)) * 4;
        nbytes_ = xb > xa_ ? static_cast<std::size_t>(xb - xa_) * 4 : 0;
        // Whole-number weights 2f − |2k + 1 − 2f| and the scale that makes them the tent's.
        for (std::int32_t k = 0; k < sp.taps; ++k)
            num_[k] = static_cast<std::uint16_t>(2 * sp.f - std::abs(2 * k + 1 - 2 * sp.f));
        const float unit = 1.0f / (2.0f * static_cast<float>(sp.f * sp.f) * 255.0f);
        // Blue, green, red, alpha: the bytes' order.
        const int order[4] = {2, 1, 0, 3};
        for (int c = 0; c < 4; ++c) units_[c] = scale ? unit * scale[order[c]] : unit;
        // The sums start at zero and only the blocks of 16 pixels a row added anything to
        // are put back to zero after use: a sparse layer (sparks on black) is mostly zero
        // bytes, and adding zero changes no sum.
        row_words_ = ((nbytes_ + kSumBlock - 1) / kSumBlock + 63) / 64;
        touched_.assign(row_words_, 0);
        std::fill(acc_.begin(), acc_.begin() + static_cast<std::ptrdiff_t>(fine_n),
                  std::uint16_t{0});
        held_.assign(static_cast<std::size_t>(sp.taps) * row_words_, 0);
        std::fill(tags_, tags_ + 16, INT32_MIN);
    }

    // Coarse row j into `out` (sp.coarse_in.width() pixels), and into `mark` the bits
    // mark_blocks would set for it.
    void row(std::int32_t j, float* out, std::uint64_t* mark) {
#ifdef NIVORA_SSE2
        const std::int32_t f = sp_.f, half = sp_.half, taps = sp_.taps;
        const std::int32_t h = static_cast<std::int32_t>(bm_.size().height);
        const std::size_t cw = static_cast<std::size_t>(sp_.coarse_in.width());
        const std::size_t off = off_, nbytes = nbytes_, row_words = row_words_;
        const __m128i z = _mm_setzero_si128();
        std::uint16_t* a = acc_.data();
        std::uint64_t* touched = touched_.data();
        std::fill(mark, mark + (cw + kBlock * 64 - 1) / (kBlock * 64), std::uint64_t{0});
        bool any_row = false;
        for (std::int32_t k = 0; k < taps; ++k) {
            const std::int32_t y = j * f - half + k;
            if (y < 0 || y >= h || nbytes == 0) continue;
            const std::uint8_t* src = bm_.row_bytes(y) + static_cast<std::size_t>(xa_) * 4;
            std::uint16_t* d = a + off;
            const __m128i wk = _mm_set1_epi16(static_cast<short>(num_[k]));
            auto add16 = [&](std::size_t i, __m128i b) {
                __m128i* d0 = reinterpret_cast<__m128i*>(d + i);
                __m128i* d1 = reinterpret_cast<__m128i*>(d + i + 8);
                _mm_storeu_si128(d0, _mm_add_epi16(_mm_loadu_si128(d0),
                                                   _mm_mullo_epi16(_mm_unpacklo_epi8(b, z), wk)));
                _mm_storeu_si128(d1, _mm_add_epi16(_mm_loadu_si128(d1),
                                                   _mm_mullo_epi16(_mm_unpackhi_epi8(b, z), wk)));
            };
            const std::uint64_t* lit = blocks_of(y);
            for (std::size_t wd = 0; wd < row_words; ++wd) {
                touched[wd] |= lit[wd];
                any_row = any_row || lit[wd] != 0;
                for (std::uint64_t bits = lit[wd]; bits; bits &= bits - 1) {
                    const std::size_t blk = wd * 64 + static_cast<std::size_t>(lowest_bit(bits));
                    std::size_t i = blk * kSumBlock;
                    const std::size_t end = std::min(i + kSumBlock, nbytes);
                    for (; i + 16 <= end; i += 16)
                        add16(i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
                    for (; i < end; ++i) d[i] = static_cast<std::uint16_t>(d[i] + num_[k] * src[i]);
                }
            }
        }
        if (!any_row) {
            // Nothing on any of the rows this coarse row gathers: the sums are +0.
            std::memset(out, 0, cw * 4 * sizeof(float));
            return;
        }
        // Horizontal gather of the summed row, in floats, blue and red swapped back.
        const __m128 units = _mm_loadu_ps(units_);
        const std::uint16_t* src = a;
        const std::size_t step = static_cast<std::size_t>(f) * 4;
        for (std::size_t c = 0; c < cw; ++c, src += step, out += 4) {
            // Nothing summed here (dark sky between the sparks): the sum is +0.
            std::uint64_t any = 0;
            for (std::int32_t k = 0; k < taps; ++k) {
                std::uint64_t q;
                std::memcpy(&q, src + static_cast<std::size_t>(k) * 4, 8);
                any |= q;
            }
            if (!any) {
                _mm_storeu_ps(out, _mm_setzero_ps());
                continue;
            }
            mark[c / kBlock / 64] |= std::uint64_t{1} << (c / kBlock % 64);
            __m128 sum = _mm_setzero_ps();
            for (std::int32_t k = 0; k < taps; ++k) {
                const __m128i v = _mm_loadl_epi64(
                    reinterpret_cast<const __m128i*>(src + static_cast<std::size_t>(k) * 4));
                sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(sp_.tent[k]),
                                                 _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, z))));
            }
            sum = _mm_mul_ps(sum, units);
            _mm_storeu_ps(out, _mm_shuffle_ps(sum, sum, _MM_SHUFFLE(3, 0, 1, 2)));
        }
        for (std::size_t wd = 0; wd < row_words; ++wd) {
            for (std::uint64_t bits = touched[wd]; bits; bits &= bits - 1) {
                const std::size_t from =
                    (wd * 64 + static_cast<std::size_t>(lowest_bit(bits))) * kSumBlock;
                std::fill(a + off + from, a + off + std::min(from + kSumBlock, nbytes),
                          std::uint16_t{0});
            }
            touched[wd] = 0;
        }
#else
        (void)j;
        (void)out;
        (void)mark;
#endif
    }

  private:
    static constexpr std::size_t kSumBlock = 64;  // bytes of a row, sums of the accumulator

#ifdef NIVORA_SSE2
    // Which blocks of fine row y hold anything, found once a row (each is gathered by two
    // coarse rows) without a branch a block; the sums then visit only those blocks. The
    // rows a coarse row gathers are held in a ring of 2f, tagged with their row.
    const std::uint64_t* blocks_of(std::int32_t y) {
        const std::int32_t taps = sp_.taps;
        const std::size_t slot = static_cast<std::size_t>(((y % taps) + taps) % taps);
        std::uint64_t* bits = held_.data() + slot * row_words_;
        if (tags_[slot] == y) return bits;
        tags_[slot] = y;
        std::fill(bits, bits + row_words_, std::uint64_t{0});
        const std::uint8_t* src = bm_.row_bytes(y) + static_cast<std::size_t>(xa_) * 4;
        const __m128i z = _mm_setzero_si128();
        const std::size_t full_blocks = nbytes_ / kSumBlock;
        for (std::size_t blk = 0; blk < full_blocks; ++blk) {
            const std::uint8_t* p = src + blk * kSumBlock;
            const __m128i all = _mm_or_si128(
                _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16))),
                _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48))));
            const std::uint64_t lit = _mm_movemask_epi8(_mm_cmpeq_epi8(all, z)) != 0xFFFF;
            bits[blk / 64] |= lit << (blk % 64);
        }
        // The last, partial block is always summed.
        if (full_blocks * kSumBlock < nbytes_)
            bits[full_blocks / 64] |= std::uint64_t{1} << (full_blocks % 64);
        return bits;
    }
#endif

    const SoftwareBitmap& bm_;
    const Spread& sp_;
    std::vector<std::uint16_t>& acc_;
    std::vector<std::uint64_t>& touched_;  // which blocks of the sums were added to
    std::vector<std::uint64_t>& held_;     // blocks_of's ring
    std::int32_t tags_[16] = {};
    std::int32_t xa_ = 0;
    std::size_t off_ = 0, nbytes_ = 0, row_words_ = 0;
    std::uint16_t num_[16] = {};
    float units_[4] = {};
};

}  // namespace

std::int32_t blur_reach(float sigma, BlurOptimization optimization) {
    if (!(sigma > 0.0f)) return 0;
    const std::int32_t f = decimation(sigma, optimization);
    std::int32_t r = 0;
    kernel(reduced_sigma(sigma, f), r);
    return (r + 2) * f;
}

bool gaussian_blur_runs(const SoftwareBitmap& bgra, float sigma, BlurOptimization optimization,
                        RectI region, BlurScratch& scratch, const RunSink& runs) {
    if (region.empty()) return true;
    if (!(sigma > 0.0f) || !std::isfinite(sigma) || decimation(sigma, optimization) != 1 ||
        bgra.format() != PixelFormat::Bgra8)
        return false;
    const RowFn rows = [&](std::int32_t y, std::int32_t x0, std::int32_t n, float* o) {
        bgra.read_row(y, x0, n, o);
    };
    separable_rows(rows, sigma, region, scratch, {}, &bgra, &runs);
    return true;
}

void gaussian_blur_rows(const FetchFn& fetch, const RowFn& fetch_row, float sigma, RectI region,
                        BlurScratch& scratch, const RowSink& sink, const SoftwareBitmap* bgra,
                        BlurOptimization optimization, const float* scale) {
    if (region.empty()) return;
    const std::int32_t f =
        sigma > 0.0f && std::isfinite(sigma) ? decimation(sigma, optimization) : 1;
    if (scale && f == 1) {
        // Full-grid rows are scaled on their way out.
        std::vector<float> scaled;
        gaussian_blur_rows(
            fetch, fetch_row, sigma, region, scratch,
            [&](std::int32_t y, const float* a, const float* b, float t) {
                const std::size_t n = static_cast<std::size_t>(region.width()) * 4;
                scaled.resize(n);
                for (std::size_t i = 0; i < n; ++i)
                    scaled[i] = (b ? a[i] + (b[i] - a[i]) * t : a[i]) * scale[i % 4];
                sink(y, scaled.data(), nullptr, 0.0f);
            },
            bgra, optimization, nullptr);
        return;
    }
    if (!(sigma > 0.0f) || !std::isfinite(sigma)) {
        FloatPlane in;
        fetch(region, in);
        for (std::int32_t y = region.top; y < region.bottom; ++y) sink(y, in.row(y), nullptr, 0.0f);
        return;
    }
    if (f == 1 && bgra) {
        // A bitmap is cheap to read a row at a time.
        separable_rows(fetch_row, sigma, region, scratch, sink, bgra);
        return;
    }
    if (f == 1) {
        std::int32_t r = 0;
        kernel(sigma, r);
        FloatPlane in;
        fetch(grow(region, r), in);
        separable(in, sigma, region, scratch, scratch.blurred);
        for (std::int32_t y = region.top; y < region.bottom; ++y)
            sink(y, scratch.blurred.row(y), nullptr, 0.0f);
        return;
    }
    const float sl = reduced_sigma(sigma, f);
    std::int32_t r = 0;
    kernel(sl, r);
    // Coarse pixel i covers fine pixels [i·f, (i + 1)·f) and sits at their centre, so a
    // fine pixel x reads coarse positions (x + ½)/f − ½ and its neighbour.
    const RectI coarse_out{floor_div(region.left, f) - 1, floor_div(region.top, f) - 1,
                           floor_div(region.right - 1, f) + 2, floor_div(region.bottom - 1, f) + 2};
    const RectI coarse_in = grow(coarse_out, r);
    // Coarse sample j gathers the 2f fine pixels x = f·j − f/2 + k (k < 2f) whose
    // spread reaches it, with tent weights 1 − |(k + ½ − f)/f|, divided by f.
    const std::int32_t taps = 2 * f;
    if (scratch.tent.size() < static_cast<std::size_t>(taps)) scratch.tent.resize(taps);
    float* tent = scratch.tent.data();
    for (std::int32_t k = 0; k < taps; ++k)
        tent[k] = (1.0f - std::fabs((static_cast<float>(k) + 0.5f - static_cast<float>(f)) /
                                    static_cast<float>(f))) /
                  static_cast<float>(f);
    const std::int32_t half = f / 2;
    const RectI fine_rect{coarse_in.left * f - half, coarse_in.top * f - half,
                          coarse_in.right * f - half + f, coarse_in.bottom * f - half + f};
    const Spread spread{f, half, taps, tent, coarse_in, fine_rect};
    const bool from_bytes = bgra && ByteSpread::applies(*bgra, spread);
    // A scale is linear: applied as the bytes are spread it costs nothing more.
    const bool scaled = scale && from_bytes;
    FloatPlane& coarse = scratch.coarse;
    if (!from_bytes) {
        coarse.reshape(coarse_in);
        spread_floats(fetch_row, spread, scratch, coarse);
    }
    // Bilinear enlargement back to the fine grid, fed the blurred coarse rows as the blur
    // makes them (the blurred grid is never held whole: for a whole screen it would be as
    // large as the bitmap). Each coarse row is widened once, and each fine row goes to
    // the sink as the two widened coarse rows it lies between as soon as both are there.
    const float ff = static_cast<float>(f);
    const std::int32_t w = region.width();
    const std::size_t uw = static_cast<std::size_t>(w);
    if (scratch.x0s.size() < uw) scratch.x0s.resize(uw);
    if (scratch.fxs.size() < uw) scratch.fxs.resize(uw);
    std::int32_t* x0s = scratch.x0s.data();
    float* fxs = scratch.fxs.data();
    for (std::int32_t x = 0; x < w; ++x) {
        const float u = (static_cast<float>(region.left + x) + 0.5f) / ff - 0.5f;
        const float uf = std::floor(u);
        x0s[x] = (static_cast<std::int32_t>(uf) - coarse_out.left) * 4;
        fxs[x] = u - uf;
    }
    const std::size_t fw = uw * 4;
    for (std::vector<float>* v : {&scratch.wide_a, &scratch.wide_b})
        if (v->size() < fw) v->resize(fw);
    const std::size_t cn = static_cast<std::size_t>(coarse_out.width()) * 4;
    if (scratch.line.size() < cn) scratch.line.resize(cn);
    float* blurred_row = scratch.line.data();
    float* before = scratch.wide_a.data();  // the widened coarse row above the newest
    float* newest = scratch.wide_b.data();
    std::int32_t next = region.top;  // the next fine row to hand over
    auto enlarge = [&](std::int32_t cy) {
        if (scale && !scaled) {
            // On the coarse grid the scale costs a fraction of what it would on the fine one.
            for (std::size_t i = 0; i < cn; i += 4)
                for (int c = 0; c < 4; ++c) blurred_row[i + c] *= scale[c];
        }
        const float* row = blurred_row;
        float* dst = newest;
        std::int32_t x = 0;
#ifdef NIVORA_SSE2
        // One pixel's four channels per register, the same operations as below.
        for (; x < w; ++x) {
            const float* p = row + x0s[x];
            const __m128 a = _mm_loadu_ps(p), b = _mm_loadu_ps(p + 4);
            _mm_storeu_ps(dst + static_cast<std::size_t>(x) * 4,
                          _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), _mm_set1_ps(fxs[x]))));
        }
#endif
        for (; x < w; ++x) {
            const float* p = row + x0s[x];
            const float fx = fxs[x];
            float* o = dst + static_cast<std::size_t>(x) * 4;
            o[0] = p[0] + (p[4] - p[0]) * fx;
            o[1] = p[1] + (p[5] - p[1]) * fx;
            o[2] = p[2] + (p[6] - p[2]) * fx;
            o[3] = p[3] + (p[7] - p[3]) * fx;
        }
        // Fine row y lies between coarse rows floor(v) and floor(v) + 1, v = (y + ½)/f − ½.
        for (; next < region.bottom; ++next) {
            const float v = (static_cast<float>(next) + 0.5f) / ff - 0.5f;
            const float vf = std::floor(v);
            if (static_cast<std::int32_t>(vf) + 1 != cy) break;
            sink(next, before, newest, v - vf);
        }
        std::swap(before, newest);
    };
    auto blurred_at = [&](std::int32_t) { return blurred_row; };
    if (from_bytes) {
        // The coarse rows are spread as the blur first needs them, into a ring of the
        // 2r + 1 rows its taps read: like the blurred grid, the coarse grid of a whole
        // screen is never held whole.
        ByteSpread bytes(*bgra, spread, scratch, scale);
        const std::int32_t span = 2 * r + 1;
        const std::size_t words =
            ((static_cast<std::size_t>(coarse_in.width()) + kBlock - 1) / kBlock + 63) / 64;
        FloatPlane& ring = scratch.rows;
        ring.reshape(RectI{0, 0, coarse_in.width(), span});
        std::vector<std::uint64_t>& ring_marks = scratch.marks;
        ring_marks.assign(static_cast<std::size_t>(span) * words, 0);
        std::int32_t made = coarse_in.top - 1;  // the last coarse row spread so far
        auto slot = [&](std::int32_t y) {
            while (made < y) {
                ++made;
                const std::int32_t i = (made - coarse_in.top) % span;
                bytes.row(made, ring.row(i),
                          ring_marks.data() + static_cast<std::size_t>(i) * words);
            }
            return (y - coarse_in.top) % span;
        };
        separable_each([&](std::int32_t y) -> const float* { return ring.row(slot(y)); },
                       [&](std::int32_t y) -> const std::uint64_t* {
                           return ring_marks.data() + static_cast<std::size_t>(slot(y)) * words;
                       },
                       sl, coarse_out, scratch, blurred_at, enlarge);
        return;
    }
    separable_plane(coarse, sl, coarse_out, scratch, blurred_at, enlarge);
}

void gaussian_blur(const FetchFn& fetch, const RowFn& fetch_row, float sigma, RectI region,
                   BlurScratch& scratch, FloatPlane& out, const SoftwareBitmap* bgra,
                   BlurOptimization optimization, const float* scale) {
    out = FloatPlane(region);
    const std::size_t n = static_cast<std::size_t>(region.empty() ? 0 : region.width()) * 4;
    gaussian_blur_rows(
        fetch, fetch_row, sigma, region, scratch,
        [&](std::int32_t y, const float* a, const float* b, float t) {
            float* o = out.row(y);
            if (!b) {
                std::copy(a, a + n, o);
                return;
            }
            for (std::size_t i = 0; i < n; ++i) o[i] = a[i] + (b[i] - a[i]) * t;
        },
        bgra, optimization, scale);
}

}  // namespace nivora::software
