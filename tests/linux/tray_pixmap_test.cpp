#include "linux/tray_pixmap.h"

#include <gtest/gtest.h>

#include <array>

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
