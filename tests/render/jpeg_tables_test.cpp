// A JPEG whose Huffman table claims more than 256 symbols is refused before the
// decoder builds it (the decoder would write past its tables); real pictures decode.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "render/image_codec.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace nivora {
namespace {

constexpr int kWidth = 12, kHeight = 10;

std::vector<std::uint8_t> small_jpeg() {
    std::vector<std::uint8_t> rgb(kWidth * kHeight * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 7);
    std::vector<std::uint8_t> out;
    auto sink = [](void* ctx, void* data, int size) {
        auto* v = static_cast<std::vector<std::uint8_t>*>(ctx);
        const auto* p = static_cast<const std::uint8_t*>(data);
        v->insert(v->end(), p, p + size);
    };
    EXPECT_TRUE(stbi_write_jpg_to_func(sink, &out, kWidth, kHeight, 3, rgb.data(), 90));
    return out;
}

// Offset of the first table's sixteen counts.
std::size_t first_table_counts(const std::vector<std::uint8_t>& jpeg) {
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC4) return i + 5;  // marker, length, class
    ADD_FAILURE() << "no Huffman table";
    return 0;
}

// The first table's counts set so that they add up to `symbols`, and its segment made
// to end with that table.
std::vector<std::uint8_t> with_symbol_count(std::vector<std::uint8_t> jpeg, unsigned symbols) {
    const std::size_t counts = first_table_counts(jpeg);
    const unsigned length = 2 + 17 + symbols;
    jpeg[counts - 3] = static_cast<std::uint8_t>(length >> 8);
    jpeg[counts - 2] = static_cast<std::uint8_t>(length & 0xFF);
    for (std::size_t i = 0; i < 16; ++i) {
        const unsigned n = symbols > 255 ? 255 : symbols;
        jpeg[counts + 15 - i] = static_cast<std::uint8_t>(n);
        symbols -= n;
    }
    return jpeg;
}

TEST(JpegTables, AWrittenJpegDecodes) {
    const auto image = decode_image(small_jpeg());
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(image->size.width, std::uint32_t{kWidth});
    EXPECT_EQ(image->size.height, std::uint32_t{kHeight});
}

TEST(JpegTables, MoreThan256SymbolsAreRefusedBeforeDecoding) {
    for (bool grey : {false, true}) {
        const auto image = decode_image(with_symbol_count(small_jpeg(), 257), grey);
        ASSERT_FALSE(image);
        EXPECT_EQ(image.error().message, "decode_image: corrupt JPEG Huffman table");
    }
}

TEST(JpegTables, FillBytesBeforeTheStartDoNotHideAJpeg) {
    // The decoder skips 0xFF bytes in front of the start-of-image marker, so the check
    // must find such a file too.
    auto jpeg = with_symbol_count(small_jpeg(), 300);
    jpeg.insert(jpeg.begin(), 5, 0xFF);
    const auto image = decode_image(jpeg);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().message, "decode_image: corrupt JPEG Huffman table");

    auto good = small_jpeg();
    good.insert(good.begin(), 5, 0xFF);
    EXPECT_TRUE(decode_image(good));
}

TEST(JpegTables, ExactlyTheLimitIsLeftToTheDecoder) {
    // 256 symbols fit the decoder's tables; whatever it makes of the shifted bytes after
    // them, the refusal is not ours.
    const auto image = decode_image(with_symbol_count(small_jpeg(), 256));
    if (!image) {
        EXPECT_NE(image.error().message, "decode_image: corrupt JPEG Huffman table");
    }
}

}  // namespace
}  // namespace nivora
