/*
 * Tests the frost pattern generator: that a size and seed always give the same segments, the
 * bounds and order of segments, the seed sequence, how unusable sizes are rejected, where nuclei
 * are placed, the density grid, how branches grow, and the background generator thread. Most tests
 * build a pattern with generate_frost, or a FrostGen with make_frost_gen, and check the segments
 * it holds. The thread tests install a thread-setup hook, poll is_finished against a deadline,
 * then call take(). The hook must be cleared afterwards so that later generators do not report to
 * it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "base/pi.h"
#include "frost/frostgen.h"

namespace nivora {
namespace {

// A layer size and the pattern height frost_pattern_height must give for it.
struct LayerSize {
    float width;
    float height;
    float pattern_height;
};

// The expected heights are the layer height scaled to a width of 1920: 1440 × 1920 ÷ 2560 = 1080,
// and 1920 × 1920 ÷ 1080 ≈ 3413.33 for the portrait layer.
constexpr LayerSize kLayers[] = {
    {2560.0f, 1440.0f, 1080.0f},
    {1920.0f, 1080.0f, 1080.0f},
    {1080.0f, 1920.0f, 3413.3333f},  // portrait
};

// Compares every field exactly, with no tolerance, because one size and seed must reproduce the
// pattern bit for bit. Order matters, and a size mismatch fails before any element is read.
bool same_segments(const std::vector<FrostSegment>& a, const std::vector<FrostSegment>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const FrostSegment& x = a[i];
        const FrostSegment& y = b[i];
        if (x.x0 != y.x0 || x.y0 != y.y0 || x.x1 != y.x1 || x.y1 != y.y1 || x.t != y.t ||
            x.width != y.width || x.brightness != y.brightness || x.kind != y.kind) {
            return false;
        }
    }
    return true;
}

TEST(FrostPattern, HeightFollowsTheLayersAspect) {
    for (const LayerSize& layer : kLayers) {
        EXPECT_NEAR(frost_pattern_height(layer.width, layer.height), layer.pattern_height, 0.001f)
            << layer.width << "x" << layer.height;
    }
}

TEST(FrostPattern, SameSizeAndSeedGiveTheSameSegments) {
    const auto a = generate_frost(1920.0f, 1080.0f, 42);
    const auto b = generate_frost(1920.0f, 1080.0f, 42);
    const auto other = generate_frost(1920.0f, 1080.0f, 43);
    // Without this, two empty results would compare equal and the determinism check would prove
    // nothing.
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(same_segments(a, b));
    EXPECT_FALSE(same_segments(a, other));
}

// The painter relies on all of these: pixel coordinates inside the layer, growth times
// normalised to end at exactly 1, ascending order for its binary search, and a clear
// middle.
TEST(FrostPattern, SegmentsLieInTheLayerAndAreSortedByGrowthTime) {
    for (const LayerSize& layer : kLayers) {
        for (const std::uint64_t seed : {1ull, 0x5EEDull, 0xDEADBEEFCAFEull}) {
            SCOPED_TRACE(std::to_string(layer.width) + "x" + std::to_string(layer.height) +
                         " seed " + std::to_string(seed));
            const auto segments = generate_frost(layer.width, layer.height, seed);
            ASSERT_GT(segments.size(), 10000u);

            float largest = 0.0f;
            std::size_t needles = 0;
            std::size_t dots = 0;
            // Scales width limits to the layer: widths allowed at 1920 grow in proportion to the
            // layer's width.
            const float k = layer.width / 1920.0f;
            const float cx = layer.width / 2.0f;
            const float cy = layer.height / 2.0f;
            for (std::size_t i = 0; i < segments.size(); ++i) {
                const FrostSegment& s = segments[i];
                for (const auto& [x, y] : {std::pair{s.x0, s.y0}, std::pair{s.x1, s.y1}}) {
                    ASSERT_GE(x, 0.0f);
                    ASSERT_LT(x, layer.width);
                    ASSERT_GE(y, 0.0f);
                    ASSERT_LT(y, layer.height);
                    // The wavy clear ellipse never shrinks below r = 0.55; nothing grows
                    // well inside that.
                    const float nx = (x - cx) / cx;
                    const float ny = (y - cy) / cy;
                    ASSERT_GE(std::sqrt(0.9f * nx * nx + ny * ny), 0.45f) << "segment " << i;
                }
                ASSERT_GE(s.t, 0.0f);
                ASSERT_LE(s.t, 1.0f);
                if (i > 0) {
                    // t must not fall from one segment to the next; equal times are allowed.
                    ASSERT_LE(segments[i - 1].t, s.t) << "segment " << i;
                }
                ASSERT_GT(s.width, 0.0f);
                ASSERT_LE(s.width, 5.2f * k);  // the widest are rime dots
                ASSERT_GT(s.brightness, 0.2f);
                ASSERT_LE(s.brightness, 1.0f);
                ASSERT_LE(s.kind, 1);
                largest = std::max(largest, s.t);
                if (s.kind == 1) ++needles;
                // A segment with equal end points is a dot.
                if (s.x0 == s.x1 && s.y0 == s.y1) ++dots;
            }
            // Both the largest t and the last t must equal 1 exactly, so the painter's growth ends
            // on the final segment.
            EXPECT_EQ(largest, 1.0f);
            EXPECT_EQ(segments.back().t, 1.0f);
            EXPECT_GT(needles, 0u);
            EXPECT_GT(dots, 0u);
        }
    }
}

// next_frost_seed computes seed × 6364136223846793005 + 1442695040888963407 modulo 2^64. Seed 0
// therefore yields only the increment, and seed 1 yields the multiplier plus the increment.
TEST(FrostPattern, SeedSequenceWrapsAround) {
    EXPECT_EQ(next_frost_seed(0), 1442695040888963407ull);
    EXPECT_EQ(next_frost_seed(1), 6364136223846793005ull + 1442695040888963407ull);
    // (2^64 − 1) × a + c wraps to c − a.
    EXPECT_EQ(next_frost_seed(~0ull), 1442695040888963407ull - 6364136223846793005ull);
}

// Zero, negative, NaN, infinite and denormal sizes must each yield an empty pattern rather than a
// partial one.
TEST(FrostPattern, UnusableLayerSizesGiveNoPattern) {
    const float nan = std::nanf("");
    const float inf = INFINITY;
    const std::pair<float, float> sizes[] = {{0.0f, 1080.0f}, {1920.0f, 0.0f}, {-5.0f, 10.0f},
                                             {nan, 1080.0f},  {1920.0f, inf},  {1e-40f, 1080.0f}};
    for (const auto& [w, h] : sizes) {
        EXPECT_TRUE(generate_frost(w, h, 7).empty()) << w << "x" << h;
    }
}

// Height 1080 with x bounds up to 1919 implies a 1920-wide pattern. Edge nuclei come first, and
// the last 16 lie near the corners. The size check requires more than 8 edge nuclei.
TEST(FrostNuclei, EdgeNucleiThenSixteenInTheCorners) {
    FrostGen gen = make_frost_gen(1080.0f, 99);
    const auto nuclei = place_nuclei(gen);
    ASSERT_GT(nuclei.size(), 16u + 4u * 2u);
    const std::size_t edges = nuclei.size() - 16;
    for (std::size_t i = 0; i < nuclei.size(); ++i) {
        const FrostNucleus& n = nuclei[i];
        EXPECT_EQ(n.corner, i >= edges) << i;
        EXPECT_GE(n.x, 1.0f);
        EXPECT_LE(n.x, 1919.0f);
        EXPECT_GE(n.y, 1.0f);
        EXPECT_LE(n.y, 1079.0f);
        if (!n.corner) {
            const bool on_edge = n.y == 1.0f || n.y == 1079.0f || n.x == 1.0f || n.x == 1919.0f;
            EXPECT_TRUE(on_edge) << i << ": " << n.x << ", " << n.y;
        } else {
            // The nearest corner is picked by the half of the layer in which the nucleus lies.
            const float cx = n.x < 960.0f ? 0.0f : 1920.0f;
            const float cy = n.y < 540.0f ? 0.0f : 1080.0f;
            EXPECT_LE(std::fabs(n.x - cx), 10.0f);
            EXPECT_LE(std::fabs(n.y - cy), 10.0f);
        }
    }
}

// A density of 1000 in every cell pushes local_density far above 0.35, and at that level
// grow_nucleus must emit no segment.
TEST(FrostNuclei, NucleusInDenseFrostGrowsNothing) {
    const FrostNucleus corner{12.0f, 9.0f, true};
    // Empty glass: the corner nucleus grows a fern or a needle from where it sits.
    {
        FrostGen gen = make_frost_gen(1080.0f, 5);
        grow_nucleus(gen, corner);
        ASSERT_FALSE(gen.segments.empty());
        // The first segment must start exactly at the nucleus, with no offset.
        EXPECT_EQ(gen.segments.front().x0, corner.x);
        EXPECT_EQ(gen.segments.front().y0, corner.y);
    }
    // Dense frost in every direction within 30 units: nothing at all.
    {
        FrostGen gen = make_frost_gen(1080.0f, 5);
        std::fill(gen.density.begin(), gen.density.end(), 1000.0f);
        ASSERT_GT(local_density(gen, corner.x + 20.0f, corner.y + 20.0f), 0.35f);
        grow_nucleus(gen, corner);
        EXPECT_TRUE(gen.segments.empty());
    }
}

// Cells are 8 units wide, so there are floor(1920 ÷ 8) + 1 = 241 columns. local_density sums a 6 ×
// 6 block and divides by 2304, which is 36 × 64.
TEST(FrostNuclei, LocalDensityCountsOnlyCellsThatExist) {
    FrostGen gen = make_frost_gen(1080.0f, 5);
    EXPECT_EQ(gen.density_cols, 241);
    EXPECT_EQ(gen.density_rows, 136);  // floor(1080 ÷ 8) + 1
    std::fill(gen.density.begin(), gen.density.end(), 64.0f);
    // 36 cells × 64 ÷ 2304 = 1 in the open; a corner sees only 3 × 3 of them.
    EXPECT_FLOAT_EQ(local_density(gen, 500.0f, 500.0f), 1.0f);
    // At (0, 0) only 9 of the cells exist: 9 × 64 ÷ 2304 = 0.25. At (−100, −100) none exist,
    // giving 0.
    EXPECT_FLOAT_EQ(local_density(gen, 0.0f, 0.0f), 9.0f * 64.0f / 2304.0f);
    EXPECT_FLOAT_EQ(local_density(gen, -100.0f, -100.0f), 0.0f);
}

// The same branch is grown twice, once with paint set and once without. Only the painted run may
// leave density in the grid.
TEST(FrostBranch, FernPaintsDensityButSprinklesDoNot) {
    FrostBranch fern;
    fern.x = 5.0f;
    fern.y = 540.0f;
    fern.angle = 0.0f;
    fern.length = 200.0f;
    fern.width = 3.0f;
    fern.brightness = 0.8f;
    fern.t = 0.2f;
    for (const bool paint : {true, false}) {
        FrostGen gen = make_frost_gen(1080.0f, 11);
        fern.paint = paint;
        grow_branch(gen, fern);
        // More than 80 segments means the branch forked beyond its 80-step stem.
        ASSERT_GT(gen.segments.size(), 80u);  // the stem alone has 200 ÷ 2.5 steps
        float total = 0.0f;
        for (float d : gen.density) total += d;
        if (paint) {
            EXPECT_GT(total, 0.0f);
        } else {
            EXPECT_EQ(total, 0.0f);
        }
        // Side branches grow out after the part of the stem they start from.
        for (const FrostSegment& s : gen.segments) EXPECT_GT(s.t, fern.t);
    }
}

// A 100-unit stem gives 40 steps of 2.5. Each step adds 2.5 ÷ 1100 to t, so step 1 ends at about
// 0.10227.
TEST(FrostBranch, StemGrowsStepByStepAndFadesTowardsTheTip) {
    FrostGen gen = make_frost_gen(1080.0f, 3);
    FrostBranch stem;
    stem.x = 5.0f;
    stem.y = 540.0f;
    stem.length = 100.0f;  // 40 steps of 2.5
    stem.width = 3.0f;
    stem.brightness = 1.0f;
    stem.t = 0.1f;
    grow_branch(gen, stem);
    // The stem's steps are chained end to start. Side branches start from the same
    // points but leave at 25° or more, while the stem itself barely turns.
    std::vector<FrostSegment> chain;
    float x = stem.x;
    float y = stem.y;
    float heading = stem.angle;
    for (const FrostSegment& s : gen.segments) {
        // Skips segments that do not start where the chain ended. Side branches that share a start
        // point are filtered out by heading on the next check.
        if (s.x0 != x || s.y0 != y) continue;
        const float a = std::atan2(s.y1 - s.y0, s.x1 - s.x0);
        if (std::fabs(a - heading) > 0.1f) continue;
        chain.push_back(s);
        x = s.x1;
        y = s.y1;
        heading = a;
    }
    ASSERT_EQ(chain.size(), 40u);
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const float len = std::hypot(chain[i].x1 - chain[i].x0, chain[i].y1 - chain[i].y0);
        EXPECT_NEAR(len, 2.5f, 1e-3f);
        EXPECT_NEAR(chain[i].t, 0.1f + (i + 1) * 2.5f / 1100.0f, 1e-5f);
        if (i > 0) {
            EXPECT_LT(chain[i].width, chain[i - 1].width);
            EXPECT_LT(chain[i].brightness, chain[i - 1].brightness);
        }
    }
    // The first step's width is the branch width plus 0.35. Every later step is narrower and
    // dimmer than the one before it.
    EXPECT_FLOAT_EQ(chain.front().width, 3.35f);
    EXPECT_GT(gen.segments.size(), chain.size());  // it forked
}

// Starting at x = 5 and heading left, the branch leaves the layer within two 2.5-unit steps.
// Starting at the clear centre (960, 540), it grows nothing at all.
TEST(FrostBranch, StopsAtTheBorderAndBeforeTheClearCentre) {
    FrostBranch outward;
    outward.x = 5.0f;
    outward.y = 540.0f;
    outward.angle = kPi;  // straight out of the left edge
    outward.length = 100.0f;
    outward.width = 3.0f;
    outward.brightness = 1.0f;
    FrostGen gen = make_frost_gen(1080.0f, 3);
    grow_branch(gen, outward);
    EXPECT_LE(gen.segments.size(), 2u);

    FrostBranch into_centre = outward;
    into_centre.x = 960.0f;
    into_centre.angle = 0.0f;
    FrostGen gen2 = make_frost_gen(1080.0f, 3);
    grow_branch(gen2, into_centre);
    EXPECT_TRUE(gen2.segments.empty());
}

// These are atomic because the hook runs on the generator's own thread.
std::atomic<int> g_hook_calls{0};
std::atomic<bool> g_hook_named_right{false};

// Records whether the name and priority match and counts the calls. A second call would overwrite
// the first result.
void record_thread_setup(std::string_view name, ThreadPriority priority) {
    g_hook_named_right = name == "frost-generator" && priority == ThreadPriority::BelowNormal;
    g_hook_calls.fetch_add(1);
}

// Yields while polling. It returns false after 60 seconds so that a hung generator fails the test
// instead of blocking it.
bool wait_finished(const FrostGenerator& generator) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!generator.is_finished()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(FrostGeneratorThread, NamesItselfAndHandsBackThePattern) {
    // The hook is installed before start, so the new thread must call it exactly once. It is
    // cleared after take and before the checks.
    set_thread_setup_hook(record_thread_setup);
    FrostGenerator generator = start_frost_generator(1280.0f, 720.0f, 77);
    ASSERT_TRUE(generator.valid());
    ASSERT_TRUE(wait_finished(generator));
    const auto segments = generator.take();
    set_thread_setup_hook(nullptr);
    EXPECT_EQ(g_hook_calls.load(), 1);
    EXPECT_TRUE(g_hook_named_right.load());
    // The threaded result must match a synchronous run bit for bit, and take() leaves the
    // generator invalid.
    EXPECT_TRUE(same_segments(segments, generate_frost(1280.0f, 720.0f, 77)));
    EXPECT_FALSE(generator.valid());
}

// This only requires that replacing or destroying an unfinished generator returns, and that the
// replacement still delivers its pattern.
TEST(FrostGeneratorThread, DroppingAnUnfinishedGeneratorLeavesItToFinish) {
    FrostGenerator replaced = start_frost_generator(1920.0f, 1080.0f, 1);
    replaced = start_frost_generator(64.0f, 64.0f, 2);  // the first one is let go
    ASSERT_TRUE(wait_finished(replaced));
    EXPECT_FALSE(replaced.take().empty());
    { FrostGenerator dropped = start_frost_generator(1920.0f, 1080.0f, 3); }
}

// A zero size still finishes the thread, and take() then yields an empty pattern, matching
// generate_frost.
TEST(FrostGeneratorThread, FailedGenerationGivesAnEmptyPattern) {
    FrostGenerator generator = start_frost_generator(0.0f, 0.0f, 1);
    ASSERT_TRUE(wait_finished(generator));
    EXPECT_TRUE(generator.take().empty());
}

}  // namespace
}  // namespace nivora
