// A JPEG whose Huffman table claims more than 256 symbols, or whose scan names a table
// never defined, is refused before the decoder uses it (it would write past its tables,
// or read uninitialised ones); real pictures decode.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// The scan header's table selectors of component `component`.
std::uint8_t& scan_tables(std::vector<std::uint8_t>& jpeg, std::size_t component) {
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) return jpeg[i + 5 + 2 * component + 1];
    ADD_FAILURE() << "no scan";
    return jpeg[0];
}

TEST(JpegTables, AScanNamingAnUndefinedTableIsRefused) {
    // The writer defines DC and AC tables 0 and 1; table 2 of either kind is undefined.
    for (std::uint8_t tables : {0x21, 0x12, 0x22}) {
        auto jpeg = small_jpeg();
        scan_tables(jpeg, 2) = tables;
        const auto image = decode_image(jpeg);
        ASSERT_FALSE(image) << int{tables};
        EXPECT_EQ(image.error().message, "decode_image: JPEG scan without its Huffman tables");
    }
    auto jpeg = small_jpeg();
    scan_tables(jpeg, 2) = 0x00;  // defined tables, only other ones
    EXPECT_TRUE(decode_image(jpeg));
}

TEST(JpegTables, EveryCutShortCopyIsRefusedWithoutReadingPastIt) {
    // Cut anywhere (in a header, in the entropy-coded data, in fill bytes), a picture
    // is refused; the sanitizer build of this test sees any read beyond the copy.
    const auto whole = small_jpeg();
    for (std::size_t size = 0; size < whole.size(); ++size) {
        for (bool fill : {false, true}) {
            std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + size);
            if (fill) cut.insert(cut.end(), 3, 0xFF);
            EXPECT_FALSE(decode_image(cut)) << size << (fill ? " with fill bytes" : "");
        }
    }
}

TEST(JpegTables, ValidPicturesOfEveryKindDecode) {
    // Sequential and progressive, colour and grey: the checks in front of the decoder
    // must follow each of them to its end.
    const std::filesystem::path seeds = NIVORA_SOURCE_DIR "/fuzz/corpus/image";
    for (const char* name :
         {"rgba_baseline.jpg", "rgba_progressive.jpg", "rgba_grey.jpg", "grey_baseline.jpg"}) {
        std::ifstream in(seeds / name, std::ios::binary);
        ASSERT_TRUE(in) << name;
        // The seeds' first byte chooses the fuzzing target's mode; the picture follows.
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_GT(bytes.size(), 1u);
        const auto image = decode_image(std::span(bytes).subspan(1), (bytes[0] & 1) != 0);
        EXPECT_TRUE(image) << name << ": " << image.error().message;
    }
}

}  // namespace
}  // namespace nivora
