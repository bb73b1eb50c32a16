/*
 * Checks the Direct2D offscreen canvas against the software canvas and against its own error
 * reporting. The shared `render` helper draws one frame: it clears to transparent, switches to
 * aliased mode, runs the drawing and reads the pixels back. The comparison test renders each case
 * on both canvases and takes the largest difference of any byte. The other tests check two things:
 * a failure is reported by creation or by `end_draw` rather than drawing something else, and it
 * affects only its own frame.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <functional>

#include "render/software/software_canvas.h"
#include "win32/d2d_canvas.h"

namespace nivora {
namespace {

constexpr SizeU kSize{48, 32};

PixelBuffer render(Canvas& canvas, const std::function<void(Canvas&)>& draw) {
    // Clearing to transparent black after `begin_draw` keeps the previous case's pixels, drawn on
    // the same canvas, out of this frame.
    canvas.begin_draw();
    canvas.clear(Color{0, 0, 0, 0});
    // Each frame resets to aliased mode, so that edges of pixel-aligned shapes land on whole
    // pixels in both backends and sprites are allowed.
    canvas.set_antialias_mode(AntialiasMode::Aliased);
    draw(canvas);
    EXPECT_TRUE(canvas.end_draw().has_value());
    auto pixels = canvas.target()->read_back();
    EXPECT_TRUE(pixels.has_value());
    // A failed frame or read-back has already failed the test through the expectations above; the
    // empty buffer only lets the caller go on.
    return pixels.value_or(PixelBuffer{});
}

// Pixel-aligned, aliased pictures come out the same from both backends: the Direct2D
// mapping passes coordinates, colours, opacity, clips and transforms through unchanged.
// (Wine draws every primitive source-over, so the primitive blends are left out here.)
TEST(D2dCanvas, AlignedPicturesMatchTheSoftwareCanvas) {
    auto d2d = create_d2d_offscreen_canvas(kSize);
    ASSERT_TRUE(d2d.has_value()) << d2d.error().describe();
    auto software = create_software_canvas(kSize);

    const Brush red = Brush::solid(Color{1, 0, 0, 1});
    const Brush half_blue = Brush::solid(Color{0, 0, 1, 1}, 0.5f);
    struct Case {
        const char* name;
        std::function<void(Canvas&)> draw;
    } cases[] = {
        {"rectangle",
         [&](Canvas& c) {
             c.fill_rectangle({4, 4, 20, 12}, red);
         }},
        {"opacity over",
         [&](Canvas& c) {
             c.fill_rectangle({4, 4, 20, 12}, red);
             c.fill_rectangle({10, 6, 30, 20}, half_blue);
         }},
        {"clip and transform",
         [&](Canvas& c) {
             // The clip below is given under this translation, so the oversized red rectangle may
             // show only inside the translated 16 by 16 square.
             c.set_transform(Matrix3x2::translation(8, 2));
             c.push_axis_aligned_clip({0, 0, 16, 16}, AntialiasMode::Aliased);
             c.fill_rectangle({-4, -4, 40, 40}, red);
             c.pop_axis_aligned_clip();
             // The case restores the identity itself because `render` does not reset the transform
             // between frames.
             c.set_transform(Matrix3x2::identity());
         }},
        {"clear inside clip",
         [&](Canvas& c) {
             c.push_axis_aligned_clip({2, 2, 10, 10}, AntialiasMode::Aliased);
             // Only the clip rectangle turns green; clear must respect the clip in both backends.
             c.clear(Color{0, 1, 0, 1});
             c.pop_axis_aligned_clip();
         }},
        {"path",
         [&](Canvas& c) {
             PathData p;
             p.begin_figure({2, 2});
             p.add_line({30, 2});
             p.add_line({30, 20});
             p.add_line({2, 20});
             p.end_figure();
             auto g = c.create_path_geometry(p);
             ASSERT_TRUE(g.has_value());
             c.fill_geometry(**g, red);
         }},
        {"bitmap",
         [&](Canvas& c) {
             // A 4 by 4 opaque bitmap in BGRA byte order: the first byte of each pixel is blue,
             // ramping 0, 16, …, 240, and green and red stay 0.
             std::uint8_t px[4 * 4 * 4];
             for (int i = 0; i < 16; ++i) {
                 px[i * 4 + 0] = static_cast<std::uint8_t>(i * 16);
                 px[i * 4 + 1] = 0;
                 px[i * 4 + 2] = 0;
                 px[i * 4 + 3] = 255;
             }
             // The last argument is the row pitch: 4 pixels of 4 bytes.
             auto b = c.create_bitmap({4, 4}, PixelFormat::Bgra8, {}, px, 16);
             ASSERT_TRUE(b.has_value());
             // Nearest interpolation stretches each source pixel over a 2 by 2 block of the 8 by 8
             // destination, with no blending that the backends could round differently.
             c.draw_bitmap(**b, {8, 8, 16, 16}, 1.0f, Interpolation::Nearest);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PixelBuffer a = render(**d2d, c.draw);
        const PixelBuffer b = render(*software, c.draw);
        ASSERT_EQ(a.bytes.size(), b.bytes.size());
        int worst = 0;
        std::size_t at = 0;
        // For example, a worst byte at index 1000 is pixel 250, reported as x = 250 % 48 = 10 and
        // y = 250 / 48 = 5.
        for (std::size_t i = 0; i < a.bytes.size(); ++i) {
            const int d = std::abs(int(a.bytes[i]) - int(b.bytes[i]));
            if (d > worst) worst = d, at = i;
        }
        // A difference of 1 allows rounding of the half-transparent blue, and nothing else.
        EXPECT_LE(worst, 1) << "at pixel " << (at / 4) % kSize.width << ","
                            << (at / 4) / kSize.width;
    }
}

TEST(D2dCanvas, MissingEffectsAndMisusedSpritesAreReported) {
    auto canvas = create_d2d_offscreen_canvas(kSize);
    ASSERT_TRUE(canvas.has_value());
    // Wine registers no built-in effect: creation fails with that error, never crashes.
    auto blur = (*canvas)->create_effect(GaussianBlurEffect{2.0f});
    // Where effects are available, creation succeeds and nothing more is checked.
    if (!blur) {
        EXPECT_EQ(blur.error().code, 0x88990028u);
    }

    std::uint8_t white[4 * 4 * 4];
    std::fill(std::begin(white), std::end(white), 255);
    auto bitmap = (*canvas)->create_bitmap({4, 4}, PixelFormat::Bgra8, {}, white, 16);
    ASSERT_TRUE(bitmap.has_value());
    auto batch = (*canvas)->create_sprite_batch();
    ASSERT_TRUE(batch.has_value());
    // One Sprite is reused for both calls, with only the destination moved, so the batch holds two
    // entries.
    Sprite s;
    s.destination = {0, 0, 4, 4};
    s.source = {0, 0, 4, 4};
    (*batch)->add_sprites({&s, 1});
    s.destination = {8, 0, 12, 4};
    (*batch)->add_sprites({&s, 1});
    EXPECT_EQ((*batch)->sprite_count(), 2u);

    // Sprites need the aliased mode, as in Direct2D.
    (*canvas)->begin_draw();
    (*canvas)->set_antialias_mode(AntialiasMode::PerPrimitive);
    (*canvas)->draw_sprites(**batch, 0, 2, **bitmap, Interpolation::Linear);
    // The error for the antialiased sprite draw surfaces from `end_draw`, not from the draw call.
    EXPECT_FALSE((*canvas)->end_draw().has_value());

    (*canvas)->begin_draw();
    (*canvas)->clear(Color{0, 0, 0, 0});
    (*canvas)->set_antialias_mode(AntialiasMode::Aliased);
    (*canvas)->draw_sprites(**batch, 1, 1, **bitmap, Interpolation::Linear);
    ASSERT_TRUE((*canvas)->end_draw().has_value());
    auto px = (*canvas)->target()->read_back();
    ASSERT_TRUE(px.has_value());
    // Byte (1 * 48 + 9) * 4 + 3 = 231 is the alpha of pixel (9, 1), inside the second destination
    // 8..12.
    EXPECT_EQ(px->bytes[(1 * kSize.width + 9) * 4 + 3], 255);  // the second sprite
    EXPECT_EQ(px->bytes[(1 * kSize.width + 1) * 4 + 3], 0);    // not the first
}

TEST(D2dCanvas, RadialGradientsReuseOneBrushAndDrawEachWhereAsked) {
    auto canvas = create_d2d_offscreen_canvas(kSize);
    ASSERT_TRUE(canvas.has_value());
    // Each glow is opaque `inner` at its centre and fades to transparent 6 pixels out.
    auto glow = [](PointF center, Color inner) {
        RadialGradient g;
        g.center = center;
        g.radius_x = g.radius_y = 6.0f;
        g.stops = {{0.0f, inner}, {1.0f, Color{0, 0, 0, 0}}};
        return Brush::radial_gradient(g);
    };
    const Color white{1, 1, 1, 1}, red{1, 0, 0, 1};
    const PixelBuffer px = render(**canvas, [&](Canvas& c) {
        // The same stops twice (the brush changes in place), then new stops.
        c.fill_rectangle({0, 10, 16, 22}, glow({8, 16}, white));
        c.fill_rectangle({16, 10, 32, 22}, glow({24, 16}, white));
        c.fill_rectangle({32, 10, 48, 22}, glow({40, 16}, red));
    });
    // Bytes per pixel are blue, green, red and alpha, at offsets 0 to 3.
    auto at = [&](int x, int y) { return &px.bytes[(y * kSize.width + x) * 4]; };
    for (int x : {8, 24, 40}) EXPECT_GT(at(x, 16)[3], 200) << x;  // each glow at its centre
    EXPECT_GT(at(8, 16)[0], 200);                                 // white: blue channel lit
    EXPECT_GT(at(24, 16)[0], 200);
    EXPECT_LT(at(40, 16)[0], 30);  // red: no blue
    EXPECT_GT(at(40, 16)[2], 200);
    // For example, x = 15 is 7 pixels from the centre at 8, and x = 17 is 7 from the centre at 24.
    for (int x : {1, 15, 17, 31}) EXPECT_LT(at(x, 16)[3], 30) << x;  // beyond the radius
}

TEST(D2dCanvas, TextFormatFailuresAreReportedByEndDraw) {
    auto canvas = create_d2d_offscreen_canvas(kSize);
    ASSERT_TRUE(canvas.has_value());
    TextFormat bad;
    bad.family = "DejaVu Sans";
    bad.size = -3.0f;  // DirectWrite refuses a size that is not positive
    (*canvas)->begin_draw();
    (*canvas)->draw_text("snow", bad, {0, 0, 40, 20}, Brush::solid(Color{1, 1, 1, 1}));
    const auto ended = (*canvas)->end_draw();
    ASSERT_FALSE(ended.has_value());
    // The error names the DirectWrite call that refused the format, even though `draw_text` itself
    // returned nothing.
    EXPECT_NE(ended.error().describe().find("CreateTextFormat"), std::string::npos)
        << ended.error().describe();
    // The failure belongs to that frame only.
    (*canvas)->begin_draw();
    (*canvas)->fill_rectangle({0, 0, 4, 4}, Brush::solid(Color{1, 1, 1, 1}));
    EXPECT_TRUE((*canvas)->end_draw().has_value());
}

}  // namespace
}  // namespace nivora
