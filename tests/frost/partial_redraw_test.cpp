// The lighting is redone only in the tiles where new strokes landed since a band was last
// lit, and the kept picture only in the cells where something it shows changed. Every
// frame's picture must be the one that relighting whole bands and composing the whole
// picture give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "frost/frostdraw.h"
#include "frost/frostgen.h"
#include "render/software/software_canvas.h"

namespace nivora {
namespace {

struct Painted {
    std::unique_ptr<Canvas> canvas;
    std::unique_ptr<FrostPainter> painter;
};

Painted painted(SizeU size, const FrostState& state, float scale,
                const std::vector<FrostSegment>& pattern) {
    Painted p;
    p.canvas = create_software_canvas(size);
    auto made = FrostPainter::create(
        *p.canvas, size, state, scale, 0x7117, {},
        [&pattern](float, float, std::uint64_t) { return FrostGenerator::ready(pattern); });
    EXPECT_TRUE(made.has_value());
    if (made) p.painter = std::move(*made);
    return p;
}

std::vector<std::uint8_t> bytes(const Bitmap& b) {
    auto read = b.read_back();
    EXPECT_TRUE(read.has_value());
    return read ? read->bytes : std::vector<std::uint8_t>{};
}

struct TileCase {
    std::uint32_t width, height;  // not multiples of the tile size
    float scale;
    bool long_strokes;  // strokes across many cells in every direction added
};

// The pattern with strokes far longer than a cell, each direction once, at times spread
// over the growth; sorted by time again.
std::vector<FrostSegment> with_long_strokes(std::vector<FrostSegment> pattern, SizeU size) {
    const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
    const FrostSegment added[] = {
        {0.1f * w, 0.5f * h, 0.9f * w, 0.5f * h, 0.2f, 3.0f, 1.0f, 0},
        {0.9f * w, 0.2f * h, 0.1f * w, 0.3f * h, 0.35f, 2.0f, 1.0f, 1},
        {0.3f * w, 0.9f * h, 0.35f * w, 0.1f * h, 0.5f, 2.5f, 1.0f, 0},
        {0.8f * w, 0.9f * h, 0.2f * w, 0.15f * h, 0.65f, 1.5f, 0.8f, 1},
    };
    pattern.insert(pattern.end(), std::begin(added), std::end(added));
    std::stable_sort(pattern.begin(), pattern.end(),
                     [](const FrostSegment& a, const FrostSegment& b) { return a.t < b.t; });
    return pattern;
}

class PartialRedraw : public ::testing::TestWithParam<TileCase> {};

TEST_P(PartialRedraw, EveryFrameEqualsRelightingAndComposingWhole) {
    const TileCase c = GetParam();
    const SizeU size{c.width, c.height};
    // Every twentieth stroke of a generated pattern: the whole one (over 200 000 strokes
    // on this small glass) is drawn 1000 a frame and would lag behind the growth, so
    // that no stroke is ever drawn while the front passes it and the front stays dark.
    std::vector<FrostSegment> pattern;
    const auto generated =
        generate_frost(static_cast<float>(c.width), static_cast<float>(c.height), 0xF0057);
    for (std::size_t i = 0; i < generated.size(); i += 20) pattern.push_back(generated[i]);
    ASSERT_GT(pattern.size(), 5000u);
    if (c.long_strokes) pattern = with_long_strokes(std::move(pattern), size);
    FrostState state = new_frost_state(c.width, c.height, c.scale, 0x10A2B);
    Painted tiled = painted(size, state, c.scale, pattern);
    Painted whole = painted(size, state, c.scale, pattern);
    ASSERT_TRUE(tiled.painter && whole.painter);

    // Growing to 0.6, melted away (the progress goes down: both start over, the kept
    // images cleared and the front image left as it was), and grown again to the end.
    int frames = 0;
    for (int i = 0; i <= 600 && !tiled.painter->is_complete(); ++i) {
        const float grown =
            i < 90 ? static_cast<float>(i) / 150.0f : 0.05f + static_cast<float>(i - 90) / 150.0f;
        state.progress = std::min(grown, 1.0f);
        whole.painter->forget_lighting();
        whole.painter->forget_picture();
        ASSERT_TRUE(tiled.painter->prepare(state, *tiled.canvas).has_value());
        ASSERT_TRUE(whole.painter->prepare(state, *whole.canvas).has_value());
        ASSERT_EQ(bytes(tiled.painter->picture()), bytes(whole.painter->picture()))
            << "frame " << i << " at progress " << state.progress;
        ++frames;
    }
    EXPECT_TRUE(tiled.painter->is_complete());
    EXPECT_TRUE(whole.painter->is_complete());
    EXPECT_GT(tiled.painter->counters().lighting_passes, 20u);
    EXPECT_EQ(tiled.painter->counters().restarts, 2u);  // the first pattern and the regrowth
    EXPECT_GT(frames, 200);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PartialRedraw,
                         ::testing::Values(TileCase{300, 170, 1.0f, false},
                                           TileCase{250, 190, 1.5f, false},
                                           TileCase{260, 150, 1.0f, true}));

}  // namespace
}  // namespace nivora
