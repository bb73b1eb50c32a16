/*
 * Finds which pixels changed between two frames of 4-byte pixels, as rectangles, so that only
 * those parts are sent. A BlockMask holds one bit for each 16-column block of each row; callers
 * mark where drawing happened with mark_columns, merge masks with add_marks and reset them with
 * clear_marks. changed_rects walks the rows in bands and compares only the marked blocks when a
 * valid mask is given. It records changed columns in a per-band scratch array with a per-block
 * summary, turns runs of changed columns into rectangles, and extends a rectangle down when the
 * next band has a run with the same columns.
 */
#include "linux/damage.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace nivora {
namespace {

// Marks the columns of the block [x0, x1) of one row that differ; true when any does.
bool mark_changed(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t x0, std::uint32_t x1,
                  std::vector<std::uint8_t>& column) {
    // One memcmp over the whole block comes first; the per-pixel pass runs only when the block
    // differs.
    if (std::memcmp(a + x0 * 4, b + x0 * 4, (x1 - x0) * 4) == 0) return false;
    for (std::uint32_t x = x0; x < x1; ++x)
        if (std::memcmp(a + x * 4, b + x * 4, 4) != 0) column[x] = 1;
    return true;
}

}  // namespace

BlockMask block_mask(std::uint32_t width, std::uint32_t height) {
    BlockMask m;
    m.width = width;
    m.height = height;
    // Rounds up to whole words: width 1000 has 63 blocks and needs one word; width 1025 has 65
    // blocks and needs two.
    m.words = (width + kDamageBlock * 64 - 1) / (kDamageBlock * 64);
    m.bits.assign(std::size_t{m.words} * height, 0);
    return m;
}

void mark_columns(BlockMask& mask, std::uint32_t y, std::int32_t x0, std::int32_t x1) {
    x0 = std::max(x0, 0);
    x1 = std::min(x1, static_cast<std::int32_t>(mask.width));
    // After clipping, x0 < x1, so x1 - 1 below is not negative.
    if (y >= mask.height || x0 >= x1) return;
    std::uint64_t* row = mask.bits.data() + std::size_t{mask.words} * y;
    const std::uint32_t b0 = static_cast<std::uint32_t>(x0) / kDamageBlock;
    const std::uint32_t b1 = static_cast<std::uint32_t>(x1 - 1) / kDamageBlock;
    // Sets bits b0..b1 one word at a time; for example, x0 = 20 and x1 = 50 give blocks 1..3,
    // which is the word mask 0b1110.
    for (std::uint32_t w = b0 / 64; w <= b1 / 64; ++w) {
        const std::uint32_t lo = w == b0 / 64 ? b0 % 64 : 0;
        const std::uint32_t hi = w == b1 / 64 ? b1 % 64 : 63;
        row[w] |= (~std::uint64_t{0} >> (63 - hi)) & (~std::uint64_t{0} << lo);
    }
}

void clear_marks(BlockMask& mask) {
    std::fill(mask.bits.begin(), mask.bits.end(), std::uint64_t{0});
}

void add_marks(BlockMask& into, const BlockMask& from) {
    if (from.width != into.width || from.height != into.height ||
        from.bits.size() != into.bits.size()) {
        // With sizes that differ, marks cannot be mapped, so every column of every row is marked.
        for (std::uint32_t y = 0; y < into.height; ++y)
            mark_columns(into, y, 0, static_cast<std::int32_t>(into.width));
        return;
    }
    for (std::size_t i = 0; i < into.bits.size(); ++i) into.bits[i] |= from.bits[i];
}

std::vector<RectI> changed_rects(std::span<const std::uint8_t> before,
                                 std::span<const std::uint8_t> after, std::uint32_t width,
                                 std::uint32_t height, std::uint32_t pitch, std::uint32_t band_rows,
                                 std::uint32_t join_gap, const BlockMask* where) {
    std::vector<RectI> rects;
    if (width == 0 || height == 0) return rects;
    const std::uint64_t row_bytes = std::uint64_t{width} * 4;
    // These are the bytes through the end of the last row, which needs no padding after it; the
    // 64-bit arithmetic keeps pitch * (height - 1) from wrapping.
    const std::uint64_t need = std::uint64_t{pitch} * (height - 1) + row_bytes;
    // Frames too short for their size, or rows that overlap, are reported as changed everywhere
    // instead of being compared.
    if (pitch < row_bytes || before.size() < need || after.size() < need) {
        rects.push_back(
            RectI{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)});
        return rects;
    }
    // A mask is used only when its size matches and its words cover every column; otherwise every
    // block is compared.
    if (where != nullptr && (where->width != width || where->height != height ||
                             where->bits.size() != std::size_t{where->words} * height ||
                             std::uint64_t{where->words} * 64 * kDamageBlock < width))
        where = nullptr;
    // With a band of 0, y0 would never advance.
    const std::uint32_t band = std::max<std::uint32_t>(band_rows, 1);
    // Per column of the band, whether it changed; per block, whether any column of it may
    // have, so the search for runs steps over unchanged screen a block at a time.
    std::vector<std::uint8_t> column(width);
    const std::uint32_t blocks = (width + kDamageBlock - 1) / kDamageBlock;
    std::vector<std::uint64_t> touched((blocks + 63) / 64);
    const auto compare = [&](const std::uint8_t* a, const std::uint8_t* b, std::uint32_t block) {
        const std::uint32_t x0 = block * kDamageBlock;
        if (!mark_changed(a, b, x0, std::min(width, x0 + kDamageBlock), column)) return false;
        touched[block / 64] |= std::uint64_t{1} << (block % 64);
        return true;
    };
    // The first changed column from x on, or width.
    const auto next_changed = [&](std::uint32_t x) {
        while (x < width) {
            const std::uint32_t block = x / kDamageBlock;
            // Bits of blocks before x's block are masked off; a zero word means no touched block
            // remains in it, so x jumps to the next word's first column, up to 1024 columns on.
            const std::uint64_t word = touched[block / 64] & (~std::uint64_t{0} << (block % 64));
            if (word == 0) {
                x = (block / 64 + 1) * 64 * kDamageBlock;
                continue;
            }
            const std::uint32_t found =
                (block / 64) * 64 + static_cast<std::uint32_t>(std::countr_zero(word));
            const std::uint32_t end = std::min(width, (found + 1) * kDamageBlock);
            // Scans only inside the first touched block, starting at x if x lies inside it; if
            // that block has no changed column, the outer loop goes on from the block's end.
            for (x = std::max(x, found * kDamageBlock); x < end; ++x)
                if (column[x] != 0) return x;
        }
        return width;
    };
    std::vector<std::size_t> above, here;  // the rectangles reaching the band above, this one
    for (std::uint32_t y0 = 0; y0 < height; y0 += band) {
        const std::uint32_t y1 = std::min(height, y0 + band);
        // top starts past bottom, so a band with no changed rows shows up as bottom <= top.
        std::uint32_t top = y1, bottom = y0;
        for (std::uint32_t y = y0; y < y1; ++y) {
            const std::uint8_t* a = before.data() + std::uint64_t{pitch} * y;
            const std::uint8_t* b = after.data() + std::uint64_t{pitch} * y;
            bool changed = false;
            if (where != nullptr) {
                // Only the marked blocks, a word of marks at a time.
                const std::uint64_t* marks = where->bits.data() + std::size_t{where->words} * y;
                for (std::uint32_t w = 0; w < where->words; ++w) {
                    for (std::uint64_t word = marks[w]; word != 0; word &= word - 1) {
                        const std::uint32_t block =
                            w * 64 + static_cast<std::uint32_t>(std::countr_zero(word));
                        // Bits past the last real block are ignored.
                        if (block >= blocks) break;
                        changed |= compare(a, b, block);
                    }
                }
            } else {
                // Without a mask, an identical row costs a single memcmp.
                if (std::memcmp(a, b, row_bytes) == 0) continue;
                // A block at a time; only a block that differs is looked at closely.
                for (std::uint32_t block = 0; block < blocks; ++block)
                    changed |= compare(a, b, block);
            }
            if (!changed) continue;
            top = std::min(top, y);
            bottom = y + 1;
        }
        here.clear();
        // The clearing loop below can be skipped here: no block differed, so touched and column
        // are still all zero, and no later rectangle can touch these.
        if (bottom <= top) {
            above.clear();
            continue;
        }
        // Runs of changed columns; runs with fewer than `join_gap` unchanged columns
        // between them become one, neighbours always.
        for (std::uint32_t x = next_changed(0); x < width;) {
            const std::uint32_t left = x;
            std::uint32_t right = x + 1;
            for (;;) {
                x = next_changed(right);
                // For example, with join_gap 8, runs 0..9 and 15..19 join because 5 columns lie
                // between them; a run at 30 would not. Adjacent columns (x == right) always join.
                if (x == width || (x > right && x - right >= join_gap)) break;
                right = x + 1;
            }
            // Every run of a band gets the band's first and last changed rows, even if the run
            // changed on fewer of them.
            const RectI r{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                          static_cast<std::int32_t>(right), static_cast<std::int32_t>(bottom)};
            // A rectangle of the band above with the same columns, touching: extended.
            bool joined = false;
            for (const std::size_t i : above) {
                RectI& over = rects[i];
                // Only exactly the same columns extend a rectangle. Indices are kept rather than
                // references because push_back can reallocate rects.
                if (over.left == r.left && over.right == r.right && over.bottom == r.top) {
                    over.bottom = r.bottom;
                    here.push_back(i);
                    joined = true;
                    break;
                }
            }
            if (!joined) {
                here.push_back(rects.size());
                rects.push_back(r);
            }
        }
        std::swap(above, here);
        // The band's marks go for the next one: only the blocks that have any.
        for (std::uint32_t w = 0; w < touched.size(); ++w) {
            for (std::uint64_t word = touched[w]; word != 0; word &= word - 1) {
                const std::uint32_t x0 =
                    (w * 64 + static_cast<std::uint32_t>(std::countr_zero(word))) * kDamageBlock;
                std::fill(column.begin() + x0, column.begin() + std::min(width, x0 + kDamageBlock),
                          std::uint8_t{0});
            }
            touched[w] = 0;
        }
    }
    return rects;
}

}  // namespace nivora
