// Sprite batches (source rectangles, tints, per-sprite transforms, ranges, the aliased
// mode they need) and text placement (alignment, paragraph placement, line breaks,
// Cyrillic glyphs, clipping to the layout).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "test_surface.h"

namespace nivora {
namespace {

using testing::Rgba;
using testing::Surface;

// ---- sprites -----------------------------------------------------------------------

// A 4 × 2 atlas of distinct opaque texels: red = 40·(x + 1), green = 100·y + 50.
constexpr std::uint32_t kAtlasW = 4, kAtlasH = 2;

// Expected colour of atlas texel (x, y) as straight RGBA in 0–1, matching the bytes make_atlas
// writes. For example, texel (2, 1) gives red 120/255, green 150/255, blue 0 and alpha 1. Because
// alpha is 1, the straight and premultiplied values agree.
Rgba atlas_texel(int x, int y) {
    return {40.0f * (x + 1) / 255.0f, (100.0f * y + 50.0f) / 255.0f, 0.0f, 1.0f};
}

// Writes the atlas in BGRA byte order, so byte 2 of each texel holds red and byte 1 holds green.
// The largest values, red 160 and green 150, fit in a byte. Each row is kAtlasW·4 bytes, the pitch
// passed to create_bitmap, and the creation result is dereferenced on the assumption that it
// succeeded.
std::unique_ptr<Bitmap> make_atlas(Canvas& c) {
    std::vector<std::uint8_t> px(kAtlasW * kAtlasH * 4);
    for (std::uint32_t y = 0; y < kAtlasH; ++y)
        for (std::uint32_t x = 0; x < kAtlasW; ++x) {
            // Byte offset of texel (x, y): row y starts y·kAtlasW texels in, at four bytes per
            // texel, so texel (3, 1) starts at byte (1·4 + 3)·4 = 28.
            std::uint8_t* p = px.data() + (y * kAtlasW + x) * 4;
            p[0] = 0;
            p[1] = static_cast<std::uint8_t>(100 * y + 50);
            p[2] = static_cast<std::uint8_t>(40 * (x + 1));
            p[3] = 255;
        }
    return *c.create_bitmap({kAtlasW, kAtlasH}, PixelFormat::Bgra8, {}, px.data(), kAtlasW * 4);
}

// Puts the sprites into a new batch and draws them in one frame in the aliased mode that
// draw_sprites needs. The default count of 1000 is larger than every batch here, so by default
// every sprite from start onward is drawn. A failing ASSERT_TRUE returns only from this helper, so
// the calling test keeps checking pixels.
void draw_batch(Surface& s, const Bitmap& bitmap, const std::vector<Sprite>& sprites,
                Interpolation interpolation = Interpolation::Nearest, std::uint32_t start = 0,
                std::uint32_t count = 1000) {
    auto batch = *s.canvas->create_sprite_batch();
    batch->add_sprites(sprites);
    s.canvas->begin_draw();
    s.canvas->set_antialias_mode(AntialiasMode::Aliased);
    s.canvas->draw_sprites(*batch, start, count, bitmap, interpolation);
    ASSERT_TRUE(s.canvas->end_draw().has_value());
}

// Tests a pixel by its centre with strict comparisons, so a centre lying exactly on an edge counts
// as outside. For r = {3, 1, 4, 2}, only pixel (3, 1), whose centre is (3.5, 1.5), is inside.
bool inside(const RectF& r, int x, int y) {
    return x + 0.5f > r.left && x + 0.5f < r.right && y + 0.5f > r.top && y + 0.5f < r.bottom;
}

// Checks all four channels against one tolerance; a tolerance of 0 demands exact equality, and the
// message names the case and the failing channel.
void expect_rgba(const Rgba& got, const Rgba& want, float tol, const std::string& what) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], tol) << what << " channel " << c;
}

TEST(SpriteBatch, SourceRectangleSelectsTheTexels) {
    struct Case {
        const char* name;
        RectF destination;
        RectU source;
    };
    const Case cases[] = {
        {"one texel to one pixel", {3, 1, 4, 2}, {2, 1, 3, 2}},
        {"a row of two stretched", {1, 2, 5, 4}, {1, 0, 3, 1}},
        {"a column of two, last column", {0, 0, 3, 4}, {3, 0, 4, 2}},
        {"the whole atlas", {2, 2, 6, 4}, {0, 0, 4, 2}},
    };
    for (const Case& k : cases) {
        Surface s({8, 6}, PixelFormat::Bgra8);
        auto atlas = make_atlas(*s.canvas);
        draw_batch(s, *atlas, {Sprite{k.destination, k.source}});
        const RectF& d = k.destination;
        // Source texels per destination pixel on each axis. For "a row of two stretched", 2 texels
        // over 4 pixels give sx = 0.5, and 1 texel over 2 pixels gives sy = 0.5.
        const float sx = static_cast<float>(k.source.right - k.source.left) / d.width();
        const float sy = static_cast<float>(k.source.bottom - k.source.top) / d.height();
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                const std::string at = std::string(k.name) + " at (" + std::to_string(x) + ", " +
                                       std::to_string(y) + ")";
                // Outside the destination the sprite must leave no coverage at all.
                if (!inside(d, x, y)) {
                    EXPECT_EQ(s.alpha(x, y), 0.0f) << at;
                    continue;
                }
                // Nearest sampling maps the pixel centre back into the source. For pixel (3, 3) of
                // "a row of two stretched", (3.5 − 1)·0.5 = 1.25 floors to 1, so the texel column
                // is 1 + 1 = 2. Likewise (3.5 − 2)·0.5 = 0.75 floors to row 0.
                const int tx = static_cast<int>(k.source.left) +
                               static_cast<int>(std::floor((x + 0.5f - d.left) * sx));
                const int ty = static_cast<int>(k.source.top) +
                               static_cast<int>(std::floor((y + 0.5f - d.top) * sy));
                // With zero tolerance, the opaque texel must arrive unchanged through sampling and
                // blending.
                expect_rgba(s.at(x, y), atlas_texel(tx, ty), 0.0f, at);
            }
    }
}

TEST(SpriteBatch, LinearSamplingStaysInsideTheSourceRectangle) {
    // Neighbouring texels of an atlas must not bleed into a magnified sprite.
    Surface s({8, 8}, PixelFormat::Bgra8);
    auto atlas = make_atlas(*s.canvas);
    // The source {1, 0, 2, 1} is a single texel, magnified to 8 × 8 with linear filtering. Every
    // pixel must still equal texel (1, 0) exactly, so the filter may not pick up the neighbouring
    // texels 0 and 2.
    draw_batch(s, *atlas, {Sprite{{0, 0, 8, 8}, {1, 0, 2, 1}}}, Interpolation::Linear);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) expect_rgba(s.at(x, y), atlas_texel(1, 0), 0.0f, "texel");
}

TEST(SpriteBatch, TintMultipliesThePremultipliedTexel) {
    struct Case {
        const char* name;
        std::uint8_t texel[4];  // premultiplied BGRA
        Color tint;             // straight
        Rgba expected;          // premultiplied RGBA
    };
    // Half alpha of the translucent texels, 128 out of 255.
    const float h = 128.0f / 255.0f;
    // Each premultiplied channel is multiplied by the tint colour times the tint alpha, and the
    // texel alpha by the tint alpha. In the first case, white × (1, 0.5, 0.25) × 0.5 gives (0.5,
    // 0.25, 0.125) with alpha 0.5. In the faint green case, green becomes h·1·0.5 and alpha
    // becomes h·0.5.
    const Case cases[] = {
        {"white, coloured translucent tint",
         {255, 255, 255, 255},
         {1.0f, 0.5f, 0.25f, 0.5f},
         {0.5f, 0.25f, 0.125f, 0.5f}},
        {"white, default tint", {255, 255, 255, 255}, {1, 1, 1, 1}, {1, 1, 1, 1}},
        {"half-transparent white, red", {128, 128, 128, 128}, {1, 0, 0, 1}, {h, 0, 0, h}},
        {"half-transparent white, faint green",
         {128, 128, 128, 128},
         {0, 1, 0, 0.5f},
         {0, h * 0.5f, 0, h * 0.5f}},
        {"transparent tint", {255, 255, 255, 255}, {1, 1, 1, 0}, {0, 0, 0, 0}},
    };
    for (const Case& k : cases) {
        // The products are checked on a Float surface to within 1e-5, a tighter bound than an
        // 8-bit byte step.
        Surface s({3, 3}, PixelFormat::Float);
        auto bmp = *s.canvas->create_bitmap({1, 1}, PixelFormat::Bgra8, {}, k.texel, 4);
        // The destination {0, 0, 2, 2} covers pixels 0–1 on both axes, so (1, 1) lies inside and
        // (2, 2) is the nearest pixel outside.
        draw_batch(s, *bmp, {Sprite{{0, 0, 2, 2}, {0, 0, 1, 1}, k.tint}});
        expect_rgba(s.at(1, 1), k.expected, 1e-5f, k.name);
        expect_rgba(s.at(2, 2), {0, 0, 0, 0}, 0.0f, std::string(k.name) + " outside");
    }
}

// Each expected rectangle comes from applying the sprite matrix to the destination first and the
// canvas matrix second. In "translate, then scale", {0, 0, 1, 1} moves to {1, 1, 2, 2} and then
// doubles to {2, 2, 4, 4}; the opposite order would give {1, 1, 3, 3}.
TEST(SpriteBatch, SpriteTransformAppliesBeforeTheCanvasTransform) {
    struct Case {
        const char* name;
        Matrix3x2 sprite, canvas;
        RectF destination;
        RectF expected;  // device pixels covered
    };
    const Case cases[] = {
        {"untransformed", {}, {}, {1, 2, 3, 3}, {1, 2, 3, 3}},
        {"scale, then translate",
         Matrix3x2::scale(2, 2),
         Matrix3x2::translation(3, 0),
         {0, 0, 1, 1},
         {3, 0, 5, 2}},
        {"translate, then scale",
         Matrix3x2::translation(1, 1),
         Matrix3x2::scale(2, 2),
         {0, 0, 1, 1},
         {2, 2, 4, 4}},
        {"quarter turn about the origin, moved",
         Matrix3x2::rotation(90),
         Matrix3x2::translation(6, 1),
         {0, 0, 2, 1},
         {5, 1, 6, 3}},
    };
    for (const Case& k : cases) {
        Surface s({8, 8}, PixelFormat::Bgra8);
        const std::uint8_t white[4] = {255, 255, 255, 255};
        auto bmp = *s.canvas->create_bitmap({1, 1}, PixelFormat::Bgra8, {}, white, 4);
        // The canvas transform is set before draw_batch calls begin_draw, and the expected
        // rectangles need it to still apply during that frame.
        s.canvas->set_transform(k.canvas);
        Sprite sprite{k.destination, {0, 0, 1, 1}};
        sprite.transform = k.sprite;
        draw_batch(s, *bmp, {sprite});
        // With an opaque white texel, nearest sampling and the aliased mode, every covered pixel
        // has alpha exactly 1 and every other pixel 0, so alpha alone shows coverage.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(s.alpha(x, y), inside(k.expected, x, y) ? 1.0f : 0.0f)
                    << k.name << " at (" << x << ", " << y << ")";
    }
}

// The range is limited to the batch. Start 3 with count 100 draws only sprite 3, while start 4,
// one past the last sprite, and count 0 both draw nothing, and draw_batch still requires end_draw
// to succeed.
TEST(SpriteBatch, DrawsOnlyTheRequestedRange) {
    struct Case {
        std::uint32_t start, count;
        std::vector<int> drawn;
    };
    const Case cases[] = {
        {0, 4, {0, 1, 2, 3}}, {1, 2, {1, 2}}, {3, 100, {3}}, {4, 1, {}}, {0, 0, {}}};
    for (const Case& k : cases) {
        Surface s({4, 1}, PixelFormat::Bgra8);
        const std::uint8_t white[4] = {255, 255, 255, 255};
        auto bmp = *s.canvas->create_bitmap({1, 1}, PixelFormat::Bgra8, {}, white, 4);
        std::vector<Sprite> sprites;
        for (int i = 0; i < 4; ++i)
            sprites.push_back(Sprite{{float(i), 0, float(i + 1), 1}, {0, 0, 1, 1}});
        draw_batch(s, *bmp, sprites, Interpolation::Nearest, k.start, k.count);
        for (int i = 0; i < 4; ++i) {
            const bool want = std::find(k.drawn.begin(), k.drawn.end(), i) != k.drawn.end();
            EXPECT_EQ(s.alpha(i, 0), want ? 1.0f : 0.0f)
                << "start " << k.start << " count " << k.count << " sprite " << i;
        }
    }
}

// Drawing a batch in per-primitive mode surfaces only at end_draw, as an error, and leaves the
// surface blank. The same batch is still usable in the next frame.
TEST(SpriteBatch, NeedsTheAliasedModeOrEndDrawReportsIt) {
    Surface s({2, 2}, PixelFormat::Bgra8);
    const std::uint8_t white[4] = {255, 255, 255, 255};
    auto bmp = *s.canvas->create_bitmap({1, 1}, PixelFormat::Bgra8, {}, white, 4);
    auto batch = *s.canvas->create_sprite_batch();
    const Sprite sprite{{0, 0, 2, 2}, {0, 0, 1, 1}};
    // The span form {&sprite, 1} adds exactly one sprite.
    batch->add_sprites({&sprite, 1});
    EXPECT_EQ(batch->sprite_count(), 1u);
    s.canvas->begin_draw();
    s.canvas->set_antialias_mode(AntialiasMode::PerPrimitive);
    s.canvas->draw_sprites(*batch, 0, 1, *bmp, Interpolation::Nearest);
    EXPECT_FALSE(s.canvas->end_draw().has_value());
    EXPECT_EQ(s.alpha(0, 0), 0.0f) << "nothing may be drawn";
    // The next frame, in the right mode, draws and succeeds.
    s.canvas->begin_draw();
    s.canvas->set_antialias_mode(AntialiasMode::Aliased);
    s.canvas->draw_sprites(*batch, 0, 1, *bmp, Interpolation::Nearest);
    EXPECT_TRUE(s.canvas->end_draw().has_value());
    EXPECT_EQ(s.alpha(1, 1), 1.0f);
    // clear empties the batch; the next check confirms the count falls back to zero.
    batch->clear();
    EXPECT_EQ(batch->sprite_count(), 0u);
}

// ---- text --------------------------------------------------------------------------

struct Ink {
    // Starts as an inverted box, with left and top far beyond any surface here and right and
    // bottom at −1. The first inked pixel therefore sets all four bounds, and right < 0 means no
    // pixel was found.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // right/bottom exclusive
    bool empty() const { return right < 0; }
    // With right exclusive, ink over columns 20–29 (left 20, right 30) has its centre at 25.
    float center_x() const { return 0.5f * (left + right); }
    float center_y() const { return 0.5f * (top + bottom); }
};

// Bounding box of every pixel with non-zero alpha in columns [x0, x1); a negative x1 means up to
// the surface width. Pixels at (5, 2) and (7, 4) give left 5, right 8, top 2 and bottom 5.
Ink ink_of(const Surface& s, int x0 = 0, int x1 = -1) {
    if (x1 < 0) x1 = static_cast<int>(s.size.width);
    Ink ink;
    for (int y = 0; y < static_cast<int>(s.size.height); ++y)
        for (int x = x0; x < x1; ++x)
            if (s.alpha(x, y) > 0.0f) {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x + 1);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y + 1);
            }
    return ink;
}

// Draws one frame of opaque white text on a new surface, 200 × 100 BGRA by default; clip asks
// draw_text to cut the glyphs at the layout. A failed end_draw is only recorded with EXPECT, so
// the surface is still returned for inspection.
std::unique_ptr<Surface> draw_text(std::string_view text, const TextFormat& format,
                                   const RectF& layout, bool clip = false,
                                   SizeU size = {200, 100}) {
    auto s = std::make_unique<Surface>(size, PixelFormat::Bgra8);
    s->canvas->begin_draw();
    s->canvas->draw_text(text, format, layout, Brush::solid({1, 1, 1, 1}), clip);
    EXPECT_TRUE(s->canvas->end_draw().has_value());
    return s;
}

// A 160 × 80 layout with a 20-pixel margin on every side of the default 200 × 100 surface, so ink
// that strays outside it is still visible.
constexpr RectF kLayout{20, 10, 180, 90};
constexpr float kEm = 20.0f;

// A 20-pixel em with the given horizontal and paragraph alignment; every other field keeps its
// default.
TextFormat format(TextAlignment a, ParagraphAlignment p) {
    TextFormat f;
    f.size = kEm;
    f.alignment = a;
    f.paragraph = p;
    return f;
}

TEST(Text, AlignmentPlacesTheInkInTheLayout) {
    for (ParagraphAlignment p :
         {ParagraphAlignment::Near, ParagraphAlignment::Center, ParagraphAlignment::Far}) {
        // Indexed by static_cast<int> of the alignment, which needs each of the three values to
        // convert to an index below 3.
        Ink by[3];
        for (TextAlignment a :
             {TextAlignment::Leading, TextAlignment::Center, TextAlignment::Trailing}) {
            const Ink ink = ink_of(*draw_text("Hello", format(a, p), kLayout));
            ASSERT_FALSE(ink.empty());
            EXPECT_GE(ink.left, kLayout.left);
            EXPECT_LE(ink.right, kLayout.right);
            by[static_cast<int>(a)] = ink;
        }
        const Ink& lead = by[static_cast<int>(TextAlignment::Leading)];
        const Ink& trail = by[static_cast<int>(TextAlignment::Trailing)];
        const Ink& mid = by[static_cast<int>(TextAlignment::Center)];
        // Side bearings keep the ink a little inside the pen positions.
        EXPECT_LE(lead.left, kLayout.left + 0.15f * kEm);
        EXPECT_GE(trail.right, kLayout.right - 0.15f * kEm);
        // Centred ink must sit within 1.5 pixels of x = 100, the centre of the layout.
        EXPECT_NEAR(mid.center_x(), 0.5f * (kLayout.left + kLayout.right), 1.5f);
        // The line keeps its shape: same width, same rows, wherever it is placed.
        EXPECT_NEAR(trail.right - trail.left, lead.right - lead.left, 1);
        EXPECT_EQ(trail.top, lead.top);
        EXPECT_EQ(mid.bottom, lead.bottom);
    }
}

TEST(Text, ParagraphAlignmentPlacesTheLinesVertically) {
    Ink by[3];
    for (ParagraphAlignment p :
         {ParagraphAlignment::Near, ParagraphAlignment::Center, ParagraphAlignment::Far})
        by[static_cast<int>(p)] =
            ink_of(*draw_text("Hello", format(TextAlignment::Leading, p), kLayout));
    const Ink& near = by[static_cast<int>(ParagraphAlignment::Near)];
    const Ink& mid = by[static_cast<int>(ParagraphAlignment::Center)];
    const Ink& far = by[static_cast<int>(ParagraphAlignment::Far)];
    // Capitals start below the ascent's headroom; without descenders the ink stops at
    // the baseline, a descent above the bottom.
    EXPECT_GE(near.top, kLayout.top);
    // With a 20-pixel em, the near top must lie between rows 10 and 20. The far bottom must lie
    // between 83 and 90, since 0.35 em is 7 pixels.
    EXPECT_LE(near.top, kLayout.top + 0.5f * kEm);
    EXPECT_LE(far.bottom, kLayout.bottom);
    EXPECT_GE(far.bottom, kLayout.bottom - 0.35f * kEm);
    // Centred lines sit halfway between the near and far placements, to within one pixel.
    EXPECT_NEAR(mid.center_y(), 0.5f * (near.center_y() + far.center_y()), 1.0f);
    // Vertical placement must not change the height of the ink.
    EXPECT_EQ(far.bottom - far.top, near.bottom - near.top);
}

TEST(Text, LineBreaksStackLinesOneLineHeightApart) {
    const auto one =
        draw_text("Ab", format(TextAlignment::Leading, ParagraphAlignment::Near), kLayout);
    const auto two =
        draw_text("Ab\nAb", format(TextAlignment::Leading, ParagraphAlignment::Near), kLayout);
    const auto crlf =
        draw_text("Ab\r\nAb", format(TextAlignment::Leading, ParagraphAlignment::Near), kLayout);
    const Ink a = ink_of(*one), b = ink_of(*two);
    // The second line repeats the first, shifted down by one line height.
    const int h = a.bottom - a.top;
    // How far the last line's ink bottom moved; it must be 20 to 26 pixels, that is one to 1.3 em.
    const int shift = b.bottom - a.bottom;
    EXPECT_GE(shift, 1.0f * kEm);
    EXPECT_LE(shift, 1.3f * kEm);
    // Both surfaces use leading and near alignment and the same text, so the first line lands in
    // the same place. The top and left edges match, and the right edge matches only if the break
    // itself draws no ink.
    EXPECT_EQ(b.top, a.top);
    EXPECT_EQ(b.left, a.left);
    EXPECT_EQ(b.right, a.right) << "the line break draws no glyph of its own";
    // Line heights are fractional, so the second line sits at another sub-pixel offset:
    // it must carry the same ink as the first, not the same pixels.
    float ink_one = 0.0f, ink_second_line = 0.0f;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            ink_one += one->alpha(x, y);
            if (y >= a.bottom) ink_second_line += two->alpha(x, y);
        }
    EXPECT_NEAR(ink_second_line, ink_one, 0.01f * ink_one) << "line height " << h;
    // CR LF must give pixel-identical output to LF, so the CR draws nothing and adds no extra
    // line.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(crlf->alpha(x, y), two->alpha(x, y)) << "CR LF breaks like LF";

    // Each line is aligned on its own: both end at the right edge when trailing.
    const auto lines = draw_text(
        "Ab\nlonger line", format(TextAlignment::Trailing, ParagraphAlignment::Near), kLayout);
    // A row in the gap between the lines, half the gap past the first line's ink plus one. With h
    // = 14 and shift = 24 this gives mid_y = a.bottom + 6.
    const int mid_y = a.bottom + (shift - h) / 2 + 1;  // between the two lines
    Ink first, second;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            if (lines->alpha(x, y) > 0.0f) {
                // Rows above mid_y count toward the first line and the rest toward the second.
                Ink& i = y < mid_y ? first : second;
                i.left = std::min(i.left, x);
                i.right = std::max(i.right, x + 1);
            }
    EXPECT_GE(first.right, kLayout.right - 0.15f * kEm);
    EXPECT_GE(second.right, kLayout.right - 0.15f * kEm);
    // With trailing alignment, the shorter "Ab" must start further right than "longer line".
    EXPECT_GT(first.left, second.left);
}

// Each letter is drawn alone on a 64 × 44 surface and compared as a whole alpha image. Each must
// have ink, must differ from the fallback glyph, and must differ from every letter drawn before
// it.
TEST(Text, CyrillicLettersHaveTheirOwnGlyphs) {
    const TextFormat f = format(TextAlignment::Leading, ParagraphAlignment::Near);
    const RectF layout{4, 4, 60, 40};
    auto pixels = [&](std::string_view s) {
        const auto surface = draw_text(s, f, layout, false, {64, 44});
        std::vector<float> a;
        for (int y = 0; y < 44; ++y)
            for (int x = 0; x < 64; ++x) a.push_back(surface->alpha(x, y));
        return a;
    };
    // A code point of a private plane the font cannot have: its fallback glyph.
    const auto missing = pixels("\xF4\x8F\xBF\xBD");
    std::vector<std::vector<float>> seen;
    for (const char* letter : {"Ж", "Д", "Я", "щ", "ё", "Ї"}) {
        const auto p = pixels(letter);
        float ink = 0.0f;
        for (float v : p) ink += v;
        // More than ten fully covered pixels' worth of alpha, so a blank or near-blank glyph
        // fails.
        EXPECT_GT(ink, 10.0f) << letter;
        EXPECT_NE(p, missing) << letter << " is drawn with the fallback glyph";
        // Comparing each letter with all earlier ones checks every pair of the six.
        for (const auto& other : seen) EXPECT_NE(p, other) << letter;
        seen.push_back(p);
    }
    // A whole word stays on one line, wider than one letter.
    const Ink word = ink_of(*draw_text("Привет", f, kLayout));
    // Wider than 3 em (60 pixels), so six distinct glyphs were laid out; under 1.2 em (24 pixels)
    // tall, so no line break was inserted.
    EXPECT_GT(word.right - word.left, 3.0f * kEm);
    EXPECT_LT(word.bottom - word.top, 1.2f * kEm);
}

// The layout's right edge, 40.5, falls in the middle of pixel column 40. Clipped ink must
// therefore end at column 40 (right 41), and that column keeps half its coverage.
TEST(Text, ClipCutsTheGlyphsAtTheLayout) {
    const TextFormat f = format(TextAlignment::Leading, ParagraphAlignment::Near);
    const RectF layout{10.0f, 10.0f, 40.5f, 40.0f};
    const Ink free = ink_of(*draw_text("WWWWWW", f, layout, false));
    // Unclipped, the six W's run past x = 60, far beyond the layout's right edge, so the clip has
    // ink to cut.
    EXPECT_GT(free.right, 60);
    const auto clipped = draw_text("WWWWWW", f, layout, true);
    const Ink cut = ink_of(*clipped);
    EXPECT_EQ(cut.left, free.left);
    EXPECT_EQ(cut.right, 41);
    // The pixel column cut in half keeps half of what it would have had.
    const auto unclipped = draw_text("WWWWWW", f, layout, false);
    for (int y = 10; y < 40; ++y)
        EXPECT_NEAR(clipped->alpha(40, y), 0.5f * unclipped->alpha(40, y), 1.5f / 255.0f);
    // And the clip is gone afterwards: a later fill is not cut.
    clipped->canvas->begin_draw();
    // Pixel (105, 85) lies far outside the text layout, so full alpha there shows no clip remains
    // after draw_text.
    clipped->canvas->fill_rectangle({100, 80, 110, 90}, Brush::solid({1, 1, 1, 1}));
    ASSERT_TRUE(clipped->canvas->end_draw().has_value());
    EXPECT_EQ(clipped->alpha(105, 85), 1.0f);
}

TEST(Text, EmptyTextDrawsNothingAndSucceeds) {
    // The helper still requires end_draw to succeed for empty text, and the surface must show no
    // ink.
    const Ink ink =
        ink_of(*draw_text("", format(TextAlignment::Center, ParagraphAlignment::Center), kLayout));
    EXPECT_TRUE(ink.empty());
}

}  // namespace
}  // namespace nivora
