// Primitive blends (source-over, add, min, copy) at full and partial coverage, in both
// antialias modes and on 8-bit and float targets; axis-aligned clips with fractional
// edges, nesting and transforms.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_surface.h"

namespace nivora {
namespace {

using testing::Rgba;
using testing::Surface;

void expect_rgba(const Rgba& got, const Rgba& want, float tolerance, const std::string& what) {
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(got[c], want[c], tolerance) << what << ", channel "
                                                << "rgba"[c];
}

// One blend of a source colour onto a cleared destination. `full` is the pixel under
// complete coverage, `half` under half coverage with antialiasing (both premultiplied).
struct BlendCase {
    const char* name;
    PrimitiveBlend blend;
    Color destination;  // straight
    Color source;       // straight
    Rgba full, half;
    bool saturates = false;  // only 8-bit targets clamp the sum
};

const BlendCase kBlendCases[] = {
    {"over translucent",
     PrimitiveBlend::SourceOver,
     {0.4f, 0.8f, 1.0f, 0.5f},
     {1.0f, 0.5f, 0.0f, 0.5f},
     {0.6f, 0.45f, 0.25f, 0.75f},
     {0.4f, 0.425f, 0.375f, 0.625f}},
    {"add translucent",
     PrimitiveBlend::Add,
     {0.4f, 0.8f, 1.0f, 0.5f},
     {1.0f, 0.5f, 0.0f, 0.5f},
     {0.7f, 0.65f, 0.5f, 1.0f},
     {0.45f, 0.525f, 0.5f, 0.75f}},
    {"add saturates at one",
     PrimitiveBlend::Add,
     {0.8f, 0.4f, 0.2f, 1.0f},
     {0.6f, 0.6f, 0.6f, 1.0f},
     {1.0f, 1.0f, 0.8f, 1.0f},
     {1.0f, 0.7f, 0.5f, 1.0f},
     true},
    // Min of opaque colours: the channel minimum, alpha untouched; at an edge the source
    // is first faded towards white by the uncovered share, then the minimum is taken.
    {"min opaque",
     PrimitiveBlend::Min,
     {0.6f, 0.2f, 0.9f, 1.0f},
     {0.3f, 0.5f, 0.3f, 1.0f},
     {0.3f, 0.2f, 0.3f, 1.0f},
     {0.6f, 0.2f, 0.65f, 1.0f}},
    {"min onto translucent",
     PrimitiveBlend::Min,
     {0.4f, 0.8f, 1.0f, 0.5f},
     {0.1f, 0.6f, 0.3f, 1.0f},
     {0.1f, 0.4f, 0.3f, 0.5f},
     {0.2f, 0.4f, 0.5f, 0.5f}},
    // A translucent source takes part as if composed over white: half-transparent black
    // darkens white to grey and keeps it opaque; a transparent source changes nothing.
    {"min translucent source",
     PrimitiveBlend::Min,
     {1.0f, 1.0f, 1.0f, 1.0f},
     {0.0f, 0.0f, 0.0f, 0.5f},
     {0.5f, 0.5f, 0.5f, 1.0f},
     {0.75f, 0.75f, 0.75f, 1.0f}},
    {"min transparent source",
     PrimitiveBlend::Min,
     {0.4f, 0.8f, 1.0f, 0.5f},
     {0.0f, 0.0f, 0.0f, 0.0f},
     {0.2f, 0.4f, 0.5f, 0.5f},
     {0.2f, 0.4f, 0.5f, 0.5f}},
    {"copy translucent",
     PrimitiveBlend::Copy,
     {0.4f, 0.8f, 1.0f, 0.5f},
     {1.0f, 0.5f, 0.0f, 0.5f},
     {0.5f, 0.25f, 0.0f, 0.5f},
     {0.35f, 0.325f, 0.25f, 0.5f}},
    {"copy transparent clears",
     PrimitiveBlend::Copy,
     {1.0f, 1.0f, 1.0f, 1.0f},
     {0.3f, 0.6f, 0.9f, 0.0f},
     {0.0f, 0.0f, 0.0f, 0.0f},
     {0.5f, 0.5f, 0.5f, 0.5f}},
};

Rgba premultiplied(Color c) {
    return {c.r * c.a, c.g * c.a, c.b * c.a, c.a};
}

// Fills [0, right) × [0, 1) of a 4 × 1 target cleared to the destination colour.
std::unique_ptr<Surface> blend_row(const BlendCase& k, PixelFormat format, AntialiasMode aa,
                                   float right) {
    auto s = std::make_unique<Surface>(SizeU{4, 1}, format);
    Canvas& c = *s->canvas;
    c.begin_draw();
    c.clear(k.destination);
    c.set_antialias_mode(aa);
    c.set_primitive_blend(k.blend);
    c.fill_rectangle({0.0f, 0.0f, right, 1.0f}, Brush::solid(k.source));
    c.set_primitive_blend(PrimitiveBlend::SourceOver);
    EXPECT_TRUE(c.end_draw().has_value());
    return s;
}

TEST(PrimitiveBlend, FullAndPartialCoverageFollowTheBlendEquations) {
    for (const BlendCase& k : kBlendCases) {
        for (PixelFormat format : {PixelFormat::Bgra8, PixelFormat::Float}) {
            if (k.saturates && format == PixelFormat::Float) continue;
            const bool bytes = format == PixelFormat::Bgra8;
            const float tol = bytes ? 2.5f / 255.0f : 1e-5f;
            const std::string what = std::string(k.name) + (bytes ? " on bgra8" : " on float");
            // Antialiased: pixel 1 fully covered, pixel 2 half, pixel 3 not at all.
            auto s = blend_row(k, format, AntialiasMode::PerPrimitive, 2.5f);
            expect_rgba(s->at(1, 0), k.full, tol, what + ", full coverage");
            expect_rgba(s->at(2, 0), k.half, tol, what + ", half coverage");
            expect_rgba(s->at(3, 0), premultiplied(k.destination), tol, what + ", outside");
            // Aliased: a pixel is wholly in when its centre is covered, else untouched.
            auto in = blend_row(k, format, AntialiasMode::Aliased, 2.6f);
            expect_rgba(in->at(2, 0), k.full, tol, what + ", aliased, centre covered");
            auto out = blend_row(k, format, AntialiasMode::Aliased, 2.4f);
            expect_rgba(out->at(2, 0), premultiplied(k.destination), tol,
                        what + ", aliased, centre not covered");
        }
    }
}

TEST(PrimitiveBlend, AddOnFloatTargetsKeepsTheUnclampedSum) {
    Surface s({2, 1}, PixelFormat::Float);
    s.canvas->begin_draw();
    s.canvas->clear({0.8f, 0.4f, 0.2f, 1.0f});
    s.canvas->set_primitive_blend(PrimitiveBlend::Add);
    s.canvas->fill_rectangle({0, 0, 2, 1}, Brush::solid({0.6f, 0.6f, 0.6f, 1.0f}));
    ASSERT_TRUE(s.canvas->end_draw().has_value());
    expect_rgba(s.at(0, 0), {1.4f, 1.0f, 0.8f, 2.0f}, 1e-5f, "float add");
}

TEST(PrimitiveBlend, BlendAppliesToBitmapsAsToShapes) {
    // A bitmap drawn under Copy replaces the pixels, alpha included.
    Surface s({2, 1}, PixelFormat::Bgra8);
    const std::uint8_t texel[4] = {0, 0, 64, 64};  // premultiplied red at quarter alpha
    auto bmp = *s.canvas->create_bitmap({1, 1}, PixelFormat::Bgra8, {}, texel, 4);
    s.canvas->begin_draw();
    s.canvas->clear({1, 1, 1, 1});
    s.canvas->set_primitive_blend(PrimitiveBlend::Copy);
    s.canvas->draw_bitmap(*bmp, {0, 0, 1, 1}, 1.0f, Interpolation::Nearest);
    ASSERT_TRUE(s.canvas->end_draw().has_value());
    expect_rgba(s.at(0, 0), {64 / 255.0f, 0, 0, 64 / 255.0f}, 0.5f / 255, "copied texel");
    expect_rgba(s.at(1, 0), {1, 1, 1, 1}, 0.0f, "beside the bitmap");
}

TEST(CompositeMode, PlusSaturatesAndCopyReplacesOnEightBitTargets) {
    // Eight pixels wide so that the four-at-a-time path and the tail both run.
    Surface s({9, 1}, PixelFormat::Bgra8);
    std::vector<std::uint8_t> px(9 * 4);
    for (int i = 0; i < 9; ++i) {
        px[i * 4 + 0] = 153;  // b
        px[i * 4 + 1] = 153;  // g
        px[i * 4 + 2] = 153;  // r
        px[i * 4 + 3] = 255;
    }
    auto img = *s.canvas->create_bitmap({9, 1}, PixelFormat::Bgra8, {}, px.data(), 9 * 4);
    for (CompositeMode mode : {CompositeMode::Plus, CompositeMode::Copy}) {
        s.canvas->begin_draw();
        s.canvas->clear({0.8f, 0.4f, 0.2f, 1.0f});
        s.canvas->draw_image(*img, {0, 0}, Interpolation::Nearest, mode);
        ASSERT_TRUE(s.canvas->end_draw().has_value());
        const Rgba want = mode == CompositeMode::Plus ? Rgba{1.0f, 1.0f, 0.8f, 1.0f}
                                                      : Rgba{0.6f, 0.6f, 0.6f, 1.0f};
        for (int x = 0; x < 9; ++x)
            expect_rgba(s.at(x, 0), want, 1.5f / 255.0f,
                        std::string(mode == CompositeMode::Plus ? "plus" : "copy") + " pixel " +
                            std::to_string(x));
    }
}

// ---- clips -----------------------------------------------------------------------

struct Clip {
    RectF rect;
    AntialiasMode mode = AntialiasMode::PerPrimitive;
};

struct ClipCase {
    const char* name;
    Matrix3x2 transform;  // in effect while the clips are pushed
    std::vector<Clip> clips;
    RectF expected;  // device area that paint may reach
};

float overlap(float lo, float hi, float a, float b) {
    return std::max(0.0f, std::min(hi, b) - std::max(lo, a));
}

const ClipCase kClipCases[] = {
    {"fractional edges", {}, {{{1.25f, 0.4f, 3.75f, 1.6f}}}, {1.25f, 0.4f, 3.75f, 1.6f}},
    {"inside one pixel", {}, {{{2.25f, 2.25f, 2.75f, 2.5f}}}, {2.25f, 2.25f, 2.75f, 2.5f}},
    {"aliased takes the pixels whose centres are inside",
     {},
     {{{1.25f, 0.4f, 3.75f, 1.6f}, AntialiasMode::Aliased}},
     {1.0f, 0.0f, 4.0f, 2.0f}},
    {"nested clips intersect",
     {},
     {{{0.5f, 0.5f, 5.0f, 5.0f}}, {{2.25f, 0.0f, 6.0f, 3.5f}}},
     {2.25f, 0.5f, 5.0f, 3.5f}},
    {"aliased inside antialiased",
     {},
     {{{0.5f, 0.5f, 5.0f, 5.0f}}, {{1.4f, 1.4f, 3.6f, 3.6f}, AntialiasMode::Aliased}},
     {1.0f, 1.0f, 4.0f, 4.0f}},
    {"beyond the target", {}, {{{-3.0f, 4.5f, 9.0f, 9.0f}}}, {0.0f, 4.5f, 6.0f, 6.0f}},
    {"under scale and translation",
     Matrix3x2::scale(2.0f, 2.0f) * Matrix3x2::translation(0.5f, 0.0f),
     {{{0.25f, 0.5f, 1.5f, 1.25f}}},
     {1.0f, 1.0f, 3.5f, 2.5f}},
    {"under a quarter turn: the bounding box",
     Matrix3x2::rotation(90.0f, {3.0f, 3.0f}),
     {{{1.0f, 2.0f, 4.0f, 2.5f}}},
     {3.5f, 1.0f, 4.0f, 4.0f}},
};

TEST(AxisAlignedClip, WeightsEdgePixelsByTheCoveredFraction) {
    for (const ClipCase& k : kClipCases) {
        Surface s({6, 6}, PixelFormat::Float);
        Canvas& c = *s.canvas;
        c.begin_draw();
        c.set_transform(k.transform);
        for (const Clip& clip : k.clips) c.push_axis_aligned_clip(clip.rect, clip.mode);
        // The clip stays where it was pushed when the transform changes afterwards.
        c.set_transform(Matrix3x2::identity());
        c.fill_rectangle({-10, -10, 20, 20}, Brush::solid({1, 1, 1, 1}));
        for (std::size_t i = 0; i < k.clips.size(); ++i) c.pop_axis_aligned_clip();
        ASSERT_TRUE(c.end_draw().has_value()) << k.name;
        const RectF& e = k.expected;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x) {
                const float want =
                    overlap(x, x + 1.0f, e.left, e.right) * overlap(y, y + 1.0f, e.top, e.bottom);
                EXPECT_NEAR(s.alpha(x, y), want, 1e-4f)
                    << k.name << " at (" << x << ", " << y << ")";
            }
    }
}

TEST(AxisAlignedClip, ClipWeightMultipliesShapeCoverage) {
    // A half-covered pixel of a shape under a half-covered clip edge gets a quarter.
    Surface s({4, 4}, PixelFormat::Float);
    s.canvas->begin_draw();
    s.canvas->push_axis_aligned_clip({1.5f, 0.0f, 4.0f, 4.0f}, AntialiasMode::PerPrimitive);
    s.canvas->fill_rectangle({0.0f, 1.5f, 4.0f, 4.0f}, Brush::solid({1, 1, 1, 1}));
    s.canvas->pop_axis_aligned_clip();
    ASSERT_TRUE(s.canvas->end_draw().has_value());
    EXPECT_NEAR(s.alpha(1, 1), 0.25f, 1e-5f);
    EXPECT_NEAR(s.alpha(1, 2), 0.5f, 1e-5f);
    EXPECT_NEAR(s.alpha(2, 1), 0.5f, 1e-5f);
    EXPECT_NEAR(s.alpha(2, 2), 1.0f, 1e-5f);
    EXPECT_EQ(s.alpha(0, 2), 0.0f);
}

TEST(AxisAlignedClip, PoppingRestoresTheOuterClipAndClearStaysInside) {
    Surface s({6, 6}, PixelFormat::Bgra8);
    Canvas& c = *s.canvas;
    c.begin_draw();
    c.clear({0, 0, 1, 1});
    c.push_axis_aligned_clip({1, 1, 5, 5}, AntialiasMode::Aliased);
    c.push_axis_aligned_clip({2, 2, 3, 3}, AntialiasMode::Aliased);
    c.clear({1, 0, 0, 1});
    c.pop_axis_aligned_clip();
    c.fill_rectangle({0, 4, 6, 6}, Brush::solid({0, 1, 0, 1}));
    c.pop_axis_aligned_clip();
    ASSERT_TRUE(c.end_draw().has_value());
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            Rgba want{0, 0, 1, 1};
            if (x == 2 && y == 2) want = {1, 0, 0, 1};
            if (y == 4 && x >= 1 && x < 5) want = {0, 1, 0, 1};
            expect_rgba(s.at(x, y), want, 0.0f,
                        "(" + std::to_string(x) + ", " + std::to_string(y) + ")");
        }
}

TEST(AxisAlignedClip, PopWithoutPushIsReportedByEndDraw) {
    Surface s({2, 2}, PixelFormat::Bgra8);
    s.canvas->begin_draw();
    s.canvas->pop_axis_aligned_clip();
    EXPECT_FALSE(s.canvas->end_draw().has_value());
    // The failure belongs to that frame only.
    s.canvas->begin_draw();
    EXPECT_TRUE(s.canvas->end_draw().has_value());
}

}  // namespace
}  // namespace nivora
