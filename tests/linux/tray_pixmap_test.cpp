#include "linux/tray_pixmap.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>

namespace nivora {
namespace {

PixelBuffer bgra(std::uint32_t width, std::uint32_t height, std::uint32_t pitch,
                 std::vector<std::uint8_t> bytes) {
    PixelBuffer p;
    p.size = {width, height};
    p.pitch = pitch;
    p.bytes = std::move(bytes);
    return p;
}

TEST(TrayPixmap, PremultipliedBgraBecomesStraightArgbInNetworkOrder) {
    struct Case {
        std::array<std::uint8_t, 4> bgra;  // premultiplied, as the canvas keeps it
        std::array<std::uint8_t, 4> argb;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0, 0, 0}},               // transparent
        {{10, 20, 30, 0}, {0, 0, 0, 0}},            // colour without alpha: nothing
        {{255, 128, 0, 255}, {255, 0, 128, 255}},   // opaque: only the order changes
        {{64, 32, 128, 128}, {128, 255, 64, 128}},  // 128·255/128 = 255, 32·255/128 = 63.75
        {{1, 0, 1, 3}, {3, 85, 0, 85}},             // 1·255/3 = 85
        {{1, 1, 2, 4}, {4, 128, 64, 64}},           // 2·255/4 = 127.5 rounds up
        {{200, 0, 0, 100}, {100, 0, 0, 255}},       // brighter than its alpha: kept at 255
    };
    for (const Case& c : cases) {
        const auto out = status_notifier_pixels(bgra(1, 1, 4, {c.bgra.begin(), c.bgra.end()}));
        ASSERT_EQ(out.size(), 4u);
        EXPECT_EQ((std::array<std::uint8_t, 4>{out[0], out[1], out[2], out[3]}), c.argb)
            << int(c.bgra[0]) << "," << int(c.bgra[1]) << "," << int(c.bgra[2]) << ","
            << int(c.bgra[3]);
    }
}

TEST(TrayPixmap, RowsFollowThePitchAndBadBuffersGiveNothing) {
    // Two rows of two pixels, each row padded by four bytes that must not be read.
    const PixelBuffer padded = bgra(2, 2, 12, {1, 2, 3, 255, 4, 5, 6, 255, 9, 9, 9, 9,  //
                                               7, 8, 9, 255, 0, 0, 0, 0,   9, 9, 9, 9});
    const std::vector<std::uint8_t> expected = {255, 3, 2, 1, 255, 6, 5, 4,
                                                255, 9, 8, 7, 0,   0, 0, 0};
    EXPECT_EQ(status_notifier_pixels(padded), expected);
    // The last row needs no padding after it.
    PixelBuffer tight_end = padded;
    tight_end.bytes.resize(12 + 8);
    EXPECT_EQ(status_notifier_pixels(tight_end), expected);

    PixelBuffer short_buffer = padded;
    short_buffer.bytes.resize(12 + 7);
    EXPECT_TRUE(status_notifier_pixels(short_buffer).empty());
    PixelBuffer narrow_pitch = padded;
    narrow_pitch.pitch = 7;
    EXPECT_TRUE(status_notifier_pixels(narrow_pitch).empty());
    PixelBuffer alpha_only = padded;
    alpha_only.format = PixelFormat::A8;
    EXPECT_TRUE(status_notifier_pixels(alpha_only).empty());
    EXPECT_TRUE(status_notifier_pixels(bgra(0, 0, 0, {})).empty());
}

}  // namespace
}  // namespace nivora

namespace nivora {
namespace {

// One 32-bit pixel of a picture `width` wide, as B, G, R, A.
std::array<std::uint8_t, 4> pixel_at(const std::vector<std::uint8_t>& image, std::uint32_t width,
                                     std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * width + x) * 4;
    return {image[i], image[i + 1], image[i + 2], image[i + 3]};
}

TEST(XEmbedIconImage, IconCentredAndBlendedOverTheBackground) {
    // A 2x2 icon: opaque red, half-transparent white (premultiplied 128), transparent,
    // and one pixel with colour but no alpha (kept as added light, as premultiplied
    // pixels are drawn). Rows 12 bytes apart: the pitch is honoured.
    PixelBuffer icon;
    icon.size = {2, 2};
    icon.pitch = 12;
    icon.bytes = {0, 0, 255, 255, 128, 128, 128, 128, 9, 9, 9, 9,
                  0, 0, 0,   0,   10,  0,   0,   0,   9, 9, 9, 9};
    const std::vector<std::uint8_t> grey(4 * 4 * 4, 100);  // 4x4, every byte 100
    const auto out = xembed_icon_image(icon, 4, 4, grey);
    ASSERT_EQ(out.size(), 4u * 4 * 4);
    // Centred: the icon covers (1, 1) to (2, 2).
    EXPECT_EQ(pixel_at(out, 4, 1, 1), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
    // 128 + 100·127/255 = 128 + 49.8 → 178.
    EXPECT_EQ(pixel_at(out, 4, 2, 1), (std::array<std::uint8_t, 4>{178, 178, 178, 178}));
    EXPECT_EQ(pixel_at(out, 4, 1, 2), (std::array<std::uint8_t, 4>{100, 100, 100, 100}));
    EXPECT_EQ(pixel_at(out, 4, 2, 2), (std::array<std::uint8_t, 4>{110, 100, 100, 100}));
    for (const auto& [x, y] : {std::pair{0u, 0u}, {3u, 3u}, {0u, 2u}, {3u, 1u}})
        EXPECT_EQ(pixel_at(out, 4, x, y), (std::array<std::uint8_t, 4>{100, 100, 100, 100}));

    // No background (an ARGB window): the icon over transparent black.
    const auto bare = xembed_icon_image(icon, 4, 4, {});
    EXPECT_EQ(pixel_at(bare, 4, 2, 1), (std::array<std::uint8_t, 4>{128, 128, 128, 128}));
    EXPECT_EQ(pixel_at(bare, 4, 0, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    // A background of the wrong size counts as none rather than being read past.
    EXPECT_EQ(xembed_icon_image(icon, 4, 4, std::vector<std::uint8_t>(12, 100)), bare);
}

TEST(XEmbedIconImage, IconLargerThanTheWindowIsCutEvenly) {
    // 3x3 icon whose middle pixel alone is opaque white, in a 1x1 window: that pixel.
    PixelBuffer icon;
    icon.size = {3, 3};
    icon.pitch = 12;
    icon.bytes.assign(36, 0);
    for (int i = 0; i < 4; ++i) icon.bytes[16 + i] = 255;
    EXPECT_EQ(xembed_icon_image(icon, 1, 1, {}), (std::vector<std::uint8_t>{255, 255, 255, 255}));
}

TEST(XEmbedIconImage, BadIconBufferGivesNothing) {
    PixelBuffer short_rows;
    short_rows.size = {2, 2};
    short_rows.pitch = 8;
    short_rows.bytes.assign(12, 255);  // needs 16
    EXPECT_TRUE(xembed_icon_image(short_rows, 4, 4, {}).empty());
    PixelBuffer narrow_pitch = short_rows;
    narrow_pitch.pitch = 4;
    narrow_pitch.bytes.assign(64, 255);
    EXPECT_TRUE(xembed_icon_image(narrow_pitch, 4, 4, {}).empty());
}

}  // namespace
}  // namespace nivora
