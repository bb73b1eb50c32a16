// The fireworks painter on the software canvas: the dot atlas, the sprites of one
// particle, the colour of a star through its life, the trail decay, the glow discs, the
// darkening, the bloom and the texts.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/pi.h"
#include "fireworks/fireworksdraw.h"
#include "render/software/software_canvas.h"

namespace nivora {
namespace {

// ---- the dot atlas -------------------------------------------------------------------

TEST(DotAtlas, CellsHoldRoundDotsAndNothingElse) {
    const std::vector<std::uint8_t> px = dot_atlas_pixels();
    ASSERT_EQ(px.size(), 86u * 4u * 20u);
    auto alpha = [&](int column, int row) { return px[row * 344 + column * 4 + 3]; };
    // Coverage round(255 · clamp(r + 0.5 − d, 0, 1)), d from the pixel centre to the
    // cell centre, worked out by hand.
    struct Case {
        int column, row, want;
    } cases[] = {
        {2, 2, 138},                // cell 0 (r 0.75): d = 0.7071, 255 · 0.5429
        {0, 0, 0},                  // its corner
        {8, 2, 202},                // cell 1 (r 1, first column 6): 255 · 0.7929
        {24, 4, 255},               // cell 3 (r 2, first column 20): the middle is full
        {22, 4, 234},               // d = hypot(1.5, 0.5): 255 · 0.9189
        {21, 4, 0},                 // d = hypot(2.5, 0.5) lies outside r + 0.5
        {68, 10, 251},              // cell 7 (r 8, first column 66): d = hypot(7.5, 0.5)
        {67, 10, 0},                // d = hypot(8.5, 0.5) just outside
        {76, 10, 255}, {0, 10, 0},  // below the 6-pixel cell 0
        {30, 12, 0},                // below the 10-pixel cell 4
    };
    for (const Case& c : cases)
        EXPECT_EQ(alpha(c.column, c.row), c.want) << c.column << "," << c.row;
    // Premultiplied white: every channel carries the coverage.
    for (std::size_t i = 0; i < px.size(); i += 4) {
        EXPECT_EQ(px[i], px[i + 3]);
        EXPECT_EQ(px[i + 1], px[i + 3]);
        EXPECT_EQ(px[i + 2], px[i + 3]);
    }
    // The cells touch: each starts where the previous one ends.
    for (std::size_t i = 1; i < kDotCells.size(); ++i)
        EXPECT_EQ(kDotCells[i].first_column,
                  kDotCells[i - 1].first_column + 2 * kDotCells[i - 1].half);
    EXPECT_EQ(kDotCells.back().first_column + 2 * kDotCells.back().half, 86u);
}

TEST(DotAtlas, PicksTheNearestCellOnALogScale) {
    struct Case {
        float radius;
        std::size_t cell;
    } cases[] = {{0.3f, 0},  {0.8f, 0}, {0.9f, 1}, {1.0f, 1}, {2.44f, 3},
                 {2.46f, 4}, {5.0f, 6}, {4.8f, 5}, {8.0f, 7}, {40.0f, 7}};
    for (const Case& c : cases) EXPECT_EQ(pick_dot_cell(c.radius), c.cell) << c.radius;
}

// ---- sprites ---------------------------------------------------------------------------

FireworkParticle star(float x, float y, float prev_x, float prev_y, float size) {
    FireworkParticle p;
    p.x = x;
    p.y = y;
    p.prev_x = prev_x;
    p.prev_y = prev_y;
    p.life = 1.0f;
    p.max_life = 2.0f;
    p.r = 0.3f;
    p.g = 0.75f;
    p.b = 1.0f;
    p.size = size;
    p.power = 1.0f;
    return p;
}

void expect_rect(const RectF& got, RectF want) {
    EXPECT_NEAR(got.left, want.left, 1e-4f);
    EXPECT_NEAR(got.top, want.top, 1e-4f);
    EXPECT_NEAR(got.right, want.right, 1e-4f);
    EXPECT_NEAR(got.bottom, want.bottom, 1e-4f);
}

void expect_source(const RectU& got, RectU want) {
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.right, want.right);
    EXPECT_EQ(got.bottom, want.bottom);
}

TEST(DotSprites, ARestingParticleIsOneRoundDot) {
    // Radius 1.45 · 0.6 · size = 2 picks cell 3 (r 2, c 4, first column 20): h = 4.
    const float size = 2.0f / (1.45f * 0.6f);
    std::vector<Sprite> out;
    append_dot_sprites({star(100.0f, 50.0f, 100.2f, 50.2f, size)}, 0.0f, out);
    ASSERT_EQ(out.size(), 2u);
    expect_rect(out[0].destination, {-4, -4, 0, 4});
    expect_source(out[0].source, {20, 0, 24, 8});
    expect_rect(out[1].destination, {0, -4, 4, 4});
    expect_source(out[1].source, {24, 0, 28, 8});
    for (const Sprite& s : out) {
        EXPECT_EQ(s.transform, (Matrix3x2{1, 0, 0, 1, 100, 50}));
        EXPECT_NEAR(s.color.r, 0.3f, 1e-6f);
        EXPECT_NEAR(s.color.b, 1.0f, 1e-6f);
    }
}

TEST(DotSprites, AMovingParticleIsACapsuleFromWhereItWas) {
    // Moved by (3, 4): length 5, direction (0.6, 0.8); radius 1.45 · 0.5 · size = 3
    // picks cell 4 (r 3, c 5, first column 28): h = 5.
    const float size = 3.0f / (1.45f * 0.5f);
    std::vector<Sprite> out;
    append_dot_sprites({star(103.0f, 104.0f, 100.0f, 100.0f, size)}, 0.0f, out);
    ASSERT_EQ(out.size(), 3u);
    expect_rect(out[0].destination, {-5, -5, 0, 5});
    expect_source(out[0].source, {28, 0, 33, 10});
    expect_rect(out[1].destination, {0, -5, 5, 5});
    expect_source(out[1].source, {32, 0, 34, 10});
    expect_rect(out[2].destination, {5, -5, 10, 5});
    expect_source(out[2].source, {33, 0, 38, 10});
    const Matrix3x2& m = out[0].transform;
    EXPECT_NEAR(m.m11, 0.6f, 1e-6f);
    EXPECT_NEAR(m.m12, 0.8f, 1e-6f);
    EXPECT_NEAR(m.m21, -0.8f, 1e-6f);
    EXPECT_NEAR(m.m22, 0.6f, 1e-6f);
    EXPECT_EQ(m.dx, 100.0f);
    EXPECT_EQ(m.dy, 100.0f);
}

TEST(DotSprites, HalfAPixelOfMotionMakesAStreak) {
    struct Case {
        float dx, dy;
        std::size_t sprites;
    } cases[] = {{0.25f, 0.25f, 3}, {-0.5f, 0.0f, 3}, {0.25f, 0.24f, 2}, {0.0f, 0.0f, 2}};
    for (const Case& c : cases) {
        std::vector<Sprite> out;
        append_dot_sprites({star(10.0f + c.dx, 10.0f + c.dy, 10.0f, 10.0f, 2.0f)}, 0.0f, out);
        EXPECT_EQ(out.size(), c.sprites) << c.dx << "," << c.dy;
    }
}

TEST(DotSprites, TinyDotsUseTheSmallestCellAndFadedOnesAreSkipped) {
    std::vector<Sprite> out;
    append_dot_sprites({star(10.0f, 10.0f, 10.0f, 10.0f, 0.01f)}, 0.0f, out);
    ASSERT_EQ(out.size(), 2u);
    // Radius raised to 0.3: cell 0 (r 0.75, c 3), h = 0.3 · 3 / 0.75.
    expect_rect(out[0].destination, {-1.2f, -1.2f, 0.0f, 1.2f});
    expect_source(out[0].source, {0, 0, 3, 6});

    FireworkParticle spent = star(10.0f, 10.0f, 10.0f, 10.0f, 2.0f);
    spent.life = 0.0f;  // all life used up: alpha 0
    out.clear();
    append_dot_sprites({spent}, 0.0f, out);
    EXPECT_TRUE(out.empty());
}

// ---- the colour of a particle -----------------------------------------------------------

TEST(ParticleColor, StarsAreBornWhiteBurnInTheirColorAndEndAsEmbers) {
    FireworkParticle p = star(0.0f, 0.0f, 0.0f, 0.0f, 2.0f);
    p.max_life = 1.0f;

    p.life = 1.0f;  // just born: white, not yet faded in
    Color c = particle_color(p, 0.05f);
    EXPECT_FLOAT_EQ(c.r, 1.0f);
    EXPECT_FLOAT_EQ(c.g, 1.0f);
    EXPECT_FLOAT_EQ(c.a, 0.0f);

    p.life = 0.97f;  // q = 0.03: a quarter of the way from white, faded in by 0.03 / 0.07
    c = particle_color(p, 0.05f);
    EXPECT_NEAR(c.r, 1.0f + 0.25f * (0.3f - 1.0f), 1e-5f);
    EXPECT_NEAR(c.a, std::pow(0.97f, 0.7f) * (0.03f / 0.07f), 1e-5f);

    p.life = 0.5f;  // q = 0.5: its own colour, power 1 gives full strength
    c = particle_color(p, 0.05f);
    EXPECT_NEAR(c.r, 0.3f, 1e-6f);
    EXPECT_NEAR(c.g, 0.75f, 1e-6f);
    EXPECT_NEAR(c.a, std::pow(0.5f, 0.7f), 1e-6f);

    p.life = 0.175f;  // q = 0.825: halfway to the ember orange
    c = particle_color(p, 0.05f);
    EXPECT_NEAR(c.r, 0.3f + 0.5f * (1.0f - 0.3f), 1e-5f);
    EXPECT_NEAR(c.g, 0.75f + 0.5f * (0.68f - 0.75f), 1e-5f);
    EXPECT_NEAR(c.b, 1.0f + 0.5f * (0.28f - 1.0f), 1e-5f);

    p.life = 0.0f;
    c = particle_color(p, 0.05f);
    EXPECT_NEAR(c.b, 0.28f, 1e-6f);
    EXPECT_FLOAT_EQ(c.a, 0.0f);
}

TEST(ParticleColor, RocketsKeepTheirColorAndWeakOnesAreDimmer) {
    FireworkParticle rocket = star(0.0f, 0.0f, 0.0f, 0.0f, 2.0f);
    rocket.kind = 2;
    rocket.r = 1.0f;
    rocket.g = 0.72f;
    rocket.b = 0.32f;
    rocket.life = rocket.max_life = 6.0f;
    rocket.power = 0.6f;
    const Color c = particle_color(rocket, 0.0f);
    EXPECT_FLOAT_EQ(c.g, 0.72f);
    EXPECT_NEAR(c.a, 0.6f * 0.45f + 0.55f, 1e-6f);
}

TEST(ParticleColor, FlickerAndGlitterDimTheirStars) {
    FireworkParticle p = star(0.0f, 0.0f, 0.0f, 0.0f, 2.0f);
    p.max_life = 1.0f;
    p.life = 0.4f;  // q = 0.6: flickering may begin
    const float plain = particle_color(p, 0.0f).a;
    p.flicker = true;
    EXPECT_NEAR(particle_color(p, 0.0f).a, 0.1f * plain, 1e-7f);  // sin(0) ≤ 0
    EXPECT_FLOAT_EQ(particle_color(p, 0.05f).a, plain);           // sin(1.1) > 0
    p.life = 0.5f;                                                // q = 0.5: too early to flicker
    EXPECT_FLOAT_EQ(particle_color(p, 0.0f).a, particle_color(star(0, 0, 0, 0, 2), 0.0f).a);

    FireworkParticle g = star(0.0f, 0.0f, 0.0f, 0.0f, 2.0f);
    g.glitter = true;
    const float bright = particle_color(g, 0.0f).a;  // sin(0) = 0 > −0.2
    g.x = 3.0f * kPi / 2.0f / 0.7f;                  // sin = −1
    EXPECT_NEAR(particle_color(g, 0.0f).a, 0.2f * bright, 1e-6f);
    g.x = 0.0f;
    g.y = 3.0f * kPi / 2.0f / 0.3f;  // the height counts too: sin = −1
    EXPECT_NEAR(particle_color(g, 0.0f).a, 0.2f * bright, 1e-6f);
    g.y = kPi / 2.0f / 0.3f;  // sin = +1
    EXPECT_FLOAT_EQ(particle_color(g, 0.0f).a, bright);
}

// ---- decay and glow ---------------------------------------------------------------------

TEST(TrailDecay, KeepsEightyEightPercentPerSixtiethLessAnOffset) {
    struct Case {
        float dt, k;
    } cases[] = {{0.0f, 1.0f}, {1.0f / 60.0f, 0.88f}, {1.0f / 30.0f, 0.88f * 0.88f}};
    for (const Case& c : cases) {
        const ColorMatrixEffect e = trail_decay(c.dt);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(e.m[i][i], c.k, 1e-5f) << c.dt;
            EXPECT_FLOAT_EQ(e.m[4][i], -0.012f);
            for (int j = 0; j < 4; ++j) {
                if (j != i) {
                    EXPECT_EQ(e.m[i][j], 0.0f);
                }
            }
        }
        EXPECT_TRUE(e.clamp_output);
    }
}

TEST(FlashGlow, GrowsAndFadesOverAThirdOfASecond) {
    struct Case {
        float age, radius, opacity;
    } cases[] = {{0.0f, 100.0f * 0.55f * 0.6f, 0.1f},
                 {0.175f, 100.0f * 0.55f * 0.8f, 0.025f},
                 {0.35f, 100.0f * 0.55f, 0.0f}};
    for (const Case& c : cases) {
        const Brush b = flash_brush(BurstFlash{40.0f, 30.0f, c.age, 100.0f});
        ASSERT_TRUE(b.radial.has_value());
        EXPECT_NEAR(b.radial->radius_x, c.radius, 1e-4f);
        EXPECT_NEAR(b.radial->radius_y, c.radius, 1e-4f);
        EXPECT_NEAR(b.opacity, c.opacity, 1e-6f);
        EXPECT_EQ(b.radial->center.x, 40.0f);
        ASSERT_EQ(b.radial->stops.size(), 3u);
        EXPECT_FLOAT_EQ(b.radial->stops[1].position, 0.25f);
        EXPECT_FLOAT_EQ(b.radial->stops[1].color.a, 0.35f);
        EXPECT_FLOAT_EQ(b.radial->stops[2].color.a, 0.0f);
    }
}

TEST(SaluteTexts, LightWarmWhiteCentredInTwoSizes) {
    const TextFormat countdown = countdown_format(1.5f);
    const TextFormat greeting = greeting_format(1.5f);
    EXPECT_FLOAT_EQ(countdown.size, 330.0f);
    EXPECT_FLOAT_EQ(greeting.size, 144.0f);
    for (const TextFormat& f : {countdown, greeting}) {
        EXPECT_EQ(f.weight, 300);
        EXPECT_EQ(f.family, "Segoe UI");
        EXPECT_EQ(f.alignment, TextAlignment::Center);
        EXPECT_EQ(f.paragraph, ParagraphAlignment::Center);
        EXPECT_EQ(f.locale, "ru-ru");
    }
}

// ---- whole frames -----------------------------------------------------------------------

struct Rgba {
    float r, g, b, a;  // premultiplied
};

class PainterFrame : public ::testing::Test {
  protected:
    static constexpr std::uint32_t kWidth = 320, kHeight = 240;
    std::unique_ptr<Canvas> canvas = create_software_canvas({kWidth, kHeight});
    FireworksPainter painter = *create_fireworks_painter(*canvas, 1.0f);

    Result<> frame(const Fireworks* show, const SaluteText* text, float dt, float dim) {
        auto r = draw_fireworks_frame(painter, *canvas, show, text, dt, dim);
        auto ended = canvas->end_draw();
        return r ? ended : r;
    }
    static Rgba pixel(const Bitmap& b, int x, int y) {
        const PixelBuffer px = *b.read_back();
        const std::uint8_t* p = &px.bytes[y * px.pitch + x * 4];
        return {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, p[3] / 255.0f};
    }
    Rgba overlay(int x, int y) const { return pixel(*canvas->target(), x, y); }
    Rgba trail(int x, int y) const { return pixel(*painter.trails[painter.current], x, y); }

    // A show holding one still, bright white star at (x, y).
    static Fireworks one_star(float x, float y) {
        Fireworks show = make_fireworks(kWidth, kHeight, 1.0f, kShowDuration, 1);
        FireworkParticle p;
        p.x = p.prev_x = x;
        p.y = p.prev_y = y;
        p.life = 0.5f;
        p.max_life = 1.0f;  // q = 0.5, alpha 0.5^0.7 · 1.5 > 0.9
        p.r = p.g = p.b = 1.0f;
        p.size = 4.0f;
        p.power = 1.0f;
        show.particles.push_back(p);
        return show;
    }
};

TEST_F(PainterFrame, DimLevelDarkensUpToALimit) {
    struct Case {
        float dim, alpha;
    } cases[] = {{0.72f, 0.72f}, {0.95f, 0.8f}, {0.001f, 0.0f}, {0.0f, 0.0f}};
    for (const Case& c : cases) {
        ASSERT_TRUE(frame(nullptr, nullptr, 1.0f / 60.0f, c.dim));
        const Rgba p = overlay(kWidth / 2, kHeight / 2);
        EXPECT_NEAR(p.a, c.alpha, 1.0f / 255.0f) << c.dim;
        EXPECT_EQ(p.r, 0.0f);
    }
}

TEST_F(PainterFrame, StarsLeaveTrailsThatDecay) {
    const Fireworks show = one_star(100.0f, 80.0f);
    ASSERT_TRUE(frame(&show, nullptr, 1.0f / 60.0f, 0.0f));
    EXPECT_EQ(painter.batch->sprite_count(), 2u);
    const float a0 = trail(100, 80).a;
    ASSERT_GT(a0, 0.9f);
    EXPECT_GT(overlay(100, 80).a, 0.9f);
    EXPECT_EQ(trail(110, 80).a, 0.0f);
    // The bloom spreads light beyond the dot itself.
    EXPECT_GT(overlay(110, 80).a, 0.0f);

    // Without the show the trail keeps 88 % less 0.012 per sixtieth of a second.
    ASSERT_TRUE(frame(nullptr, nullptr, 1.0f / 60.0f, 0.0f));
    const float a1 = trail(100, 80).a;
    EXPECT_NEAR(a1, 0.88f * a0 - 0.012f, 1.5f / 255.0f);
    // A frame of no time loses only the offset.
    ASSERT_TRUE(frame(nullptr, nullptr, 0.0f, 0.0f));
    EXPECT_NEAR(trail(100, 80).a, a1 - 0.012f, 1.5f / 255.0f);
    // And faint remains vanish for good.
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(frame(nullptr, nullptr, 1.0f / 60.0f, 0.0f));
    EXPECT_EQ(trail(100, 80).a, 0.0f);
    EXPECT_EQ(overlay(100, 80).a, 0.0f);
}

TEST_F(PainterFrame, FlashesGlowAroundTheBurst) {
    Fireworks show = make_fireworks(kWidth, kHeight, 1.0f, kShowDuration, 1);
    show.flashes.push_back(BurstFlash{160.0f, 120.0f, 0.0f, 150.0f});
    ASSERT_TRUE(frame(&show, nullptr, 1.0f / 60.0f, 0.0f));
    // Centre: white at opacity 0.1; the disc (radius 49.5) fades towards its rim.
    EXPECT_NEAR(trail(160, 120).a, 0.1f, 2.0f / 255.0f);
    EXPECT_GT(trail(160, 120).a, trail(180, 120).a);
    EXPECT_EQ(trail(215, 120).a, 0.0f);
}

// The bloom around a lit square: half of a wide blur (deviation 16) and half of a
// narrow one (deviation 4), both centred on it. A blurred box of side 2s and alpha a is
// a · P(x) · P(y) with P(x) = Φ((x + s)/σ) − Φ((x − s)/σ).
TEST_F(PainterFrame, BloomIsHalfAWideAndHalfANarrowBlurAroundTheTrails) {
    constexpr int cx = 160, cy = 120, s = 10;
    std::vector<std::uint8_t> px(kWidth * kHeight * 4, 0);
    for (int y = cy - s; y < cy + s; ++y)
        for (int x = cx - s; x < cx + s; ++x)
            for (int c = 0; c < 4; ++c) px[(y * kWidth + x) * 4 + c] = 255;
    ASSERT_TRUE(painter.trails[painter.current]->copy_from_memory(px.data(), kWidth * 4));
    painter.extents = {TrailExtent{RectF{cx - s, cy - s, cx + s, cy + s}, 1.0f}};
    ASSERT_TRUE(frame(nullptr, nullptr, 0.0f, 0.0f));  // no time: only the offset fades
    const float a = 252.0f / 255.0f;                   // 1 − 0.012, in bytes
    ASSERT_NEAR(trail(cx, cy).a, a, 1.0f / 255.0f);

    auto phi = [](double z) { return 0.5 * (1.0 + std::erf(z / std::sqrt(2.0))); };
    auto box = [&](double x, double sigma) { return phi((x + s) / sigma) - phi((x - s) / sigma); };
    // 30 px right of the middle only the wide blur reaches.
    const double wide = a * box(30.5, 16.0) * box(0.5, 16.0);
    EXPECT_NEAR(overlay(cx + 30, cy).a, 0.5 * wide, 1.5 / 255.0);
    // Both levels are centred: the halo is the same on both sides of the square.
    for (int d : {1, 3, 6, 12, 30}) {
        EXPECT_NEAR(overlay(cx + s - 1 + d, cy).a, overlay(cx - s - d, cy).a, 1.0f / 255.0f) << d;
        EXPECT_NEAR(overlay(cx, cy + s - 1 + d).a, overlay(cx, cy - s - d).a, 1.0f / 255.0f) << d;
    }
    // 3 px out the narrow level dominates: half of each blur, over each other.
    const double near_wide = a * box(s + 2.5, 16.0) * box(0.5, 16.0);
    const double near_narrow = a * box(s + 2.5, 4.0) * box(0.5, 4.0);
    const double first = 0.5 * near_wide;
    const double expected = first + 0.5 * near_narrow * (1.0 - first);
    EXPECT_NEAR(overlay(cx + s + 2, cy).a, expected, 2.0 / 255.0);
}

int ink_rows(const Bitmap& b) {
    const PixelBuffer px = *b.read_back();
    int rows = 0;
    for (std::uint32_t y = 0; y < px.size.height; ++y) {
        bool ink = false;
        for (std::uint32_t x = 0; x < px.size.width && !ink; ++x)
            ink = px.bytes[y * px.pitch + x * 4 + 3] > 128;
        rows += ink ? 1 : 0;
    }
    return rows;
}

TEST_F(PainterFrame, CountdownAndGreetingAreWarmWhiteInTheirSizes) {
    const SaluteText digit{"8", SaluteTextKind::Countdown, 1.0f};
    ASSERT_TRUE(frame(nullptr, &digit, 1.0f / 60.0f, 0.0f));
    const int countdown_rows = ink_rows(*painter.text);
    // The middle of an "8" is its waist stroke: warm white.
    const PixelBuffer px = *painter.text->read_back();
    float r = 0, g = 0, b = 0;
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const std::uint8_t* p = &px.bytes[y * px.pitch + x * 4];
            if (p[3] == 255) {
                r += p[2];
                g += p[1];
                b += p[0];
            }
        }
    ASSERT_GT(r, 0.0f);
    EXPECT_NEAR(g / r, 0.92f, 0.01f);
    EXPECT_NEAR(b / r, 0.75f, 0.01f);
    EXPECT_GT(overlay(kWidth / 2, kHeight / 2).a + overlay(kWidth / 2, kHeight / 2 - 30).a, 0.0f);

    const SaluteText greeting{"8", SaluteTextKind::Greeting, 1.0f};
    ASSERT_TRUE(frame(nullptr, &greeting, 1.0f / 60.0f, 0.0f));
    const int greeting_rows = ink_rows(*painter.text);
    ASSERT_GT(greeting_rows, 0);
    EXPECT_NEAR(static_cast<float>(countdown_rows) / static_cast<float>(greeting_rows),
                220.0f / 96.0f, 0.15f);

    // Half opacity halves the ink; no text leaves the layer empty.
    const SaluteText faint{"8", SaluteTextKind::Countdown, 0.5f};
    ASSERT_TRUE(frame(nullptr, &faint, 1.0f / 60.0f, 0.0f));
    EXPECT_EQ(ink_rows(*painter.text), 0);
    ASSERT_TRUE(frame(nullptr, nullptr, 1.0f / 60.0f, 0.0f));
    EXPECT_EQ(ink_rows(*painter.text), 0);
}

TEST_F(PainterFrame, ARealShowLightsTheUpperHalf) {
    Fireworks show = make_fireworks(kWidth, kHeight, 1.0f, kShowDuration, 77);
    while (show.bursts < 2) {
        step_fireworks(show, 1.0f / 60.0f);
        ASSERT_TRUE(frame(&show, nullptr, 1.0f / 60.0f, 0.72f));
    }
    for (int i = 0; i < 20; ++i) {
        step_fireworks(show, 1.0f / 60.0f);
        ASSERT_TRUE(frame(&show, nullptr, 1.0f / 60.0f, 0.72f));
    }
    int colored = 0;
    const PixelBuffer px = *canvas->target()->read_back();
    for (std::uint32_t y = 0; y < kHeight / 2; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x)
            if (px.bytes[y * px.pitch + x * 4 + 2] > 60 || px.bytes[y * px.pitch + x * 4 + 1] > 60)
                ++colored;
    EXPECT_GT(colored, 50);
}

}  // namespace
}  // namespace nivora
