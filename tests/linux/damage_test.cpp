#include "linux/damage.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace nivora {
namespace {

struct Frame {
    std::uint32_t width, height, pitch;
    std::vector<std::uint8_t> bytes;
    Frame(std::uint32_t w, std::uint32_t h, std::uint32_t extra = 0)
        : width(w), height(h), pitch(w * 4 + extra), bytes(std::size_t{pitch} * h, 0) {}
    // Changes one byte of the pixel (x, y): any channel counts.
    void touch(std::uint32_t x, std::uint32_t y, std::uint32_t channel = 3) {
        bytes[std::size_t{pitch} * y + x * 4 + channel] ^= 0x5a;
    }
};

std::vector<RectI> diff(const Frame& a, const Frame& b, std::uint32_t band,
                        std::uint32_t gap = 64) {
    return changed_rects(a.bytes, b.bytes, a.width, a.height, a.pitch, band, gap);
}

TEST(Damage, EqualFramesSendNothing) {
    Frame a(64, 48), b(64, 48);
    EXPECT_TRUE(diff(a, b, 16).empty());
}

TEST(Damage, OneBandPerChangedStrip) {
    Frame a(64, 48), b(64, 48);
    b.touch(5, 3, 0);    // band 0: rows 0..15
    b.touch(40, 10, 2);  // band 0 too
    b.touch(63, 47);     // band 2: rows 32..47, last pixel
    const auto rects = diff(a, b, 16);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0], (RectI{5, 3, 41, 11}));
    EXPECT_EQ(rects[1], (RectI{63, 47, 64, 48}));
}

TEST(Damage, TouchingBandsWithTheSameColumnsJoin) {
    Frame a(32, 32), b(32, 32);
    for (std::uint32_t y = 6; y < 26; ++y) {
        b.touch(4, y);
        b.touch(9, y);
    }
    const auto rects = diff(a, b, 8);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0], (RectI{4, 6, 10, 26}));

    // Different columns in the next band: a rectangle of its own.
    Frame c(32, 32);
    c.touch(4, 7);
    c.touch(5, 8);
    const auto two = diff(a, c, 8);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], (RectI{4, 7, 5, 8}));
    EXPECT_EQ(two[1], (RectI{5, 8, 6, 9}));

    // Same columns, but a band without changes between: no joining across it.
    Frame d(32, 32);
    d.touch(4, 2);
    d.touch(4, 20);
    const auto apart = diff(a, d, 8);
    ASSERT_EQ(apart.size(), 2u);
    EXPECT_EQ(apart[1], (RectI{4, 20, 5, 21}));
}

TEST(Damage, DistantChangesInABandStaySeparate) {
    struct Case {
        std::uint32_t second_x;  // the first change is at column 10
        std::uint32_t gap;
        std::size_t rects;
    };
    // Column 10 changed: the unchanged columns up to `second_x` are the gap.
    const Case cases[] = {
        {74, 64, 1},   // 63 unchanged columns: joined
        {75, 64, 2},   // 64: apart
        {200, 64, 2},  //
        {12, 0, 2},    // no joining at all: one column apart is apart
        {11, 0, 1},    // neighbours are one run
    };
    for (const Case& c : cases) {
        Frame a(256, 16), b(256, 16);
        b.touch(10, 3);
        b.touch(c.second_x, 9);
        const auto rects = diff(a, b, 16, c.gap);
        ASSERT_EQ(rects.size(), c.rects) << c.second_x << " gap " << c.gap;
        if (c.rects == 1) {
            EXPECT_EQ(rects[0], (RectI{10, 3, static_cast<std::int32_t>(c.second_x) + 1, 10}));
        } else {
            // Each run over the band's changed rows.
            EXPECT_EQ(rects[0], (RectI{10, 3, 11, 10}));
            EXPECT_EQ(rects[1], (RectI{static_cast<std::int32_t>(c.second_x), 3,
                                       static_cast<std::int32_t>(c.second_x) + 1, 10}));
        }
    }
}

TEST(Damage, EachRunJoinsItsOwnColumnFromTheBandAbove) {
    Frame a(256, 32), b(256, 32);
    for (std::uint32_t y = 4; y < 28; ++y) {
        b.touch(8, y);
        b.touch(200, y);
    }
    b.touch(100, 20);  // only in the second band: a rectangle of its own
    const auto rects = diff(a, b, 16);
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[0], (RectI{8, 4, 9, 28}));
    EXPECT_EQ(rects[1], (RectI{200, 4, 201, 28}));
    EXPECT_EQ(rects[2], (RectI{100, 16, 101, 28}));
}

// Past 1024 columns the blocks' bookkeeping takes a second word: runs on either side of
// its boundary, and across it, come out as in a narrow frame.
TEST(Damage, RunsInWideFrames) {
    Frame a(2100, 4), b(2100, 4);
    for (std::uint32_t x : {10u, 1020u, 1030u, 2099u}) b.touch(x, 1);
    const std::vector<RectI> expected{RectI{10, 1, 11, 2}, RectI{1020, 1, 1031, 2},
                                      RectI{2099, 1, 2100, 2}};
    EXPECT_EQ(diff(a, b, 4), expected);
    BlockMask all = block_mask(2100, 4);
    for (std::uint32_t y = 0; y < 4; ++y) mark_columns(all, y, 0, 2100);
    EXPECT_EQ(changed_rects(a.bytes, b.bytes, 2100, 4, a.pitch, 4, 64, &all), expected);
    // The next band starts clean: only its own change.
    Frame c(2100, 8);
    c.touch(1030, 1);
    c.touch(5, 6);
    Frame d(2100, 8);
    EXPECT_EQ(diff(d, c, 4), (std::vector<RectI>{RectI{1030, 1, 1031, 2}, RectI{5, 6, 6, 7}}));
}

TEST(Damage, OnePixelWideFrames) {
    Frame a(1, 8), b(1, 8);
    b.touch(0, 5);
    const auto rects = diff(a, b, 4);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0], (RectI{0, 5, 1, 6}));
}

TEST(Damage, PaddingBytesBetweenRowsAreIgnored) {
    Frame a(16, 4, 12), b(16, 4, 12);
    b.bytes[16 * 4 + 5] = 0xff;  // in row 0's padding
    EXPECT_TRUE(diff(a, b, 4).empty());
    b.touch(0, 1);
    const auto rects = diff(a, b, 1);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0], (RectI{0, 1, 1, 2}));
}

TEST(Damage, ShortBuffersSendEverything) {
    Frame a(16, 4), b(16, 4);
    b.bytes.pop_back();
    const auto rects = diff(a, b, 4);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0], (RectI{0, 0, 16, 4}));
    EXPECT_TRUE(changed_rects(a.bytes, a.bytes, 0, 4, 64, 4, 64).empty());
    // A pitch shorter than a row cannot describe the frame: everything is sent.
    const auto narrow = changed_rects(a.bytes, a.bytes, 16, 4, 60, 4, 64);
    ASSERT_EQ(narrow.size(), 1u);
    EXPECT_EQ(narrow[0], (RectI{0, 0, 16, 4}));
    // A band of 0 rows counts as 1.
    Frame c(16, 4);
    c.touch(2, 2);
    ASSERT_EQ(changed_rects(a.bytes, c.bytes, 16, 4, 64, 0, 64).size(), 1u);
}

// Marked blocks of row y as a string, '#' marked and '.' not, for readable expectations.
std::string marks(const BlockMask& m, std::uint32_t y) {
    std::string out;
    for (std::uint32_t b = 0; b * kDamageBlock < m.width; ++b)
        out += (m.bits[std::size_t{m.words} * y + b / 64] >> (b % 64)) & 1u ? '#' : '.';
    return out;
}

TEST(DamageMask, ColumnsMarkTheBlocksHoldingThem) {
    struct Case {
        std::int32_t x0, x1;
        const char* blocks;  // of a 100-pixel row: seven blocks, the last one short
    };
    const Case cases[] = {
        {0, 1, "#......"},     {15, 17, "##....."},  {16, 32, ".#....."}, {-40, 5, "#......"},
        {90, 500, ".....##"},  {96, 100, "......#"}, {30, 30, "......."}, {40, 20, "......."},
        {100, 120, "......."}, {0, 100, "#######"},
    };
    for (const Case& c : cases) {
        BlockMask m = block_mask(100, 3);
        mark_columns(m, 1, c.x0, c.x1);
        EXPECT_EQ(marks(m, 1), c.blocks) << c.x0 << ".." << c.x1;
        EXPECT_EQ(marks(m, 0), ".......");
        EXPECT_EQ(marks(m, 2), ".......");
    }
    // Rows past the frame mark nothing; a row across the 64-block word boundary marks both
    // words.
    BlockMask m = block_mask(100, 3);
    mark_columns(m, 3, 0, 100);
    for (std::uint64_t w : m.bits) EXPECT_EQ(w, 0u);
    BlockMask wide = block_mask(2100, 1);
    ASSERT_EQ(wide.words, 3u);
    mark_columns(wide, 0, 63 * 16 + 3, 64 * 16 + 1);
    EXPECT_EQ(wide.bits[0], std::uint64_t{1} << 63);
    EXPECT_EQ(wide.bits[1], 1u);
    EXPECT_EQ(wide.bits[2], 0u);
}

TEST(DamageMask, MarksAddUpAndAMaskOfAnotherSizeMarksEverything) {
    BlockMask a = block_mask(64, 2), b = block_mask(64, 2);
    mark_columns(a, 0, 0, 1);
    mark_columns(b, 0, 50, 51);
    mark_columns(b, 1, 40, 41);
    add_marks(a, b);
    EXPECT_EQ(marks(a, 0), "#..#");
    EXPECT_EQ(marks(a, 1), "..#.");
    clear_marks(a);
    EXPECT_EQ(marks(a, 0), "....");
    EXPECT_EQ(marks(a, 1), "....");
    add_marks(a, block_mask(64, 3));
    EXPECT_EQ(marks(a, 0), "####");
    EXPECT_EQ(marks(a, 1), "####");
    // The same size said, but not the marks of it.
    BlockMask c = block_mask(64, 2);
    BlockMask short_bits = block_mask(64, 2);
    short_bits.bits.pop_back();
    add_marks(c, short_bits);
    EXPECT_EQ(marks(c, 0), "####");
    EXPECT_EQ(marks(c, 1), "####");
}

// Frames that both hold pictures: each changed pixel is found where it is, whatever the
// rest of the two frames holds, with a mask over everything and without one.
TEST(Damage, FramesWithPicturesCompareLikeForLike) {
    Frame a(80, 20);
    for (std::size_t i = 0; i < a.bytes.size(); ++i) a.bytes[i] = static_cast<std::uint8_t>(i * 7);
    Frame b = a;
    b.touch(21, 2, 1);  // the second block, off its start
    b.touch(79, 19);    // the last pixel
    const std::vector<RectI> expected{RectI{21, 2, 22, 3}, RectI{79, 19, 80, 20}};
    EXPECT_EQ(diff(a, b, 4), expected);
    BlockMask all = block_mask(80, 20);
    for (std::uint32_t y = 0; y < 20; ++y) mark_columns(all, y, 0, 80);
    EXPECT_EQ(changed_rects(a.bytes, b.bytes, 80, 20, a.pitch, 4, 64, &all), expected);
    EXPECT_TRUE(diff(a, a, 4).empty());
}

// Only marked blocks are compared: a change elsewhere is taken as none (the caller knows
// both frames agree there); a change in a marked block is found exactly as without a mask.
TEST(DamageMask, OnlyMarkedBlocksAreCompared) {
    Frame a(96, 40), b(96, 40);
    b.touch(20, 5);   // block 1 of row 5
    b.touch(70, 30);  // block 4 of row 30
    b.touch(3, 31);   // block 0 of row 31
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint32_t, std::int32_t>> marked;  // (row, column)
        std::vector<RectI> rects;
    };
    const Case cases[] = {
        {"nothing marked", {}, {}},
        {"one change's block", {{5, 16}}, {RectI{20, 5, 21, 6}}},
        {"its row but another block", {{5, 40}, {5, 90}}, {}},
        {"its block but another row", {{6, 20}}, {}},
        // Columns 3 and 70 are 66 unchanged columns apart: two runs over rows 30 and 31.
        {"every change",
         {{5, 31}, {30, 64}, {31, 0}},
         {RectI{20, 5, 21, 6}, RectI{3, 30, 4, 32}, RectI{70, 30, 71, 32}}},
    };
    for (const Case& c : cases) {
        BlockMask m = block_mask(96, 40);
        for (auto [row, column] : c.marked) mark_columns(m, row, column, column + 1);
        EXPECT_EQ(changed_rects(a.bytes, b.bytes, 96, 40, a.pitch, 16, 64, &m), c.rects) << c.what;
    }
    // Every change marked gives what the whole comparison gives.
    BlockMask all = block_mask(96, 40);
    mark_columns(all, 5, 20, 21);
    mark_columns(all, 30, 70, 71);
    mark_columns(all, 31, 3, 4);
    EXPECT_EQ(changed_rects(a.bytes, b.bytes, 96, 40, a.pitch, 16, 64, &all), diff(a, b, 16));
}

TEST(DamageMask, AMaskOfAnotherSizeIsNotTrusted) {
    Frame a(64, 8), b(64, 8);
    b.touch(50, 6);
    for (const BlockMask& m : {block_mask(48, 8), block_mask(64, 7), BlockMask{64, 8, 0, {}}}) {
        const auto rects = changed_rects(a.bytes, b.bytes, 64, 8, a.pitch, 8, 64, &m);
        EXPECT_EQ(rects, (std::vector<RectI>{RectI{50, 6, 51, 7}})) << m.width << "x" << m.height;
    }
}

}  // namespace
}  // namespace nivora
