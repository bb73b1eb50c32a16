/*
 * Implements storage and conversion for the software backend's bitmaps. The constructor sizes a
 * zeroed float RGBA array, or an 8-bit array with per-row content bits that also start zero. The
 * write accessors set those bits, and clear_bytes drops them for whole blocks it zeroes. read_back
 * converts any format to BGRA8. read_region and read_row produce premultiplied float RGBA, with
 * transparent margins outside the bitmap. interval_index builds the float index lazily and keeps
 * its stale bits in step through the float write accessors.
 */
#include "render/software/bitmap.h"

#include <algorithm>
#include <cstring>

namespace nivora::software {

SoftwareBitmap::SoftwareBitmap(SizeU size, PixelFormat format, bool target)
    : size_(size), format_(format), target_(target) {
    const std::size_t n = static_cast<std::size_t>(size.width) * size.height;
    if (format == PixelFormat::Float)
        floats_.assign(n * 4, 0.0f);
    else {
        bytes_.assign(n * bytes_per_pixel(), 0);
        // There is one content bit per 16-pixel block, packed 64 to a word. A 1000-pixel row has
        // 63 blocks and so one word; a 1025-pixel row has 65 blocks and two words.
        const std::uint32_t blocks = (size.width + kContentBlock - 1) / kContentBlock;
        content_words_ = (blocks + 63) / 64;
        content_.assign(static_cast<std::size_t>(size.height) * content_words_, 0);
    }
}

void SoftwareBitmap::clear_bytes(std::int32_t y, std::int32_t x0, std::int32_t n) {
    const std::int32_t x1 = x0 + n;
    const auto w = static_cast<std::int32_t>(size_.width);
    // Only runs whose blocks may hold anything are zeroed. The other pixels are zero bytes
    // already, so skipping them changes nothing.
    content_runs(y, x0, x1, [&](std::int32_t a, std::int32_t b) {
        std::memset(
            bytes_.data() + (static_cast<std::size_t>(y) * size_.width + a) * bytes_per_pixel(), 0,
            static_cast<std::size_t>(b - a) * bytes_per_pixel());
        // The blocks cleared whole hold nothing any more (the last block of a row ends
        // at the row's end).
        const std::int32_t first = (a + kContentBlock - 1) / kContentBlock;
        // Only blocks lying wholly inside [a, b) lose their bit, since a partly cleared block may
        // still hold bytes outside the run. With a = 5, b = 40 only block 1 (pixels 16..31) is
        // cleared. With b = w = 100, last becomes 6, which takes in the short final block 96..99.
        const std::int32_t last = b == w ? (b - 1) / kContentBlock : b / kContentBlock - 1;
        if (first <= last) set_blocks(y, first, last, false);
    });
}

IntervalIndex& SoftwareBitmap::interval_index(const ColorMatrixEffect& matrix,
                                              std::uint32_t entries) const {
    auto same = [&](const ColorMatrixEffect& m) {
        return std::memcmp(m.m, matrix.m, sizeof m.m) == 0 &&
               m.clamp_output == matrix.clamp_output && m.unpremultiply == matrix.unpremultiply;
    };
    // The index is rebuilt, dropping everything it held, when none exists, when the entry count
    // differs, or when the coefficients or either flag differ. Otherwise the existing index is
    // returned unchanged.
    if (!index_ || index_->entries != entries || !same(index_->matrix)) {
        if (!index_) index_ = std::make_unique<IntervalIndex>();
        const std::uint32_t segments =
            (size_.width + IntervalIndex::kSegment - 1) / IntervalIndex::kSegment;
        index_->matrix = matrix;
        index_->entries = entries;
        index_->words = (segments + 63) / 64;
        index_->segments = segments;
        index_->held.assign(static_cast<std::size_t>(size_.height) * segments, 0);
        index_->slots.assign(static_cast<std::size_t>(size_.width) * size_.height, 0);
        index_->values.assign(static_cast<std::size_t>(size_.width) * size_.height, 0.0f);
        // Every segment stale, and no bit past the last segment, which nothing would clear.
        index_->stale.assign(static_cast<std::size_t>(size_.height) * index_->words,
                             ~std::uint64_t{0});
        // This clears the unused high bits of each row's last stale word. For 100 segments there
        // are 2 words and 28 spare bits; shifting right by 28 leaves bits 0..35 set, which are
        // segments 64..99.
        if (const std::uint32_t spare = index_->words * 64 - segments; spare != 0) {
            for (std::uint32_t y = 0; y < size_.height; ++y)
                index_->stale[(static_cast<std::size_t>(y) + 1) * index_->words - 1] >>= spare;
        }
        index_->counts.assign(entries + 1, 0);
        // All w × h pixels are counted under slot value 0, the value every entry of slots was just
        // given.
        index_->counts[0] = size_.width * size_.height;
    }
    return *index_;
}

Result<void> SoftwareBitmap::copy_from_memory(const void* data, std::uint32_t pitch,
                                              std::optional<RectU> area) {
    const RectU r = area.value_or(RectU{0, 0, size_.width, size_.height});
    // An area reaching past the bitmap, or with inverted edges, is rejected. An empty area passes
    // and copies nothing.
    if (r.right > size_.width || r.bottom > size_.height || r.left > r.right || r.top > r.bottom)
        return fail("copy_from_memory: area outside the bitmap", 0x80070057u);
    if (!data) return fail("copy_from_memory: no data", 0x80070057u);
    const auto* src = static_cast<const std::uint8_t*>(data);
    for (std::uint32_t y = r.top; y < r.bottom; ++y) {
        // Source rows are counted from the area's top, so data points at the area's first pixel,
        // not at the bitmap's origin.
        const std::uint8_t* s = src + static_cast<std::size_t>(y - r.top) * pitch;
        const std::int32_t yy = static_cast<std::int32_t>(y);
        if (format_ == PixelFormat::Float) {
            std::memcpy(write_floats(yy, static_cast<std::int32_t>(r.left),
                                     static_cast<std::int32_t>(r.right - r.left)),
                        s, (r.right - r.left) * 16u);
        } else {
            // Going through write_bytes or write_floats records the content bits or the stale
            // index segments for the copied span.
            std::memcpy(write_bytes(yy, static_cast<std::int32_t>(r.left),
                                    static_cast<std::int32_t>(r.right - r.left)),
                        s, (r.right - r.left) * bytes_per_pixel());
        }
    }
    return {};
}

Result<PixelBuffer> SoftwareBitmap::read_back() const {
    PixelBuffer out;
    out.size = size_;
    out.format = PixelFormat::Bgra8;
    out.pitch = size_.width * 4;
    out.bytes.resize(static_cast<std::size_t>(out.pitch) * size_.height);
    for (std::uint32_t y = 0; y < size_.height; ++y) {
        std::uint8_t* d = out.bytes.data() + static_cast<std::size_t>(y) * out.pitch;
        const std::int32_t yy = static_cast<std::int32_t>(y);
        // Rows of BGRA8 are already what the caller gets: one copy per row (an overlay
        // presented by the CPU reads its whole frame back every frame).
        if (format_ == PixelFormat::Bgra8) {
            std::memcpy(d, row_bytes(yy), out.pitch);
            continue;
        }
        for (std::uint32_t x = 0; x < size_.width; ++x, d += 4) {
            switch (format_) {
                case PixelFormat::Bgra8:
                    std::memcpy(d, row_bytes(yy) + x * 4, 4);
                    break;
                case PixelFormat::A8:
                    // A8 holds only coverage, so it reads back as black with that alpha.
                    d[0] = d[1] = d[2] = 0;
                    d[3] = row_bytes(yy)[x];
                    break;
                case PixelFormat::Float: {
                    const float* f = row_floats(yy) + x * 4;
                    // Each colour is capped at the clamped alpha, so the byte pixel stays
                    // premultiplied. A channel of 1.2 with alpha 0.5 becomes 0.5.
                    const float a = std::clamp(f[3], 0.0f, 1.0f);
                    d[0] = to_byte(std::min(f[2], a));
                    d[1] = to_byte(std::min(f[1], a));
                    d[2] = to_byte(std::min(f[0], a));
                    d[3] = to_byte(a);
                    break;
                }
            }
        }
    }
    return out;
}

void SoftwareBitmap::read_region(RectI region, FloatPlane& out) const {
    const RectI inside = intersect(region, RectI{0, 0, static_cast<std::int32_t>(size_.width),
                                                 static_cast<std::int32_t>(size_.height)});
    if (inside.empty()) {
        out = FloatPlane(region);
        return;
    }
    // Every pixel is written: the rows outside the bitmap here, the columns outside it
    // by read_row.
    out.reshape(region);
    const std::size_t row_floats = static_cast<std::size_t>(region.width()) * 4;
    for (std::int32_t y = region.top; y < region.bottom; ++y) {
        if (y < inside.top || y >= inside.bottom) {
            std::fill(out.row(y), out.row(y) + row_floats, 0.0f);
            continue;
        }
        read_row(y, region.left, region.width(), out.row(y));
    }
}

void SoftwareBitmap::read_row(std::int32_t y, std::int32_t x0, std::int32_t n, float* out) const {
    const std::int32_t w = static_cast<std::int32_t>(size_.width);
    if (n <= 0) return;
    // Rows above or below the bitmap, and spans lying wholly left or right of it, come out fully
    // transparent.
    if (y < 0 || y >= static_cast<std::int32_t>(size_.height) || x0 >= w || x0 + n <= 0) {
        std::fill(out, out + static_cast<std::size_t>(n) * 4, 0.0f);
        return;
    }
    // Transparent margins left and right of the bitmap.
    const std::int32_t a = std::max(x0, 0), b = std::min(x0 + n, w);
    std::fill(out, out + static_cast<std::size_t>(a - x0) * 4, 0.0f);
    std::fill(out + static_cast<std::size_t>(b - x0) * 4, out + static_cast<std::size_t>(n) * 4,
              0.0f);
    float* o = out + static_cast<std::size_t>(a - x0) * 4;
    const std::int32_t m = b - a;
    constexpr float k = 1.0f / 255.0f;
    if (format_ == PixelFormat::Float) {
        std::memcpy(o, row_floats(y) + a * 4, static_cast<std::size_t>(m) * 16);
    } else if (format_ == PixelFormat::Bgra8) {
        const std::uint8_t* s = row_bytes(y) + a * 4;
        std::int32_t i = 0;
#ifdef NIVORA_SSE2
        // Four pixels at a time: bytes widened to floats, blue and red swapped.
        const __m128 kv = _mm_set1_ps(k);
        const __m128i z = _mm_setzero_si128();
        for (; i + 4 <= m; i += 4) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i * 4));
            const __m128i lo = _mm_unpacklo_epi8(b, z), hi = _mm_unpackhi_epi8(b, z);
            const __m128i q[4] = {_mm_unpacklo_epi16(lo, z), _mm_unpackhi_epi16(lo, z),
                                  _mm_unpacklo_epi16(hi, z), _mm_unpackhi_epi16(hi, z)};
            for (int j = 0; j < 4; ++j) {
                const __m128 f = _mm_cvtepi32_ps(q[j]);
                // The shuffle takes lanes 2, 1, 0, 3, turning B, G, R, A into R, G, B, A before
                // scaling to 0..1.
                _mm_storeu_ps(o + (i + j) * 4,
                              _mm_mul_ps(_mm_shuffle_ps(f, f, _MM_SHUFFLE(3, 0, 1, 2)), kv));
            }
        }
#endif
        // This handles the pixels the vector loop left over, or every pixel when SSE2 is not used.
        for (; i < m; ++i) {
            o[i * 4 + 0] = static_cast<float>(s[i * 4 + 2]) * k;
            o[i * 4 + 1] = static_cast<float>(s[i * 4 + 1]) * k;
            o[i * 4 + 2] = static_cast<float>(s[i * 4 + 0]) * k;
            o[i * 4 + 3] = static_cast<float>(s[i * 4 + 3]) * k;
        }
    } else {
        const std::uint8_t* s = row_bytes(y) + a;
        for (std::int32_t i = 0; i < m; ++i) {
            o[i * 4 + 0] = o[i * 4 + 1] = o[i * 4 + 2] = 0.0f;
            o[i * 4 + 3] = static_cast<float>(s[i]) * k;
        }
    }
}

}  // namespace nivora::software
