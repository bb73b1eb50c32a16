// Each draw of the software canvas takes one named path, chosen from the matrix's kind,
// the clip and the formats, and the canvas counts it. A draw that falls off the path
// it should take shows up here as a count on another.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/software/draw_paths.h"
#include "render/software/software_canvas.h"

namespace nivora {
namespace {

using software::DrawPath;

// A matrix with no shear or rotation terms is only AxisAligned unless its translation is finite
// and whole, and it is Identity only with no translation at all; any non-zero off-diagonal term,
// as in the two shears and the quarter turn, makes it General.
TEST(MatrixKind, FromTheMostParticularToTheMostGeneral) {
    const float inf = INFINITY, nan = NAN;
    struct Case {
        Matrix3x2 m;
        MatrixKind want;
    } cases[] = {
        {Matrix3x2::identity(), MatrixKind::Identity},
        {Matrix3x2::translation(3, -2), MatrixKind::WholeTranslation},
        {Matrix3x2::translation(0, 5), MatrixKind::WholeTranslation},
        {Matrix3x2::translation(-7, 0), MatrixKind::WholeTranslation},
        // Not whole, or not finite: rows stay rows, but pixels do not land on pixels.
        {Matrix3x2::translation(0.5f, 0), MatrixKind::AxisAligned},
        {Matrix3x2::translation(0, -0.25f), MatrixKind::AxisAligned},
        {Matrix3x2::translation(inf, 0), MatrixKind::AxisAligned},
        {Matrix3x2::translation(0, nan), MatrixKind::AxisAligned},
        {Matrix3x2::scale(2, 1), MatrixKind::AxisAligned},
        {Matrix3x2::scale(1, -1), MatrixKind::AxisAligned},
        {Matrix3x2{1, 0.5f, 0, 1, 0, 0}, MatrixKind::General},
        {Matrix3x2{1, 0, -0.5f, 1, 0, 0}, MatrixKind::General},
        {Matrix3x2::rotation(90), MatrixKind::General},
    };
    // The cases carry no names, so a failure prints all six entries of the matrix to tell which
    // one it was.
    for (const Case& c : cases)
        EXPECT_EQ(c.m.kind(), c.want) << c.m.m11 << ' ' << c.m.m12 << ' ' << c.m.m21 << ' '
                                      << c.m.m22 << ' ' << c.m.dx << ' ' << c.m.dy;
}

// A draw on a fresh 32 × 32 canvas holding an 8 × 8 BGRA8 bitmap.
struct Draw {
    // Label printed with every failed expectation for this case.
    const char* what;
    // The one path whose count must be 1 after `run`; every other path must stay at 0.
    DrawPath want;
    // Captureless lambdas convert to this pointer; it is called between begin_draw and end_draw
    // with the canvas and its 8 × 8 bitmap.
    void (*run)(Canvas& c, Bitmap& b);
};

TEST(DrawPaths, EachDrawCountsTheOnePathItTakes) {
    static const Draw draws[] = {
        {"rectangle on whole pixels", DrawPath::FillWholePixels,
         [](Canvas& c, Bitmap&) {
             // All four edges lie on whole coordinates; the next case moves only the left edge to
             // 2.5, which sends the same fill to FillRasterized.
             c.fill_rectangle({2, 2, 10, 10}, Brush::solid({1, 0, 0, 1}));
         }},
        {"rectangle on half pixels", DrawPath::FillRasterized,
         [](Canvas& c, Bitmap&) {
             c.fill_rectangle({2.5f, 2, 10, 10}, Brush::solid({1, 0, 0, 1}));
         }},
        {"ellipse", DrawPath::FillRasterized,
         [](Canvas& c, Bitmap&) {
             c.fill_ellipse({{8, 8}, 4, 4}, Brush::solid({1, 0, 0, 1}));
         }},
        {"bitmap texel for pixel", DrawPath::BitmapTexelAligned,
         [](Canvas& c, Bitmap& b) {
             // The clear must add to no count, since only the draw_bitmap path may read 1.
             c.clear({0, 0, 1, 1});
             // An 8 × 8 destination for an 8 × 8 bitmap at whole offsets maps one texel to each
             // pixel.
             c.draw_bitmap(b, {4, 4, 12, 12}, 1.0f, Interpolation::Linear, std::nullopt);
         }},
        {"bitmap texel for pixel onto transparent pixels", DrawPath::BitmapOntoTransparent,
         [](Canvas& c, Bitmap& b) {
             // Clearing to transparent, at opacity 0.5, turns the same texel-for-pixel draw onto
             // the BitmapOntoTransparent path instead.
             c.clear({0, 0, 0, 0});
             c.draw_bitmap(b, {4, 4, 12, 12}, 0.5f, Interpolation::Linear, std::nullopt);
         }},
        {"bitmap doubled onto whole pixels", DrawPath::BitmapWholePixelRows,
         [](Canvas& c, Bitmap& b) {
             // A 16 × 16 destination doubles each texel, but every row and column edge still lands
             // on whole pixels.
             c.draw_bitmap(b, {0, 0, 16, 16}, 1.0f, Interpolation::Linear, std::nullopt);
         }},
        {"bitmap doubled under a half-pixel clip", DrawPath::BitmapWholePixelSpans,
         [](Canvas& c, Bitmap& b) {
             // The clip's left edge at 0.5 leaves a partly covered column, so whole rows give way
             // to spans.
             c.push_axis_aligned_clip({0.5f, 0, 20, 20}, AntialiasMode::PerPrimitive);
             c.draw_bitmap(b, {0, 0, 16, 16}, 1.0f, Interpolation::Linear, std::nullopt);
             // Popped before end_draw so pushes and pops stay balanced within the draw.
             c.pop_axis_aligned_clip();
         }},
        {"bitmap at a half pixel", DrawPath::BitmapGeneral,
         [](Canvas& c, Bitmap& b) {
             c.draw_bitmap(b, {4.5f, 4, 12.5f, 12}, 1.0f, Interpolation::Linear, std::nullopt);
         }},
        {"bitmap turned", DrawPath::BitmapGeneral,
         [](Canvas& c, Bitmap& b) {
             // Turning 30 degrees about the canvas centre gives a General matrix, as the cases
             // above show for a rotation.
             c.set_transform(Matrix3x2::rotation(30, {16, 16}));
             c.draw_bitmap(b, {4, 4, 12, 12}, 1.0f, Interpolation::Linear, std::nullopt);
         }},
        {"image of a bitmap at a whole-pixel offset", DrawPath::ImageBitmapBytes,
         [](Canvas& c, Bitmap& b) {
             // Identity transform and a whole offset let the bitmap's bytes be used directly.
             c.draw_image(b, {3, 5}, Interpolation::Linear, CompositeMode::SourceOver,
                          std::nullopt);
         }},
        {"image of a bitmap under a half-pixel clip", DrawPath::ImagePlaneSpans,
         [](Canvas& c, Bitmap& b) {
             c.push_axis_aligned_clip({0, 0.5f, 20, 20}, AntialiasMode::PerPrimitive);
             c.draw_image(b, {3, 5}, Interpolation::Linear, CompositeMode::SourceOver,
                          std::nullopt);
             c.pop_axis_aligned_clip();
         }},
        {"image of a bitmap at a half-pixel offset", DrawPath::ImageGeneral,
         [](Canvas& c, Bitmap& b) {
             // Only the half-pixel x offset differs from the ImageBitmapBytes case.
             c.draw_image(b, {3.5f, 5}, Interpolation::Linear, CompositeMode::SourceOver,
                          std::nullopt);
         }},
        {"image of a bitmap scaled", DrawPath::ImageGeneral,
         [](Canvas& c, Bitmap& b) {
             // An AxisAligned scale still sends an image draw to ImageGeneral.
             c.set_transform(Matrix3x2::scale(2, 2));
             c.draw_image(b, {0, 0}, Interpolation::Linear, CompositeMode::SourceOver,
                          std::nullopt);
         }},
    };
    // Alpha bytes are 200 and colour bytes i % 180 are at most 179, so no colour exceeds its
    // alpha.
    std::vector<std::uint8_t> px(8 * 8 * 4);
    for (std::size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 200 : i % 180);
    for (const Draw& d : draws) {
        // A fresh canvas per case, so the tally holds only this case's draw.
        auto canvas = create_software_canvas({32, 32});
        // Row stride 32 is 8 pixels of 4 bytes.
        auto bitmap = canvas->create_bitmap({8, 8}, PixelFormat::Bgra8, {}, px.data(), 32);
        ASSERT_TRUE(bitmap) << d.what;
        // The tally is read after end_draw through this pointer, so it must show the counts made
        // during the draw.
        const software::DrawPathTally* tally = software_draw_paths(*canvas);
        ASSERT_NE(tally, nullptr);
        canvas->begin_draw();
        d.run(*canvas, **bitmap);
        ASSERT_TRUE(canvas->end_draw()) << d.what;
        // Every path is checked, so a draw counted twice or on the wrong path fails, not only one
        // that misses its own.
        for (std::size_t p = 0; p < static_cast<std::size_t>(DrawPath::kCount); ++p) {
            const auto path = static_cast<DrawPath>(p);
            EXPECT_EQ((*tally)[path], path == d.want ? 1u : 0u)
                << d.what << ": " << software::draw_path_name(path);
        }
    }
}

// Each name must differ from "?" and from every name before it, so failure messages can tell paths
// apart.
TEST(DrawPaths, EveryPathHasItsOwnName) {
    std::vector<std::string_view> names;
    for (std::size_t p = 0; p < static_cast<std::size_t>(DrawPath::kCount); ++p) {
        const std::string_view n = software::draw_path_name(static_cast<DrawPath>(p));
        EXPECT_NE(n, "?") << p;
        for (std::string_view seen : names) EXPECT_NE(n, seen);
        names.push_back(n);
    }
}

}  // namespace
}  // namespace nivora
