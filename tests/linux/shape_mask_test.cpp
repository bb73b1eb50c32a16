#include "linux/shape_mask.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace nivora {
namespace {

// A premultiplied BGRA image `width` x `height` whose alpha bytes are given row by row
// (colour bytes equal to the alpha, as white drawn premultiplied is); rows padded by
// 8 bytes so the pitch is not the width.
struct Image {
    std::uint32_t width, height, pitch;
    std::vector<std::uint8_t> bytes;
};

Image image(std::uint32_t width, std::vector<std::vector<std::uint8_t>> alpha_rows) {
    Image im{width, static_cast<std::uint32_t>(alpha_rows.size()), width * 4 + 8, {}};
    im.bytes.assign(std::size_t{im.pitch} * im.height, 0xee);  // padding is not pixels
    for (std::uint32_t y = 0; y < im.height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) im.bytes[y * im.pitch + x * 4 + c] = alpha_rows[y][x];
    return im;
}

TEST(ShapeMask, RowBytesFollowTheScanlinePad) {
    struct Case {
        std::uint32_t width, pad, bytes;
    };
    const Case cases[] = {{1, 8, 1},   {8, 8, 1},  {9, 8, 2},   {1, 16, 2},  {16, 16, 2},
                          {17, 16, 4}, {1, 32, 4}, {32, 32, 4}, {33, 32, 8}, {1920, 32, 240},
                          {0, 32, 0},  {9, 0, 2}};  // pad 0 is taken as a byte
    for (const Case& c : cases)
        EXPECT_EQ(mask_row_bytes(c.width, BitmapLayout{c.pad, true}), c.bytes)
            << c.width << " px, pad " << c.pad;
}

TEST(ShapeMask, BitsWhereTheAlphaReachesTheThreshold) {
    // 10 columns: the threshold's edge (127, 128), full, empty, and bits past the 8th.
    const Image im = image(10, {
                                   {0, 127, 128, 255, 0, 0, 0, 0, 0, 200},
                                   {255, 0, 0, 0, 0, 0, 0, 0, 128, 0},
                               });
    struct Case {
        const char* name;
        RectI rect;
        BitmapLayout layout;
        std::vector<std::uint8_t> mask;
    };
    const Case cases[] = {
        // Row 0: pixels 2, 3 and 9 → bits 2, 3 of byte 0, bit 1 of byte 1; pad to 4 bytes.
        {"whole image, low bit first",
         RectI{0, 0, 10, 2},
         {32, true},
         {0x0c, 0x02, 0, 0, /* row 1: pixels 0 and 8 */ 0x01, 0x01, 0, 0}},
        {"whole image, high bit first",
         RectI{0, 0, 10, 2},
         {32, false},
         {0x30, 0x40, 0, 0, 0x80, 0x80, 0, 0}},
        {"byte padding", RectI{0, 0, 10, 2}, {8, true}, {0x0c, 0x02, 0x01, 0x01}},
        // A rectangle's own column 0 is the image's column 2.
        {"inner rectangle", RectI{2, 0, 4, 1}, {8, true}, {0x03}},
        {"below the threshold only", RectI{0, 1, 8, 2}, {8, true}, {0x01}},
        {"past the right edge", RectI{5, 0, 11, 2}, {8, true}, {}},
        {"past the bottom", RectI{0, 1, 10, 3}, {8, true}, {}},
        {"empty", RectI{3, 0, 3, 2}, {8, true}, {}},
        {"left of the image", RectI{-1, 0, 3, 2}, {8, true}, {}},
        {"above the image", RectI{0, -1, 3, 1}, {8, true}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(alpha_mask(im.bytes, im.width, im.height, im.pitch, c.rect, 128, c.layout),
                  c.mask)
            << c.name;
    // Rows packed with no gap between them: the pitch is exactly the width.
    const Image packed = image(2, {{0, 255}, {255, 0}});
    std::vector<std::uint8_t> tight;
    for (std::uint32_t y = 0; y < 2; ++y)
        tight.insert(tight.end(), packed.bytes.begin() + y * packed.pitch,
                     packed.bytes.begin() + y * packed.pitch + 8);
    EXPECT_EQ(alpha_mask(tight, 2, 2, 8, RectI{0, 0, 2, 2}, 128, {8, true}),
              (std::vector<std::uint8_t>{0x02, 0x01}));
    // A pitch shorter than the width, or fewer bytes than pitch and height claim:
    // nothing is read past them.
    EXPECT_TRUE(
        alpha_mask(im.bytes, im.width, im.height, 36, RectI{0, 0, 1, 1}, 128, {8, true}).empty());
    const std::span<const std::uint8_t> short_pixels(im.bytes.data(), im.bytes.size() - 1);
    EXPECT_TRUE(
        alpha_mask(short_pixels, im.width, im.height, im.pitch, RectI{0, 0, 1, 1}, 128, {8, true})
            .empty());
}

}  // namespace
}  // namespace nivora

namespace nivora {
namespace {

TEST(RoundedRectMask, CornersCutWherePixelCentresLeaveTheRounding) {
    // Bits in rows, leftmost pixel first, worked out from the centres (x + 0.5, y + 0.5)
    // against circles of the radius at the corners of the rectangle shrunk by it.
    struct Case {
        std::uint32_t width, height;
        float radius;
        BitmapLayout layout;
        std::vector<std::uint8_t> mask;
    };
    const Case cases[] = {
        // 6x4, radius 2: the corner pixels' centres lie 1.5·√2 > 2 from the circles'
        // centres, their neighbours 1.58 < 2.
        {6, 4, 2.0f, {8, true}, {0x1e, 0x3f, 0x3f, 0x1e}},
        {6, 4, 2.0f, {8, false}, {0x78, 0xfc, 0xfc, 0x78}},
        // Rows padded to 32 bits, the padding clear.
        {6, 4, 2.0f, {32, true}, {0x1e, 0, 0, 0, 0x3f, 0, 0, 0, 0x3f, 0, 0, 0, 0x1e, 0, 0, 0}},
        // A radius beyond half the shorter side is half of it: a 4x4 disc.
        {4, 4, 100.0f, {8, true}, {0x06, 0x0f, 0x0f, 0x06}},
        // No rounding, or a radius that is no number: the whole rectangle.
        {3, 2, 0.0f, {8, true}, {0x07, 0x07}},
        {3, 2, -4.0f, {8, true}, {0x07, 0x07}},
        {3, 2, std::numeric_limits<float>::quiet_NaN(), {8, true}, {0x07, 0x07}},
        // Nothing to cut.
        {0, 4, 2.0f, {8, true}, {}},
        {4, 0, 2.0f, {8, true}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " r " +
                     std::to_string(c.radius) + " pad " + std::to_string(c.layout.scanline_pad));
        EXPECT_EQ(rounded_rect_mask(c.width, c.height, c.radius, c.layout), c.mask);
    }
}

}  // namespace
}  // namespace nivora
