// A progressive JPEG that ends before all its scans have come (a download cut short, a
// damaged file) still decodes, and its coefficients that no scan has sent count as
// zero: the picture is the coarser one the scans so far describe, never the contents
// of whatever memory the decoder was given.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/image_codec.h"

namespace nivora {
namespace {

// A file of the fuzzing seeds, without the mode byte in front of the picture.
std::vector<std::uint8_t> seed(const char* name) {
    std::ifstream in(std::string(NIVORA_SOURCE_DIR "/fuzz/corpus/image/") + name, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_GT(bytes.size(), 1u) << name;
    if (!bytes.empty()) bytes.erase(bytes.begin());
    return bytes;
}

// Our progressive seed picture cut after its first scan, which sends only the DC values
// of the three components, and closed there.
std::vector<std::uint8_t> dc_scan_only() {
    auto jpeg = seed("rgba_progressive.jpg");
    std::size_t scans = 0;
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA && ++scans == 2) {
            jpeg.resize(i);
            jpeg.push_back(0xFF);
            jpeg.push_back(0xD9);
            return jpeg;
        }
    }
    ADD_FAILURE() << "the seed has no second scan";
    return jpeg;
}

// Leaves the allocator's free memory of every small size filled with `fill`, so that a
// decoder reading memory it never wrote sees that byte.
void dirty_free_memory(std::uint8_t fill) {
    std::vector<void*> blocks;
    for (std::size_t size = 16; size <= 16384; size += 8) {
        void* p = std::malloc(size);
        std::memset(p, fill, size);
        blocks.push_back(p);
    }
    for (void* p : blocks) std::free(p);
}

TEST(JpegProgressive, UnsentCoefficientsAreZeroWhateverTheMemoryHeld) {
    for (const auto& jpeg : {dc_scan_only(),
                             // Found by fuzzing: the first scan's header is damaged into a
                             // refinement (bits 13 to 10) of DC values no scan has sent.
                             seed("regression_jpeg_refining_unsent_values")}) {
        dirty_free_memory(0x00);
        const auto on_zeros = decode_image(jpeg);
        ASSERT_TRUE(on_zeros) << on_zeros.error().message;
        for (std::uint8_t fill : {0x55, 0xA7, 0xFF}) {
            dirty_free_memory(fill);
            const auto image = decode_image(jpeg);
            ASSERT_TRUE(image) << image.error().message;
            EXPECT_EQ(image->pixels, on_zeros->pixels) << "memory filled with " << int{fill};
        }
    }
}

TEST(JpegProgressive, TheDcScanAloneGivesFlatBlocks) {
    // With only DC values every 8 × 8 block of a component is one value; the luma plane
    // is full size, so the grey decode of the cut picture is flat within each block.
    const auto image = decode_image(dc_scan_only(), true);
    ASSERT_TRUE(image) << image.error().message;
    const auto& px = image->pixels;
    const std::uint32_t w = image->size.width, h = image->size.height;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            EXPECT_EQ(px[y * w + x], px[(y / 8 * 8) * w + x / 8 * 8]) << x << "," << y;
}

}  // namespace
}  // namespace nivora
