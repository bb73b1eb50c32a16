// A geometry, a text or a rounded rectangle filled again under the transform and clip
// of its last fills is drawn from the coverage kept then (fill-kept-coverage). It must
// leave every byte the rasteriser would: each fill of a shape drawn several times on one
// canvas is compared with the same fill on a canvas made afresh, which has nothing kept.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/rng.h"
#include "render/software/bitmap.h"
#include "render/software/draw_paths.h"
#include "render/software/kept_coverage.h"
#include "render/software/software_canvas.h"
#include "test_surface.h"

namespace nivora::software {
namespace {

constexpr std::uint32_t kW = 67, kH = 41;

// A drift-like outline: a bumpy top of quadratic curves over a flat base, and a second
// figure crossing it, so that the even-odd rule leaves a hole where the two overlap.
PathData drift(FillMode mode) {
    PathData p;
    p.fill_mode = mode;
    p.begin_figure({2.3f, 36.0f});
    p.add_line({2.3f, 20.5f});
    for (int i = 0; i < 12; ++i) {
        const float x = 2.3f + 5.0f * static_cast<float>(i);
        const float h = (i % 3 == 0) ? 9.7f : (i % 3 == 1 ? 15.2f : 12.1f);
        p.add_quadratic_bezier({x + 2.5f, 36.0f - h - 4.0f}, {x + 5.0f, 36.0f - h});
    }
    p.add_line({62.3f, 36.0f});
    p.end_figure(FigureEnd::Closed);
    p.begin_figure({20.0f, 4.4f});
    p.add_line({44.6f, 9.0f});
    p.add_line({31.0f, 30.2f});
    p.end_figure(FigureEnd::Closed);
    return p;
}

std::unique_ptr<Bitmap> target(Canvas& canvas, PixelFormat format, std::uint32_t w, std::uint32_t h,
                               std::uint64_t seed) {
    const std::vector<std::uint8_t> bytes = testing::random_premultiplied(w, h, seed);
    if (format == PixelFormat::Bgra8)
        return *canvas.create_bitmap({w, h}, format, {.target = true}, bytes.data(), w * 4);
    if (format == PixelFormat::A8) {
        std::vector<std::uint8_t> alpha(static_cast<std::size_t>(w) * h);
        for (std::size_t i = 0; i < alpha.size(); ++i) alpha[i] = bytes[i * 4 + 3];
        return *canvas.create_bitmap({w, h}, format, {.target = true}, alpha.data(), w);
    }
    std::vector<float> floats(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) floats[i] = bytes[i] * (1.0f / 255.0f);
    return *canvas.create_bitmap({w, h}, format, {.target = true}, floats.data(), w * 16);
}

// Every byte of the bitmap's storage, floats included.
std::vector<std::uint8_t> contents(const Bitmap& b) {
    const auto& s = dynamic_cast<const SoftwareBitmap&>(b);
    std::vector<std::uint8_t> out;
    for (std::int32_t y = 0; y < static_cast<std::int32_t>(s.size().height); ++y) {
        const auto* row = s.format() == PixelFormat::Float
                              ? reinterpret_cast<const std::uint8_t*>(s.row_floats(y))
                              : s.row_bytes(y);
        const std::size_t n = static_cast<std::size_t>(s.size().width) *
                              (s.format() == PixelFormat::Float ? 16u : s.bytes_per_pixel());
        out.insert(out.end(), row, row + n);
    }
    return out;
}

// One fill: its transform, clip (if any) and brush.
struct Fill {
    Matrix3x2 transform;
    std::optional<RectF> clip;
    Brush brush;
};

// Draws a shape with a brush; `again` on the canvas that keeps coverage, where the
// same object (a geometry) is drawn every time.
using Draw = std::function<void(Canvas&, const Brush&, bool again)>;

struct Case {
    const char* name;
    PixelFormat format;
    PrimitiveBlend blend;
    AntialiasMode aa;
    FillMode mode;  // of the geometry, where one is drawn
    std::vector<Fill> fills;
    std::uint64_t kept;  // how many of the fills are drawn from kept coverage
};

// Draws the fills one after another on one canvas, and each on a canvas made afresh for
// it (which has nothing kept), and compares the targets after every fill.
void expect_plain_bytes(const Case& c, const Draw& draw, std::uint32_t w, std::uint32_t h) {
    SCOPED_TRACE(c.name);
    auto kept_canvas = create_software_canvas({1, 1});
    auto kept_target = target(*kept_canvas, c.format, w, h, 5);
    auto plain_target = target(*kept_canvas, c.format, w, h, 5);
    for (std::size_t i = 0; i < c.fills.size(); ++i) {
        SCOPED_TRACE(i);
        const Fill& f = c.fills[i];
        auto plain_canvas = create_software_canvas({1, 1});
        for (Canvas* canvas : {kept_canvas.get(), plain_canvas.get()}) {
            const bool again = canvas == kept_canvas.get();
            ASSERT_TRUE(canvas->set_target(again ? kept_target.get() : plain_target.get()));
            canvas->set_primitive_blend(c.blend);
            canvas->set_antialias_mode(c.aa);
            canvas->begin_draw();
            canvas->set_transform(f.transform);
            if (f.clip) canvas->push_axis_aligned_clip(*f.clip, AntialiasMode::PerPrimitive);
            draw(*canvas, f.brush, again);
            if (f.clip) canvas->pop_axis_aligned_clip();
            ASSERT_TRUE(canvas->end_draw());
        }
        EXPECT_EQ((*software_draw_paths(*plain_canvas))[DrawPath::FillKeptCoverage], 0u);
        ASSERT_EQ(contents(*kept_target), contents(*plain_target));
    }
    EXPECT_EQ((*software_draw_paths(*kept_canvas))[DrawPath::FillKeptCoverage], c.kept);
}

// Fills one geometry of `path` again and again (a fresh one on a fresh canvas).
Draw geometry_fill(const PathData& path) {
    auto kept = std::make_shared<std::unique_ptr<PathGeometry>>();
    return [path, kept](Canvas& canvas, const Brush& brush, bool again) {
        if (!again) return canvas.fill_geometry(**canvas.create_path_geometry(path), brush);
        if (!*kept) *kept = *canvas.create_path_geometry(path);
        canvas.fill_geometry(**kept, brush);
    };
}

TEST(KeptCoverage, RepeatedFillsLeaveTheBytesOfTheRasterisedFill) {
    const Matrix3x2 id{};
    const Matrix3x2 moved{1, 0, 0, 1, 3, -2};
    const Matrix3x2 turned{0.9f, 0.3f, -0.3f, 0.9f, 6.5f, -3.25f};
    const Brush snow = Brush::solid({0.93f, 0.95f, 0.98f, 1.0f}, 0.92f);
    const Brush opaque = Brush::solid({0.2f, 0.6f, 0.9f, 1.0f});
    const Brush faint = Brush::solid({1.0f, 0.5f, 0.25f, 0.5f}, 0.3f);
    const RectF whole{5, 3, 60, 38};                 // whole pixels: the byte table applies
    const RectF partial{5.5f, 3.25f, 59.7f, 37.6f};  // partly covered edge pixels
    const auto f = [](Matrix3x2 m, std::optional<RectF> clip, Brush b) { return Fill{m, clip, b}; };
    const std::vector<Case> cases = {
        // First fill notes the key, the second keeps the coverage, the rest use it.
        {"over, several brushes",
         PixelFormat::Bgra8,
         PrimitiveBlend::SourceOver,
         AntialiasMode::PerPrimitive,
         FillMode::Winding,
         {f(id, {}, snow), f(id, {}, snow), f(id, {}, snow), f(id, {}, opaque), f(id, {}, faint)},
         3},
        {"add",
         PixelFormat::Bgra8,
         PrimitiveBlend::Add,
         AntialiasMode::PerPrimitive,
         FillMode::Winding,
         {f(id, {}, faint), f(id, {}, faint), f(id, {}, faint)},
         1},
        {"copy",
         PixelFormat::Bgra8,
         PrimitiveBlend::Copy,
         AntialiasMode::PerPrimitive,
         FillMode::Winding,
         {f(id, {}, faint), f(id, {}, faint), f(id, {}, snow)},
         1},
        {"min",
         PixelFormat::Bgra8,
         PrimitiveBlend::Min,
         AntialiasMode::PerPrimitive,
         FillMode::Winding,
         {f(id, {}, faint), f(id, {}, faint), f(id, {}, snow)},
         1},
        {"even-odd, aliased",
         PixelFormat::Bgra8,
         PrimitiveBlend::SourceOver,
         AntialiasMode::Aliased,
         FillMode::Alternate,
         {f(id, {}, snow), f(id, {}, snow), f(id, {}, faint)},
         1},
        {"even-odd, anti-aliased",
         PixelFormat::Bgra8,
         PrimitiveBlend::SourceOver,
         AntialiasMode::PerPrimitive,
         FillMode::Alternate,
         {f(id, {}, snow), f(id, {}, snow), f(id, {}, faint)},
         1},
        // The two clips cover the same pixels, so the coverage is the same and kept; the
        // partial one only weighs its edge pixels down (no byte table there).
        {"clips",
         PixelFormat::Bgra8,
         PrimitiveBlend::SourceOver,
         AntialiasMode::PerPrimitive,
         FillMode::Winding,
         {f(id, whole, snow), f(id, whole, snow), f(id, whole, faint), f(id, partial, snow),
          f(id, partial, snow), f(id, partial, opaque)},
         4},
        // A new transform or clip is a new key: the fill after it is rasterised again.
        {"keys change",
         PixelFormat::Bgra8,
         PrimitiveBlend::SourceOver,
         AntialiasMode::PerPrimitive,
         FillMode::Winding,
         {f(id, {}, snow), f(id, {}, snow), f(moved, {}, snow), f(moved, {}, snow),
          f(moved, {}, faint), f(turned, {}, snow), f(turned, {}, snow), f(turned, {}, opaque),
          f(turned, whole, opaque), f(turned, {}, opaque)},
         2},
        {"float target",
         PixelFormat::Float,
         PrimitiveBlend::SourceOver,
         AntialiasMode::PerPrimitive,
         FillMode::Winding,
         {f(turned, {}, snow), f(turned, {}, snow), f(turned, {}, faint)},
         1},
        {"alpha target",
         PixelFormat::A8,
         PrimitiveBlend::SourceOver,
         AntialiasMode::PerPrimitive,
         FillMode::Winding,
         {f(id, {}, snow), f(id, {}, snow), f(id, partial, faint), f(id, partial, faint),
          f(id, partial, faint)},
         1},
    };
    for (const Case& c : cases) expect_plain_bytes(c, geometry_fill(drift(c.mode)), kW, kH);
}

TEST(KeptCoverage, RadialBrushesAndShapesTooLargeToKeepAreRasterisedEveryTime) {
    RadialGradient glow;
    glow.center = {30, 20};
    glow.radius_x = glow.radius_y = 25;
    glow.stops = {{0.0f, {1, 1, 1, 1}}, {1.0f, {0.2f, 0.4f, 1, 0}}};
    const Brush radial = Brush::radial_gradient(glow, 0.8f);
    const Matrix3x2 id{};
    expect_plain_bytes({"radial",
                        PixelFormat::Bgra8,
                        PrimitiveBlend::SourceOver,
                        AntialiasMode::PerPrimitive,
                        FillMode::Winding,
                        {{id, {}, radial}, {id, {}, radial}, {id, {}, radial}},
                        0},
                       geometry_fill(drift(FillMode::Winding)), kW, kH);
    // A hundred columns between fractional edges make three runs each a row (half,
    // whole, half covered): rows enough for more runs than are kept, and nothing is.
    constexpr std::uint32_t kColumns = 100, kPitch = 6;
    const std::uint32_t rows = static_cast<std::uint32_t>(kMaxKeptRuns / (3 * kColumns) + 2);
    PathData tall;
    for (std::uint32_t k = 0; k < kColumns; ++k) {
        const float x = static_cast<float>(k * kPitch);
        tall.begin_figure({x + 0.5f, 0.0f});
        tall.add_line({x + 4.5f, 0.0f});
        tall.add_line({x + 4.5f, static_cast<float>(rows)});
        tall.add_line({x + 0.5f, static_cast<float>(rows)});
        tall.end_figure(FigureEnd::Closed);
    }
    const Brush snow = Brush::solid({0.93f, 0.95f, 0.98f, 1.0f}, 0.92f);
    expect_plain_bytes({"too many runs",
                        PixelFormat::Bgra8,
                        PrimitiveBlend::SourceOver,
                        AntialiasMode::PerPrimitive,
                        FillMode::Winding,
                        {{id, {}, snow}, {id, {}, snow}, {id, {}, snow}},
                        0},
                       geometry_fill(tall), kColumns * kPitch, rows);
}

TEST(KeptCoverage, TextAndRoundedRectanglesAreKeptByWhatTheirOutlinesDependOn) {
    const Matrix3x2 id{};
    const Brush ink = Brush::solid({0.1f, 0.1f, 0.15f, 1.0f});
    const Brush soft = Brush::solid({0.9f, 0.95f, 1.0f, 1.0f}, 0.7f);
    // The second rectangle differs in its corner radius alone, the second text in its
    // weight alone: each is a shape of its own, never drawn from the other's coverage.
    const RoundedRect tile{{3.5f, 2.25f, 58.0f, 30.5f}, 6.0f, 6.0f};
    const RoundedRect rounder{{3.5f, 2.25f, 58.0f, 30.5f}, 9.0f, 9.0f};
    TextFormat regular;
    regular.size = 13.0f;
    TextFormat bold = regular;
    bold.weight = 700;
    const RectF layout{2.0f, 4.0f, 64.0f, 36.0f};
    struct Shapes {
        const char* name;
        Draw first, second;
    };
    const Shapes shapes[] = {
        {"rounded rectangles",
         [&](Canvas& c, const Brush& b, bool) { c.fill_rounded_rectangle(tile, b); },
         [&](Canvas& c, const Brush& b, bool) { c.fill_rounded_rectangle(rounder, b); }},
        {"texts",
         [&](Canvas& c, const Brush& b, bool) { c.draw_text("Snow 12", regular, layout, b, true); },
         [&](Canvas& c, const Brush& b, bool) { c.draw_text("Snow 12", bold, layout, b, true); }},
        {"texts unclipped",
         [&](Canvas& c, const Brush& b, bool) {
             c.draw_text("Frost", regular, {20.0f, 6.0f, 40.0f, 30.0f}, b, false);
         },
         [&](Canvas& c, const Brush& b, bool) {
             c.draw_text("Frosty", regular, {20.0f, 6.0f, 40.0f, 30.0f}, b, false);
         }},
    };
    for (const Shapes& s : shapes) {
        SCOPED_TRACE(s.name);
        // The fills alternate between the two shapes: the first two only note their keys,
        // the next two keep their coverage, the last four are drawn from it.
        int turn = 0;
        const Draw alternate = [&](Canvas& c, const Brush& b, bool again) {
            (turn++ % 4 < 2 ? s.first : s.second)(c, b, again);
        };
        const std::vector<Fill> fills = {{id, {}, ink},  {id, {}, ink}, {id, {}, soft},
                                         {id, {}, soft}, {id, {}, ink}, {id, {}, soft},
                                         {id, {}, soft}, {id, {}, ink}};
        // Each fill is drawn twice (kept canvas, then a fresh one): `turn` counts both.
        expect_plain_bytes({s.name, PixelFormat::Bgra8, PrimitiveBlend::SourceOver,
                            AntialiasMode::PerPrimitive, FillMode::Winding, fills, 4},
                           alternate, kW, kH);
    }
}

}  // namespace
}  // namespace nivora::software
