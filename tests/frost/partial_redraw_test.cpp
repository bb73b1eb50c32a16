// The lighting is redone only in the tiles where new strokes landed since a band was last
// lit, and the kept picture only in the cells where something it shows changed. Every
// frame's picture must be the one that relighting whole bands and composing the whole
// picture give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "frost/frostdraw.h"
#include "frost/frostgen.h"
#include "render/forwarding_canvas.h"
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

// The revealed pattern of both painters within the wide rectangle of the band the haze
// pass just worked on (the last pass's band, or all of it once settled): equal bytes.
// The haze is too soft to show every byte of it in the picture.
void expect_same_revealed(const Painted& tiled, const Painted& whole, SizeU size, bool settled,
                          int frame) {
    constexpr std::uint32_t kBands = frost_look::kBands;
    const std::uint32_t band = (tiled.painter->counters().band_halo + kBands - 1) % kBands;
    const RectF wide = frost_band(band, size).wide;
    const auto w = static_cast<std::int32_t>(size.width);
    const std::int32_t left = settled ? 0 : static_cast<std::int32_t>(wide.left);
    const std::int32_t right = settled ? w : static_cast<std::int32_t>(wide.right);
    const std::vector<std::uint8_t> a = bytes(tiled.painter->revealed());
    const std::vector<std::uint8_t> b = bytes(whole.painter->revealed());
    ASSERT_EQ(a.size(), b.size());
    for (std::uint32_t y = 0; y < size.height; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * size.width * 4;
        ASSERT_TRUE(std::equal(a.begin() + row + left * 4, a.begin() + row + right * 4,
                               b.begin() + row + left * 4))
            << "revealed pattern, row " << y << " of band " << band << " at frame " << frame;
    }
}

struct TileCase {
    std::uint32_t width, height;  // not multiples of the tile size
    float scale;
    bool long_strokes;        // strokes across many cells in every direction added
    std::size_t stride = 20;  // every stride-th stroke of a generated pattern
    bool pauses = false;      // the progress stands still now and then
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
    // Every second stroke lags for the first frames only: strokes already due show the
    // moment they are drawn.
    std::vector<FrostSegment> pattern;
    const auto generated =
        generate_frost(static_cast<float>(c.width), static_cast<float>(c.height), 0xF0057);
    for (std::size_t i = 0; i < generated.size(); i += c.stride) pattern.push_back(generated[i]);
    ASSERT_GT(pattern.size(), 5000u);
    if (c.long_strokes) pattern = with_long_strokes(std::move(pattern), size);
    FrostState state = new_frost_state(c.width, c.height, c.scale, 0x10A2B);
    Painted tiled = painted(size, state, c.scale, pattern);
    Painted whole = painted(size, state, c.scale, pattern);
    ASSERT_TRUE(tiled.painter && whole.painter);

    // Growing to 0.6, melted away (the progress goes down: both start over, the kept
    // images cleared and the front image left as it was), and grown again to the end;
    // with pauses, standing still for three frames of every ten (strokes still due are
    // drawn while the tables stay as they are).
    int frames = 0;
    std::uint32_t halo_passes = 0;
    for (int i = 0; i <= 600 && !tiled.painter->is_complete(); ++i) {
        const int j = c.pauses ? i - 3 * (i / 10) - std::max(i % 10 - 7, 0) : i;
        const float grown =
            j < 90 ? static_cast<float>(j) / 150.0f : 0.05f + static_cast<float>(j - 90) / 150.0f;
        state.progress = std::min(grown, 1.0f);
        whole.painter->forget_lighting();
        whole.painter->forget_picture();
        ASSERT_TRUE(tiled.painter->prepare(state, *tiled.canvas).has_value());
        ASSERT_TRUE(whole.painter->prepare(state, *whole.canvas).has_value());
        ASSERT_EQ(bytes(tiled.painter->picture()), bytes(whole.painter->picture()))
            << "frame " << i << " at progress " << state.progress;
        if (tiled.painter->counters().halo_passes != halo_passes) {
            halo_passes = tiled.painter->counters().halo_passes;
            expect_same_revealed(tiled, whole, size, tiled.painter->is_complete(), i);
        }
        ++frames;
    }
    EXPECT_TRUE(tiled.painter->is_complete());
    EXPECT_TRUE(whole.painter->is_complete());
    EXPECT_GT(tiled.painter->counters().lighting_passes, 20u);
    EXPECT_EQ(tiled.painter->counters().restarts, 2u);  // the first pattern and the regrowth
    EXPECT_GT(frames, 200);
}

// A stroke drawn ahead of the front while the progress stands still, across a stroke in
// the front: the front image changes where they cross though the tables do not.
TEST(PartialRedraw, AStrokeDrawnWhileTheProgressStandsStillCrossesTheFront) {
    const SizeU size{200, 120};
    std::vector<FrostSegment> pattern;
    // Small strokes in a corner far from the two, before and between them, so that
    // drawing (1000 strokes a frame) reaches the crossing one frames after the other.
    auto corner = [&](int count, float from, float to) {
        for (int k = 0; k < count; ++k) {
            const float x = 4.0f + static_cast<float>(k % 30),
                        y = 4.0f + static_cast<float>(k / 30 % 30);
            pattern.push_back(
                {x, y, x + 2.0f, y + 1.0f,
                 from + (to - from) * static_cast<float>(k) / static_cast<float>(count), 1.0f, 0.8f,
                 0});
        }
    };
    corner(1300, 0.2f, 0.29f);
    pattern.push_back({60.0f, 60.0f, 140.0f, 60.0f, 0.295f, 3.0f, 1.0f, 0});  // in the front
    corner(1500, 0.31f, 0.34f);
    pattern.push_back({100.0f, 30.0f, 100.0f, 90.0f, 0.35f, 3.0f, 1.0f, 0});  // ahead, across it
    FrostState state = new_frost_state(size.width, size.height, 1.0f, 0x10A2B);
    Painted tiled = painted(size, state, 1.0f, pattern);
    Painted whole = painted(size, state, 1.0f, pattern);
    ASSERT_TRUE(tiled.painter && whole.painter);
    for (int i = 0; i < 8; ++i) {
        state.progress = i == 0 ? 0.0f : 0.3f;
        whole.painter->forget_lighting();
        whole.painter->forget_picture();
        ASSERT_TRUE(tiled.painter->prepare(state, *tiled.canvas).has_value());
        ASSERT_TRUE(whole.painter->prepare(state, *whole.canvas).has_value());
        ASSERT_EQ(bytes(tiled.painter->picture()), bytes(whole.painter->picture()))
            << "frame " << i;
    }
    EXPECT_EQ(tiled.painter->counters().drawn, pattern.size());
}

// The parts of the picture a prepare says it redrew hold every pixel that changed, and a
// prepare that composes nothing redraws nothing.
TEST(PartialRedraw, EveryChangedPixelLiesInAPartSaidToBeRedrawn) {
    const SizeU size{240, 150};
    std::vector<FrostSegment> pattern;
    const auto generated = generate_frost(240.0f, 150.0f, 0xF0057);
    for (std::size_t i = 0; i < generated.size(); i += 20) pattern.push_back(generated[i]);
    FrostState state = new_frost_state(size.width, size.height, 1.0f, 0x10A2B);
    Painted p = painted(size, state, 1.0f, pattern);
    ASSERT_TRUE(p.painter);
    std::vector<std::uint8_t> before;
    int partial_frames = 0;
    for (int i = 0; i <= 200 && !p.painter->is_complete(); ++i) {
        // Every fifth frame the progress stands still.
        state.progress = std::min(static_cast<float>(i - i / 5) / 120.0f, 1.0f);
        ASSERT_TRUE(p.painter->prepare(state, *p.canvas).has_value());
        const std::vector<std::uint8_t> after = bytes(p.painter->picture());
        const std::vector<RectF>& parts = p.painter->redrawn();
        if (parts.size() > 1) ++partial_frames;
        for (std::uint32_t y = 0; y < size.height && before.size() == after.size(); ++y) {
            for (std::uint32_t x = 0; x < size.width; ++x) {
                const std::size_t at = (static_cast<std::size_t>(y) * size.width + x) * 4;
                if (std::equal(after.begin() + at, after.begin() + at + 4, before.begin() + at))
                    continue;
                const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
                const bool inside = std::any_of(parts.begin(), parts.end(), [&](const RectF& r) {
                    return cx > r.left && cx < r.right && cy > r.top && cy < r.bottom;
                });
                ASSERT_TRUE(inside) << "pixel " << x << "," << y << " changed at frame " << i;
            }
        }
        before = after;
    }
    EXPECT_GT(partial_frames, 10);
}

// A canvas that does not redraw in parts: the picture is redrawn whole.
class WholeCanvas final : public ForwardingCanvas {
  public:
    using ForwardingCanvas::ForwardingCanvas;
    bool prefers_partial_redraw() const override { return false; }
};

TEST(PartialRedraw, OnACanvasThatDrawsWholeTheRedrawnPartIsThePicture) {
    const SizeU size{200, 120};
    const auto pattern = generate_frost(200.0f, 120.0f, 0xF0057);
    FrostState state = new_frost_state(size.width, size.height, 1.0f, 0x10A2B);
    auto canvas = std::make_unique<WholeCanvas>(create_software_canvas(size));
    auto made = FrostPainter::create(
        *canvas, size, state, 1.0f, 0x7117, {},
        [&pattern](float, float, std::uint64_t) { return FrostGenerator::ready(pattern); });
    ASSERT_TRUE(made.has_value());
    FrostPainter& painter = **made;
    int composed = 0;
    for (int i = 0; i < 40; ++i) {
        state.progress = static_cast<float>(i) / 100.0f;
        ASSERT_TRUE(painter.prepare(state, *canvas).has_value());
        if (painter.redrawn().empty()) continue;
        ++composed;
        ASSERT_EQ(painter.redrawn().size(), 1u) << "frame " << i;
        const RectF r = painter.redrawn()[0];
        EXPECT_EQ(r.left, 0.0f);
        EXPECT_EQ(r.top, 0.0f);
        EXPECT_EQ(r.right, 200.0f);
        EXPECT_EQ(r.bottom, 120.0f);
    }
    EXPECT_GT(composed, 30);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PartialRedraw,
                         ::testing::Values(TileCase{300, 170, 1.0f, false},
                                           TileCase{250, 190, 1.5f, false},
                                           TileCase{260, 150, 1.0f, true},
                                           TileCase{280, 160, 1.0f, false, 2, true}),
                         [](const ::testing::TestParamInfo<TileCase>& info) {
                             const TileCase& c = info.param;
                             return std::to_string(c.width) + "x" + std::to_string(c.height) +
                                    "_scale" + std::to_string(static_cast<int>(c.scale * 10)) +
                                    (c.long_strokes ? "_long" : "") + "_every" +
                                    std::to_string(c.stride) + (c.pauses ? "_pauses" : "");
                         });

}  // namespace
}  // namespace nivora
