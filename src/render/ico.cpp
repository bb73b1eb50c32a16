/*
 * Packs already encoded PNG images into the bytes of an .ico file. pack_ico writes the 6-byte
 * header, then one 16-byte directory entry per image, each giving the offset where that image's
 * data will sit. It then appends the PNG streams in the same order, so the offsets match. put16
 * and put32 write little-endian values into the growing output.
 */
#include "render/ico.h"

namespace nivora {

namespace {
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
}  // namespace

Result<std::vector<std::uint8_t>> pack_ico(std::span<const IcoImage> images) {
    if (images.empty() || images.size() > 0xFFFF) return fail("pack_ico: 1 to 65535 images");
    std::vector<std::uint8_t> out;
    put16(out, 0);  // reserved
    put16(out, 1);  // type: icon
    put16(out, static_cast<std::uint32_t>(images.size()));
    // The first image's data starts right after the header and the directory. With 3 images it
    // starts at 6 + 16 × 3 = 54, and each later image starts where the one before it ended.
    std::uint64_t offset = 6 + 16 * images.size();
    for (const IcoImage& image : images) {
        if (image.size < 1 || image.size > 256) return fail("pack_ico: sizes run from 1 to 256");
        if (image.png.empty()) return fail("pack_ico: an image without data");
        // A width or height of 256 is written as 0.
        const std::uint8_t side = static_cast<std::uint8_t>(image.size == 256 ? 0 : image.size);
        out.push_back(side);
        out.push_back(side);
        out.push_back(0);  // no palette
        out.push_back(0);  // reserved
        put16(out, 1);     // colour planes
        put16(out, 32);    // bits per pixel
        put32(out, static_cast<std::uint32_t>(image.png.size()));
        if (offset + image.png.size() > 0xFFFFFFFFu) return fail("pack_ico: too large");
        put32(out, static_cast<std::uint32_t>(offset));
        offset += image.png.size();
    }
    for (const IcoImage& image : images) out.insert(out.end(), image.png.begin(), image.png.end());
    return out;
}

}  // namespace nivora
