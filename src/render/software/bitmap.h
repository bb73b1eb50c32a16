#pragma once
// A bitmap of the software backend in its own format (BGRA8, A8 or float RGBA), with
// what it keeps about its content: which blocks of an 8-bit row may hold anything, and
// the interval index of a float bitmap. Reading is through const accessors; every
// write goes through an accessor named for writing, which records what it may change.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "render/canvas.h"
#include "render/software/interval_index.h"
#include "render/software/planes.h"
#include "render/software/simd.h"

namespace nivora::software {

class SoftwareBitmap final : public Bitmap {
  public:
    SoftwareBitmap(SizeU size, PixelFormat format, bool target);

    SizeU size() const override { return size_; }
    PixelFormat format() const override { return format_; }
    bool is_target() const override { return target_; }
    Result<void> copy_from_memory(const void* data, std::uint32_t pitch,
                                  std::optional<RectU> area) override;
    Result<PixelBuffer> read_back() const override;

    std::uint32_t bytes_per_pixel() const {
        return format_ == PixelFormat::Bgra8 ? 4u : format_ == PixelFormat::A8 ? 1u : 0u;
    }
    // Row y of an 8-bit bitmap for reading.
    const std::uint8_t* row_bytes(std::int32_t y) const {
        return bytes_.data() + static_cast<std::size_t>(y) * size_.width * bytes_per_pixel();
    }
    // Row y of an 8-bit bitmap for writing anywhere in it.
    std::uint8_t* write_row_bytes(std::int32_t y) {
        note_content(y, 0, static_cast<std::int32_t>(size_.width));
        return bytes_.data() + static_cast<std::size_t>(y) * size_.width * bytes_per_pixel();
    }
    // Pixels [x0, x0 + n) of row y for writing (inside the bitmap).
    std::uint8_t* write_bytes(std::int32_t y, std::int32_t x0, std::int32_t n) {
        note_content(y, x0, n);
        return bytes_.data() + (static_cast<std::size_t>(y) * size_.width + x0) * bytes_per_pixel();
    }
    // An 8-bit bitmap keeps, per row, which blocks of kContentBlock pixels may hold
    // anything but zero bytes: everything written since the block was last cleared. A
    // sparse layer (the growing frost front, a few pixels in every block of a row) keeps
    // its clearing and blending to what it holds.
    static constexpr std::int32_t kContentBlock = 16;
    // Calls run(a, b) for each run [a, b) of pixels of row y within [x0, x1) that may hold
    // anything, in increasing order; the pixels between the runs are zero bytes.
    template <class Run>
    void content_runs(std::int32_t y, std::int32_t x0, std::int32_t x1, const Run& run) const {
        if (content_.empty()) return;
        x0 = x0 < 0 ? 0 : x0;
        const auto w = static_cast<std::int32_t>(size_.width);
        x1 = x1 > w ? w : x1;
        if (x0 >= x1) return;
        const std::uint64_t* bits = content_.data() + static_cast<std::size_t>(y) * content_words_;
        std::int32_t b = x0 / kContentBlock;
        const std::int32_t last = (x1 - 1) / kContentBlock;
        while (b <= last) {
            b = next_block(bits, b, last, true);
            if (b > last) return;
            const std::int32_t e = next_block(bits, b, last, false);
            const std::int32_t a = b * kContentBlock;
            const std::int32_t z = e * kContentBlock;
            run(a < x0 ? x0 : a, z > x1 ? x1 : z);
            b = e;
        }
    }
    // Sets pixels [x0, x0 + n) of row y of an 8-bit bitmap to zero bytes, touching only
    // those that may hold anything.
    void clear_bytes(std::int32_t y, std::int32_t x0, std::int32_t n);
    // Row y of a float bitmap for reading.
    const float* row_floats(std::int32_t y) const {
        return floats_.data() + static_cast<std::size_t>(y) * size_.width * 4;
    }
    // Row y for writing; the interval index (if any) takes the whole row as rewritten.
    float* write_row_floats(std::int32_t y) {
        if (index_) mark_stale(y, 0, static_cast<std::int32_t>(size_.width));
        return floats_.data() + static_cast<std::size_t>(y) * size_.width * 4;
    }
    // Pixels [x0, x0 + n) of row y for writing (inside the bitmap).
    float* write_floats(std::int32_t y, std::int32_t x0, std::int32_t n) {
        if (index_) mark_stale(y, x0, n);
        return floats_.data() + (static_cast<std::size_t>(y) * size_.width + x0) * 4;
    }

    // Premultiplied RGBA of `region` (clipped to the bitmap; the rest transparent).
    void read_region(RectI region, FloatPlane& out) const;
    // Premultiplied RGBA of the n pixels of row y from x0 on (transparent outside).
    void read_row(std::int32_t y, std::int32_t x0, std::int32_t n, float* out) const;

    // The interval index of a float bitmap for `matrix` and tables of `entries` entries,
    // made (with every slot stale) on first use and whenever either changes.
    IntervalIndex& interval_index(const ColorMatrixEffect& matrix, std::uint32_t entries) const;

  private:
    void note_content(std::int32_t y, std::int32_t x0, std::int32_t n) {
        if (n <= 0 || content_.empty()) return;
        set_blocks(y, x0 / kContentBlock, (x0 + n - 1) / kContentBlock, true);
    }
    // Sets or clears the content bits of blocks [b0, b1] of row y.
    void set_blocks(std::int32_t y, std::int32_t b0, std::int32_t b1, bool on) {
        std::uint64_t* bits = content_.data() + static_cast<std::size_t>(y) * content_words_;
        for (std::int32_t w = b0 >> 6; w <= (b1 >> 6); ++w) {
            const std::int32_t lo = w == (b0 >> 6) ? (b0 & 63) : 0;
            const std::int32_t hi = w == (b1 >> 6) ? (b1 & 63) : 63;
            const std::uint64_t m = (~std::uint64_t{0} >> (63 - hi)) & (~std::uint64_t{0} << lo);
            if (on)
                bits[w] |= m;
            else
                bits[w] &= ~m;
        }
    }
    // The first block from b on (at most last + 1) whose bit is `set`.
    static std::int32_t next_block(const std::uint64_t* bits, std::int32_t b, std::int32_t last,
                                   bool set) {
        while (b <= last) {
            std::uint64_t word = bits[b >> 6];
            if (!set) word = ~word;
            word &= ~std::uint64_t{0} << (b & 63);
            if (word != 0) {
                const std::int32_t found = (b & ~63) + lowest_bit(word);
                return found > last ? last + 1 : found;
            }
            b = (b & ~63) + 64;
        }
        return last + 1;
    }
    void mark_stale(std::int32_t y, std::int32_t x0, std::int32_t n) {
        if (n <= 0) return;
        std::uint64_t* w = index_->stale.data() + static_cast<std::size_t>(y) * index_->words;
        const std::int32_t a = x0 / IntervalIndex::kSegment;
        const std::int32_t b = (x0 + n - 1) / IntervalIndex::kSegment;
        for (std::int32_t s = a; s <= b; ++s) w[s >> 6] |= std::uint64_t{1} << (s & 63);
    }

    SizeU size_;
    PixelFormat format_;
    bool target_;
    mutable std::unique_ptr<IntervalIndex> index_;
    std::vector<std::uint8_t> bytes_;     // Bgra8 and A8
    std::uint32_t content_words_ = 0;     // words of content bits a row
    std::vector<std::uint64_t> content_;  // per row, a bit per block that may hold anything
    std::vector<float> floats_;           // Float: RGBA
};

}  // namespace nivora::software
