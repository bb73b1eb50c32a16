#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "frost/frostdraw.h"
#include "render/software/bitmap.h"
#include "render/software/software_canvas.h"

namespace nivora {
namespace {

constexpr std::uint32_t kW = 240, kH = 120;
constexpr std::uint64_t kSeed = 0x10A2B ^ 0x5EED;
constexpr std::chrono::nanoseconds kWall{1'700'000'000'123'456'789};

struct Rgba {
    float r, g, b, a;
};

Rgba pixel(const Bitmap& bitmap, int x, int y) {
    auto buffer = bitmap.read_back();
    EXPECT_TRUE(buffer.has_value());
    const std::uint8_t* p =
        buffer->bytes.data() + static_cast<std::size_t>(y) * buffer->pitch + x * 4;
    return {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, p[3] / 255.0f};
}

FrostSegment stroke(float x0, float y0, float x1, float y1, float t, float width = 3.0f,
                    std::uint8_t kind = 0) {
    return FrostSegment{x0, y0, x1, y1, t, width, 1.0f, kind};
}

// A canvas, a frost state and a painter whose patterns come from a queue (the seeds the
// painter asked with are recorded).
struct Glass {
    std::unique_ptr<Canvas> canvas = create_software_canvas({kW, kH});
    FrostState state = new_frost_state(kW, kH, 1.0f, 0x10A2B);
    std::vector<std::vector<FrostSegment>> patterns;
    std::vector<std::uint64_t> seeds;
    bool generator_ready = true;
    std::unique_ptr<FrostPainter> painter;

    explicit Glass(std::vector<std::vector<FrostSegment>> queue = {}) : patterns(std::move(queue)) {
        auto made = FrostPainter::create(*canvas, {kW, kH}, state, 1.0f, kSeed, kWall,
                                         [this](float w, float h, std::uint64_t seed) {
                                             EXPECT_EQ(w, static_cast<float>(kW));
                                             EXPECT_EQ(h, static_cast<float>(kH));
                                             seeds.push_back(seed);
                                             if (!generator_ready) return FrostGenerator{};
                                             std::vector<FrostSegment> next;
                                             if (!patterns.empty()) {
                                                 next = std::move(patterns.front());
                                                 patterns.erase(patterns.begin());
                                             }
                                             return FrostGenerator::ready(std::move(next));
                                         });
        EXPECT_TRUE(made.has_value());
        painter = std::move(*made);
    }

    void at_progress(float p) {
        state.progress = p;
        auto r = painter->prepare(state, *canvas);
        ASSERT_TRUE(r.has_value()) << r.error().describe();
    }
    // Prepares at progress 1 until the painter completes; the number of calls.
    int settle(int limit = 100) {
        for (int i = 1; i <= limit; ++i) {
            at_progress(1.0f);
            if (painter->is_complete()) return i;
        }
        return -1;
    }
    Rgba picture(int x, int y) const { return pixel(painter->picture(), x, y); }
};

// n strokes spread evenly over growth times (0, 1], short horizontal dashes.
std::vector<FrostSegment> many_strokes(std::size_t n) {
    std::vector<FrostSegment> v;
    for (std::size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i + 1) / static_cast<float>(n);
        const float x = static_cast<float>(i % 200) + 10.0f;
        const float y = static_cast<float>((i / 200) % 100) + 10.0f;
        v.push_back(stroke(x, y, x + 2.0f, y, t, 1.0f));
    }
    return v;
}

TEST(FrostTables, RevealAndFrontFollowTheProgress) {
    struct Case {
        float p, v, reveal, front;
    };
    // reveal = 1 − smoothstep((v − (p − 0.002)) ÷ 0.004); front = (1 − (p − v) ÷ 0.012)²
    // for v ≤ p < 1, else 0.
    const float half_front = (1.0f - 0.006f / 0.012f) * (1.0f - 0.006f / 0.012f);
    const Case cases[] = {
        {0.5f, 0.0f, 1.0f, 0.0f},       // long grown: shown, no longer the front
        {0.5f, 0.4995f, 0.95f, 0.77f},  // just arrived: partly revealed, bright front
        {0.5f, 0.494f, 1.0f, half_front}, {0.5f, 0.6f, 0.0f, 0.0f},  // not yet grown
        {1.0f, 1.0f, 0.5f, 0.0f},  // complete: t = 1 at half strength, no front
    };
    for (const Case& c : cases) {
        const auto reveal = frost_reveal_table(c.p);
        const auto front = frost_front_table(c.p);
        ASSERT_EQ(reveal.size(), 1024u);
        ASSERT_EQ(front.size(), 1024u);
        const auto i = static_cast<std::size_t>(c.v * 1023.0f);
        const float v = static_cast<float>(i) / 1023.0f;
        // Recompute the expectation at the table's own sample position.
        const float x = std::clamp((v - (c.p - 0.002f)) / 0.004f, 0.0f, 1.0f);
        const float expect_reveal = 1.0f - x * x * (3.0f - 2.0f * x);
        EXPECT_NEAR(reveal[i], expect_reveal, 1e-4f) << c.p << " " << c.v;
        EXPECT_NEAR(reveal[i], c.reveal, 0.2f) << c.p << " " << c.v;
        float expect_front = 0.0f;
        if (c.p < 1.0f && v <= c.p) {
            const float f = std::max(1.0f - (c.p - v) / 0.012f, 0.0f);
            expect_front = f * f;
        }
        EXPECT_NEAR(front[i], expect_front, 1e-4f) << c.p << " " << c.v;
        EXPECT_NEAR(front[i], c.front, 0.1f) << c.p << " " << c.v;
    }
}

TEST(FrostTables, SegmentsDueLookEightHundredthsAhead) {
    const std::vector<FrostSegment> s = {stroke(0, 0, 1, 1, 0.1f), stroke(0, 0, 1, 1, 0.2f),
                                         stroke(0, 0, 1, 1, 0.28f), stroke(0, 0, 1, 1, 0.3f),
                                         stroke(0, 0, 1, 1, 1.0f)};
    EXPECT_EQ(frost_segments_due(s, 0.0f), 0u);
    EXPECT_EQ(frost_segments_due(s, 0.025f), 1u);
    EXPECT_EQ(frost_segments_due(s, 0.2f), 3u);   // up to 0.28 inclusive
    EXPECT_EQ(frost_segments_due(s, 0.95f), 5u);  // capped at 1
}

TEST(FrostPainter, SeedsFollowTheSequenceFromTheWallClock) {
    Glass g(std::vector<std::vector<FrostSegment>>(2));
    const std::uint64_t mixed = kSeed ^ static_cast<std::uint64_t>(kWall.count());
    ASSERT_EQ(g.seeds.size(), 1u);
    EXPECT_EQ(g.seeds[0], next_frost_seed(mixed));
    g.at_progress(0.1f);  // the first restart takes that pattern and starts the next
    ASSERT_EQ(g.seeds.size(), 2u);
    EXPECT_EQ(g.seeds[1], next_frost_seed(next_frost_seed(g.seeds[0])));
    EXPECT_EQ(g.painter->counters().restarts, 1u);
}

TEST(FrostPainter, StrokesAreDrawnInBoundedBatchesAhead) {
    Glass g({many_strokes(3000)});
    // Progress 1 at once: 350 in the first batch, then 1000 more per call.
    const std::uint32_t expected[] = {350, 1350, 2350, 3000, 3000};
    for (std::uint32_t e : expected) {
        g.at_progress(1.0f);
        EXPECT_EQ(g.painter->counters().drawn, e);
    }

    Glass slow({many_strokes(3000)});
    slow.at_progress(0.05f);
    EXPECT_EQ(slow.painter->counters().drawn, 350u);
    slow.at_progress(0.06f);
    // Due by 0.06 + 0.08: 3000 × 0.14 strokes.
    EXPECT_EQ(slow.painter->counters().drawn, 420u);
}

TEST(FrostPainter, GrowthRevealsOnlyWhatHasGrown) {
    Glass g({{stroke(20, 30, 100, 30, 0.1f), stroke(20, 80, 100, 80, 0.35f)}});
    g.at_progress(0.3f);  // restart, both strokes drawn (0.35 ≤ 0.3 + 0.08)
    EXPECT_EQ(g.painter->counters().drawn, 2u);
    // The crystals appear as the lighting passes over their band (every other frame).
    for (int i = 1; i <= 6; ++i) g.at_progress(0.3f + 0.001f * static_cast<float>(i));
    EXPECT_GT(g.picture(60, 30).a, 0.5f);
    EXPECT_LT(g.picture(60, 80).a, 0.02f);
    g.at_progress(0.5f);
    EXPECT_GT(g.picture(60, 80).a, 0.5f);
}

TEST(FrostPainter, TheGrowingFrontGlows) {
    Glass g({{stroke(20, 30, 100, 30, 0.2f), stroke(20, 80, 100, 80, 0.495f)}});
    g.at_progress(0.1f);
    g.at_progress(0.5f);
    // The stroke that arrived 0.005 ago is lit by the front; the old one is not.
    const Rgba newest = g.picture(60, 80), old = g.picture(60, 30);
    EXPECT_GT(newest.g, old.g + 0.2f);
    // The glow reaches beyond the stroke itself.
    EXPECT_GT(g.picture(60, 82).a, g.picture(60, 32).a + 0.03f);
    // Once the growth has moved on, the stroke is no longer part of the front.
    for (int i = 1; i <= 6; ++i) g.at_progress(0.6f + 0.001f * static_cast<float>(i));
    EXPECT_NEAR(g.picture(60, 82).a, g.picture(60, 32).a, 0.02f);
    // Once complete there is no front.
    g.settle();
    EXPECT_NEAR(g.picture(60, 80).g, g.picture(60, 30).g, 0.02f);
}

TEST(FrostPainter, SettlesAfterTheLightingPassesAndThreeHazePasses) {
    // The restart call draws the strokes; then halo and lighting alternate until the
    // three lighting passes are done (frames 1, 3, 5), and the halo passes of frames
    // 6, 7 and 8 settle it: ten calls in all.
    Glass g({{stroke(20, 30, 100, 30, 0.5f)}});
    EXPECT_EQ(g.settle(), 10);
    const auto c = g.painter->counters();
    EXPECT_EQ(c.settled, 3u);
    // Three band passes plus the final pass over the whole image.
    EXPECT_EQ(c.lighting_passes, 4u);
    EXPECT_EQ(c.halo_passes, 7u);
    // Complete: prepare does nothing more.
    g.at_progress(1.0f);
    EXPECT_EQ(g.painter->counters().frame_count, c.frame_count);
}

TEST(FrostPainter, LightComesFromTheUpperLeftWithABluishHaze) {
    FrostSegment translucent = stroke(40, 60, 200, 60, 0.5f, 8.0f);
    translucent.brightness = 0.5f;
    Glass g({{translucent}});
    ASSERT_GT(g.settle(), 0);
    // The upper rim of the thick stroke faces the light, the lower rim turns away.
    const Rgba upper = g.picture(120, 57), lower = g.picture(120, 63);
    EXPECT_GT(upper.r + upper.g + upper.b, lower.r + lower.g + lower.b + 0.05f);
    // Around the crystal, a faint haze of the colour (0.55, 0.65, 0.85).
    // Just beside the stroke (its edge is at y = 64) the haze is strongest; the colour
    // is read back from bytes, so it is only good to a few hundredths.
    const Rgba haze = g.picture(120, 66);
    EXPECT_GT(haze.a, 0.015f);
    EXPECT_LT(haze.a, 0.2f);
    EXPECT_NEAR(haze.r / haze.a, 0.55f, 0.1f);
    EXPECT_NEAR(haze.g / haze.a, 0.65f, 0.1f);
    EXPECT_NEAR(haze.b / haze.a, 0.85f, 0.1f);
    // Far away from everything, clear glass.
    EXPECT_EQ(g.picture(5, 5).a, 0.0f);
}

// The alpha of column x summed over rows y0 … y1 − 1 of an image: for a horizontal line
// this is its drawn width times its opacity, whatever its anti-aliasing.
float column_alpha(const Bitmap& bitmap, int x, int y0, int y1) {
    float sum = 0.0f;
    for (int y = y0; y < y1; ++y) sum += pixel(bitmap, x, y).a;
    return sum;
}

TEST(FrostPainter, NeedlesAreFainterAndWiderThanFerns) {
    // Needles (kind 1) are drawn at 0.42 of their brightness and 1.15 times their width.
    struct Case {
        std::uint8_t kind;
        float width, brightness, opacity, drawn_width;
    };
    const Case cases[] = {
        {0, 4.0f, 1.0f, 1.0f, 4.0f},
        {1, 4.0f, 1.0f, 0.42f, 4.0f * 1.15f},
        {0, 3.0f, 0.5f, 0.5f, 3.0f},
        {1, 3.0f, 0.5f, 0.5f * 0.42f, 3.0f * 1.15f},
    };
    for (const Case& c : cases) {
        FrostSegment s = stroke(20, 60.5f, 220, 60.5f, 0.5f, c.width, c.kind);
        s.brightness = c.brightness;
        Glass g({{s}});
        ASSERT_GT(g.settle(), 0);
        // Settled at progress 1, the revealed pattern is the pattern itself.
        const Bitmap& revealed = g.painter->revealed();
        EXPECT_NEAR(pixel(revealed, 120, 60).a, c.opacity, 0.01f) << int{c.kind} << " " << c.width;
        EXPECT_NEAR(column_alpha(revealed, 120, 50, 71), c.drawn_width * c.opacity, 0.03f)
            << int{c.kind} << " " << c.width;
    }
}

TEST(FrostPainter, AStrokeShowsWholeAsSoonAsItHasGrown) {
    // The arrival line is 0.6 px wider than the stroke, so its anti-aliased rim pixels
    // carry the stroke's own growth time and appear with it, not later.
    for (const float y : {60.0f, 60.3f, 60.5f}) {
        Glass g({{stroke(20, y, 220, y, 0.5f, 3.0f)}});
        g.at_progress(0.6f);   // the restart draws the stroke
        g.at_progress(0.61f);  // the first haze pass works on band 0, which holds x = 40
        EXPECT_NEAR(column_alpha(g.painter->revealed(), 40, 50, 71), 3.0f, 0.03f) << y;
    }
}

TEST(FrostPainter, AHazePassSeesStrokesBeyondItsBand) {
    // The first haze pass works on the left band (x < 80) but blurs what lies up to its
    // margin beyond: a stroke just right of the band hazes the band's edge at once as
    // much as the haze of the whole image does.
    Glass g({{stroke(96, 10, 96, 110, 0.5f, 16.0f)}});  // its left edge at x = 88
    g.at_progress(1.0f);                                // restart: the stroke is drawn
    g.at_progress(1.0f);                                // frame 0: a haze pass on band 0
    ASSERT_EQ(g.painter->counters().halo_passes, 1u);
    ASSERT_EQ(g.painter->counters().band_halo, 1u);
    const float early = g.picture(79, 60).a;
    EXPECT_GT(early, 0.015f);
    ASSERT_GT(g.settle(), 0);  // ends with a haze pass over the whole image
    EXPECT_NEAR(early, g.picture(79, 60).a, 1.5f / 255.0f);
}

TEST(FrostPainter, LightComesFromTheLeftToo) {
    // A vertical stroke: its left rim faces the light, its right rim turns away.
    FrostSegment s = stroke(120, 20, 120, 100, 0.5f, 8.0f);
    s.brightness = 0.5f;
    Glass g({{s}});
    ASSERT_GT(g.settle(), 0);
    const Rgba left = g.picture(117, 60), right = g.picture(123, 60);
    EXPECT_GT(left.r + left.g + left.b, right.r + right.g + right.b + 0.05f);
}

TEST(FrostPainter, RestartsWithANewPatternAfterMelting) {
    Glass g({{stroke(20, 30, 100, 30, 0.5f)}, {stroke(20, 90, 100, 90, 0.5f)}});
    ASSERT_GT(g.settle(), 0);
    EXPECT_GT(g.picture(60, 30).a, 0.5f);
    g.at_progress(0.0f);  // melted away and freezing again
    g.at_progress(0.9f);
    EXPECT_EQ(g.painter->counters().restarts, 2u);
    ASSERT_GT(g.settle(), 0);
    EXPECT_LT(g.picture(60, 30).a, 0.02f);
    EXPECT_GT(g.picture(60, 90).a, 0.5f);
    EXPECT_EQ(g.seeds.size(), 3u);  // the third pattern is on its way
}

TEST(FrostPainter, WaitsForTheGeneratorWithoutBlocking) {
    Glass g;
    g.generator_ready = false;
    // The generator of the constructor was ready (empty): the first restart takes it and
    // starts one that never finishes.
    g.at_progress(0.5f);
    g.at_progress(0.0f);
    for (int i = 0; i < 5; ++i) g.at_progress(0.5f);
    EXPECT_EQ(g.painter->counters().restarts, 1u);
    EXPECT_FALSE(g.painter->is_complete());
    // Drops and the opacity map still reach the screen.
    g.state.alpha.assign(g.state.alpha.size(), 255);
    g.state.drops.push_back(MeltDrop{100, 60, 3, 4});
    g.canvas->begin_draw();
    g.canvas->clear({0, 0, 0, 0});
    ASSERT_TRUE(g.painter->draw(g.state, *g.canvas).has_value());
    ASSERT_TRUE(g.canvas->end_draw().has_value());
    EXPECT_GT(pixel(*g.canvas->target(), 100, 60).a, 0.5f);
}

// Draws the frost into a cleared frame; the frame's pixel at (x, y).
Rgba drawn_at(Glass& g, int x, int y) {
    g.canvas->begin_draw();
    g.canvas->clear({0, 0, 0, 0});
    EXPECT_TRUE(g.painter->draw(g.state, *g.canvas).has_value());
    EXPECT_TRUE(g.canvas->end_draw().has_value());
    return pixel(*g.canvas->target(), x, y);
}

TEST(FrostPainter, FreezingAgainBeforeTheNextPatternShowsClearGlass) {
    Glass g({{stroke(20, 30, 100, 30, 0.5f, 6.0f)}});
    g.generator_ready = false;  // the pattern after the first never comes
    ASSERT_GT(g.settle(), 0);
    g.state.alpha.assign(g.state.alpha.size(), 255);
    ASSERT_GT(drawn_at(g, 60, 30).a, 0.5f);  // the finished frost, at full strength
    // Melted away, then freezing again: the next pattern is not ready.
    g.at_progress(0.0f);
    g.at_progress(0.05f);
    EXPECT_EQ(g.painter->counters().restarts, 1u);
    EXPECT_EQ(drawn_at(g, 60, 30).a, 0.0f);  // clear glass, not the old frost
    // The drops still run down it.
    g.state.drops.push_back(MeltDrop{150, 60, 3, 4});
    EXPECT_GT(drawn_at(g, 150, 60).a, 0.5f);
}

TEST(FrostPainter, ReleasedImagesAreMadeAgainForTheNextPattern) {
    Glass g({{stroke(20, 30, 100, 30, 0.5f, 6.0f)}, {stroke(20, 90, 100, 90, 0.5f, 6.0f)}});
    ASSERT_GT(g.settle(), 0);
    ASSERT_TRUE(g.painter->holds_images());
    const std::size_t seeds = g.seeds.size();
    g.painter->release_images();
    EXPECT_FALSE(g.painter->holds_images());
    EXPECT_FALSE(g.painter->is_complete());
    EXPECT_EQ(g.seeds.size(), seeds);  // the generator that was running is kept
    // Without images only the drops are drawn.
    g.state.alpha.assign(g.state.alpha.size(), 255);
    g.state.drops.push_back(MeltDrop{150, 60, 3, 4});
    EXPECT_EQ(drawn_at(g, 60, 30).a, 0.0f);
    EXPECT_GT(drawn_at(g, 150, 60).a, 0.5f);
    g.state.drops.clear();
    // The next freeze makes them again and grows the next pattern, not the old one.
    g.at_progress(0.05f);
    EXPECT_TRUE(g.painter->holds_images());
    EXPECT_EQ(g.painter->counters().restarts, 2u);
    ASSERT_GT(g.settle(), 0);
    EXPECT_LT(g.picture(60, 30).a, 0.02f);
    EXPECT_GT(g.picture(60, 90).a, 0.5f);
    EXPECT_GT(drawn_at(g, 60, 90).a, 0.5f);
}

TEST(FrostPainter, AnEmptyPatternStillCompletes) {
    Glass g(std::vector<std::vector<FrostSegment>>{std::vector<FrostSegment>{}});
    EXPECT_GT(g.settle(), 0);
    EXPECT_EQ(g.picture(120, 60).a, 0.0f);
}

TEST(FrostPainter, PrepareLeavesTheCanvasAsItFoundIt) {
    Glass g({many_strokes(100)});
    Bitmap* before = g.canvas->target();
    g.at_progress(0.7f);
    g.at_progress(0.8f);
    EXPECT_EQ(g.canvas->target(), before);
    EXPECT_EQ(g.canvas->primitive_blend(), PrimitiveBlend::SourceOver);
    EXPECT_EQ(g.canvas->antialias_mode(), AntialiasMode::PerPrimitive);
}

TEST(FrostPainter, DrawShowsThePictureThroughTheOpacityMapAndTheDrops) {
    Glass g({{stroke(10, 20, 230, 20, 0.5f, 6.0f), stroke(10, 100, 230, 100, 0.5f, 6.0f)}});
    ASSERT_GT(g.settle(), 0);
    // Clear glass on the right half (columns from x = 120 on), full frost on the left.
    for (std::uint32_t r = 0; r < g.state.rows; ++r)
        for (std::uint32_t c = 0; c < g.state.cols; ++c)
            g.state.alpha[r * g.state.cols + c] = c * kFrostCell < 120 ? 255 : 0;
    g.state.drops.push_back(MeltDrop{180, 60, 4, 2});
    g.canvas->begin_draw();
    g.canvas->clear({0, 0, 0, 0});
    ASSERT_TRUE(g.painter->draw(g.state, *g.canvas).has_value());
    ASSERT_TRUE(g.canvas->end_draw().has_value());
    const Bitmap& screen = *g.canvas->target();
    const Rgba frosted = pixel(screen, 60, 20);
    const Rgba picture = g.picture(60, 20);
    EXPECT_NEAR(frosted.a, picture.a, 0.02f);
    EXPECT_EQ(pixel(screen, 200, 20).a, 0.0f);  // wiped clear
    // The drop: its body and the glint up and to the left of its centre.
    const Rgba body = pixel(screen, 180, 62);
    EXPECT_NEAR(body.a, 0.9f, 0.05f);
    const Rgba glint = pixel(screen, 178, 58);
    EXPECT_GT(glint.r, body.r);

    // One opacity over the whole map (melting half way): the picture at that opacity.
    struct Case {
        std::uint8_t alpha;
        float share;
    };
    for (const Case c : {Case{255, 1.0f}, Case{128, 128.0f / 255.0f}, Case{0, 0.0f}}) {
        g.state.alpha.assign(g.state.alpha.size(), c.alpha);
        g.state.drops.clear();
        g.canvas->begin_draw();
        g.canvas->clear({0, 0, 0, 0});
        ASSERT_TRUE(g.painter->draw(g.state, *g.canvas).has_value());
        ASSERT_TRUE(g.canvas->end_draw().has_value());
        for (int x : {60, 200}) {
            EXPECT_NEAR(pixel(*g.canvas->target(), x, 100).a, g.picture(x, 100).a * c.share, 0.01f)
                << int{c.alpha} << " at " << x;
        }
    }
}

TEST(FrostPainter, CreationFailsCleanlyWhenTheCanvasCannotMakeTheImages) {
    auto canvas = create_software_canvas({4, 4});
    const FrostState state = new_frost_state(20000, 10, 1.0f, 1);
    auto made = FrostPainter::create(*canvas, {20000, 10}, state, 1.0f, 1, kWall,
                                     [](float, float, std::uint64_t) { return FrostGenerator{}; });
    EXPECT_FALSE(made.has_value());
}

}  // namespace
}  // namespace nivora
