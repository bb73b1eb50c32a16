#include "render/image_codec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

// The JPEG reader keeps a progressive picture's coefficients in memory it allocates and
// clears only where a first DC scan arrives; a damaged file that refines or adds to
// values no scan has sent would read whatever that memory held before, and show it.
// Unsent coefficients are zero by the format, so every allocation starts cleared.
#define STBI_MALLOC(size) std::calloc(1, size)
#define STBI_REALLOC(block, size) std::realloc(block, size)
#define STBI_FREE(block) std::free(block)
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace nivora {

namespace {

// The JPEG reader of this stb release builds each Huffman table into arrays of 256
// symbols without checking that the table's sixteen counts add up to no more, so a
// damaged table writes past them. Every table the reader can meet follows an 0xFF 0xC4
// marker, so checking each such place first keeps it within bounds; a real JPEG never
// has more than 256 symbols in a table.
bool jpeg_huffman_tables_fit(std::span<const std::uint8_t> bytes) {
    const auto at = [&](std::size_t i) -> unsigned { return i < bytes.size() ? bytes[i] : 0u; };
    for (std::size_t m = 0; m + 1 < bytes.size(); ++m) {
        if (bytes[m] != 0xFF || bytes[m + 1] != 0xC4) continue;
        // The segment's length counts its own two bytes; each table is a class/slot
        // byte, sixteen counts and as many symbols as the counts add up to.
        long left = static_cast<long>(at(m + 2) << 8 | at(m + 3)) - 2;
        std::size_t p = m + 4;
        while (left > 0 && p < bytes.size()) {
            unsigned symbols = 0;
            for (std::size_t i = 1; i <= 16; ++i) symbols += at(p + i);
            if (symbols > 256) return false;
            p += 17 + symbols;
            left -= 17 + static_cast<long>(symbols);
        }
    }
    return true;
}

// What the reader takes for a JPEG: a start-of-image marker, before which it skips any
// number of 0xFF fill bytes.
bool looks_like_jpeg(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes[0] != 0xFF) return false;
    std::size_t i = 1;
    while (i < bytes.size() && bytes[i] == 0xFF) ++i;
    return i < bytes.size() && bytes[i] == 0xD8;
}

// The reader also decodes a scan with whichever Huffman tables its header names, defined
// or not, and an undefined table is uninitialised memory whose code search runs past
// its arrays. So the file is walked segment by segment as the reader walks it, and a
// scan must name only tables defined before it: both kinds in a sequential picture; in
// a progressive one the DC tables in a first DC scan and the AC tables in an AC scan,
// the only ones those scans read. A structure the walk cannot follow is refused too;
// our own pictures never have one.
bool jpeg_scans_use_defined_tables(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    while (i < bytes.size() && bytes[i] == 0xFF) ++i;
    if (i >= bytes.size() || bytes[i] != 0xD8) return false;
    ++i;
    bool defined[2][4] = {};
    bool progressive = false;
    while (true) {
        // The next marker, behind any fill bytes.
        if (i >= bytes.size() || bytes[i] != 0xFF) return false;
        while (i < bytes.size() && bytes[i] == 0xFF) ++i;
        if (i >= bytes.size()) return false;
        const unsigned marker = bytes[i++];
        if (marker == 0xD9) return true;
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) return false;
        if (i + 2 > bytes.size()) return false;
        const std::size_t length = std::size_t{bytes[i]} << 8 | bytes[i + 1];
        if (length < 2 || i + length > bytes.size()) return false;
        const std::span<const std::uint8_t> segment = bytes.subspan(i + 2, length - 2);
        i += length;

        if (marker == 0xC2) progressive = true;
        if (marker == 0xC4) {
            for (std::size_t p = 0; p < segment.size();) {
                const unsigned kind = segment[p] >> 4, slot = segment[p] & 15;
                if (kind > 1 || slot > 3 || p + 17 > segment.size()) return false;
                std::size_t symbols = 0;
                for (std::size_t k = 1; k <= 16; ++k) symbols += segment[p + k];
                defined[kind][slot] = true;
                p += 17 + symbols;
            }
        }
        if (marker != 0xDA) continue;

        if (segment.empty()) return false;
        const std::size_t components = segment[0];
        if (segment.size() < 1 + 2 * components + 3) return false;
        const unsigned first = segment[1 + 2 * components];
        const unsigned high = segment[3 + 2 * components] >> 4;
        const bool uses_dc = !progressive || (first == 0 && high == 0);
        const bool uses_ac = !progressive || first != 0;
        for (std::size_t c = 0; c < components; ++c) {
            const unsigned tables = segment[2 + 2 * c];
            if ((tables >> 4) > 3 || (tables & 15) > 3) return false;
            if (uses_dc && !defined[0][tables >> 4]) return false;
            if (uses_ac && !defined[1][tables & 15]) return false;
        }
        // The entropy-coded data runs to the next marker other than a restart; a 0xFF
        // in the data is followed by a zero.
        while (i + 1 < bytes.size()) {
            if (bytes[i] == 0xFF) {
                std::size_t m = i + 1;
                while (m < bytes.size() && bytes[m] == 0xFF) ++m;
                if (m < bytes.size() && bytes[m] != 0x00 && (bytes[m] < 0xD0 || bytes[m] > 0xD7)) {
                    i = m - 1;
                    break;
                }
                i = m;
            }
            ++i;
        }
    }
}

bool looks_like_png(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return bytes.size() >= 8 && std::equal(kSignature, kSignature + 8, bytes.begin());
}

// The PNG reader sizes its buffer for the compressed data from the lengths the chunks
// announce, before it reads them: a few damaged bytes would make it ask for gigabytes.
// So every chunk up to the end chunk must lie within the file.
bool png_chunks_fit(std::span<const std::uint8_t> bytes) {
    std::size_t at = 8;
    while (at + 12 <= bytes.size()) {
        const std::size_t length = std::size_t{bytes[at]} << 24 | std::size_t{bytes[at + 1]} << 16 |
                                   std::size_t{bytes[at + 2]} << 8 | bytes[at + 3];
        if (length > bytes.size() - at - 12) return false;
        if (std::equal(bytes.begin() + at + 4, bytes.begin() + at + 8, "IEND")) return true;
        at += 12 + length;
    }
    return false;
}

}  // namespace

Result<DecodedImage> decode_image(std::span<const std::uint8_t> bytes, bool grey) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return fail("decode_image: no data");
    if (looks_like_jpeg(bytes) && !jpeg_huffman_tables_fit(bytes))
        return fail("decode_image: corrupt JPEG Huffman table");
    if (looks_like_jpeg(bytes) && !jpeg_scans_use_defined_tables(bytes))
        return fail("decode_image: JPEG scan without its Huffman tables");
    if (looks_like_png(bytes) && !png_chunks_fit(bytes))
        return fail("decode_image: PNG chunk beyond the end of the data");
    int w = 0, h = 0, n = 0;
    const int want = grey ? 1 : 4;
    stbi_uc* px =
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, want);
    if (!px) return fail(std::string("decode_image: ") + stbi_failure_reason());
    DecodedImage out;
    out.size = SizeU{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
    out.channels = static_cast<std::uint32_t>(want);
    out.pixels.assign(px, px + static_cast<std::size_t>(w) * h * want);
    stbi_image_free(px);
    return out;
}

bool premultiply_unless_premultiplied(std::span<std::uint8_t> bgra) {
    const std::size_t n = bgra.size() / 4;
    bool straight = false;
    for (std::size_t i = 0; i < n && !straight; ++i) {
        const std::uint8_t a = bgra[i * 4 + 3];
        straight = bgra[i * 4] > a || bgra[i * 4 + 1] > a || bgra[i * 4 + 2] > a;
    }
    if (!straight) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned a = bgra[i * 4 + 3];
        for (std::size_t c = 0; c < 3; ++c)
            bgra[i * 4 + c] = static_cast<std::uint8_t>(bgra[i * 4 + c] * a / 255u);
    }
    return true;
}

PixelBuffer to_premultiplied_bgra(const DecodedImage& img) {
    PixelBuffer out;
    out.size = img.size;
    out.format = PixelFormat::Bgra8;
    out.pitch = img.size.width * 4;
    const std::size_t n = static_cast<std::size_t>(img.size.width) * img.size.height;
    out.bytes.resize(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t r, g, b, a;
        if (img.channels == 1) {
            r = g = b = img.pixels[i];
            a = 255;
        } else {
            r = img.pixels[i * 4];
            g = img.pixels[i * 4 + 1];
            b = img.pixels[i * 4 + 2];
            a = img.pixels[i * 4 + 3];
        }
        auto pm = [a](unsigned c) { return static_cast<std::uint8_t>((c * a + 127u) / 255u); };
        out.bytes[i * 4] = pm(b);
        out.bytes[i * 4 + 1] = pm(g);
        out.bytes[i * 4 + 2] = pm(r);
        out.bytes[i * 4 + 3] = a;
    }
    return out;
}

}  // namespace nivora
