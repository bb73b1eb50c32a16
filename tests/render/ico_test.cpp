/*
 * Tests pack_ico, which packs PNG images into an icon file: a 6-byte header, then one 16-byte
 * directory entry per image, then the PNG bytes in input order.
 */
#include "render/ico.h"

#include <gtest/gtest.h>

namespace nivora {
namespace {

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    // Reads a little-endian 32-bit value; the top byte is widened first so that shifting it by 24
    // stays unsigned.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

TEST(Ico, DirectoryDescribesEachPngImage) {
    const std::vector<IcoImage> images = {{16, {1, 2, 3}}, {256, {4, 5}}, {48, {6}}};
    const auto ico = pack_ico(images);
    ASSERT_TRUE(ico);
    const auto& b = *ico;
    // Header plus three entries plus 3 + 2 + 1 PNG bytes: 6 + 48 + 6 = 60.
    ASSERT_EQ(b.size(), 6u + 3 * 16 + 6);
    EXPECT_EQ((std::vector<std::uint8_t>(b.begin(), b.begin() + 6)),
              (std::vector<std::uint8_t>{0, 0, 1, 0, 3, 0}));
    const std::uint8_t sides[] = {16, 0, 48};  // 256 is written as 0
    // The PNG data follow the directory, so the offsets run 54, 57, 59.
    std::uint32_t offset = 6 + 3 * 16;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t e = 6 + 16 * i;
        EXPECT_EQ(b[e], sides[i]);
        EXPECT_EQ(b[e + 1], sides[i]);
        EXPECT_EQ(b[e + 2], 0);
        EXPECT_EQ(b[e + 4] | (b[e + 5] << 8), 1);   // planes
        EXPECT_EQ(b[e + 6] | (b[e + 7] << 8), 32);  // bits per pixel
        EXPECT_EQ(le32(b, e + 8), images[i].png.size());
        EXPECT_EQ(le32(b, e + 12), offset);
        EXPECT_EQ(b[offset], images[i].png[0]);
        offset += static_cast<std::uint32_t>(images[i].png.size());
    }
}

TEST(Ico, RejectsWhatAnIconCannotHold) {
    EXPECT_FALSE(pack_ico({}));
    // A side of 257 has no byte encoding, even with 0 standing for 256.
    const IcoImage too_big[] = {{257, {1}}};
    EXPECT_FALSE(pack_ico(too_big));
    const IcoImage zero[] = {{0, {1}}};
    EXPECT_FALSE(pack_ico(zero));
    const IcoImage empty[] = {{16, {}}};
    EXPECT_FALSE(pack_ico(empty));
}

}  // namespace
}  // namespace nivora
