// The photo scene's rules that need no drawing: the description text, the noise, the
// crop, the sprites, the mask resampling and the simulation of glints, waves and smoke.
#include <gtest/gtest.h>

#include <cmath>

#include "wallpaper/photoscene.h"
#include "wallpaper/scene_noise.h"
#include "wallpaper/scene_text.h"

namespace nivora {
namespace {

float unit_of(std::uint64_t v) {
    return static_cast<float>(v >> 40) * 5.9604645e-8f;
}

TEST(SceneText, LinesKindsAndDraws) {
    const std::string text =
        "star 0.5 0.1 0.4\r\n"
        "light 0.1 0.5 2.0\n"
        "light 0.9 0.5 0.5 extra words\n"
        "star 0.2 0.2\n"  // three words: skipped, no draw
        "chimney 0.12686 0.25853 1\n"
        "# a comment line\n"
        "moon 0.5 0.5 1\n"   // unknown kind: skipped
        "star x 0.25 0.3\n"  // x does not parse: 0
        "\n"
        "   \t\n"
        "light 0.3 nan 1";  // no final newline; nan counts as 0
    XorShift64 rng(7), expect(7);
    const SceneDescription d = parse_scene_text(text, rng);

    ASSERT_EQ(d.stars.size(), 2u);
    ASSERT_EQ(d.lights.size(), 3u);
    ASSERT_EQ(d.chimneys.size(), 1u);
    EXPECT_FLOAT_EQ(d.stars[0].x, 0.5f * 2560.0f);
    EXPECT_FLOAT_EQ(d.stars[0].y, 0.1f * 1440.0f);
    EXPECT_FLOAT_EQ(d.stars[0].b, 0.4f);  // the CR before LF is not part of the word
    EXPECT_FLOAT_EQ(d.stars[1].x, 0.0f);
    EXPECT_FLOAT_EQ(d.stars[1].y, 0.25f * 1440.0f);
    EXPECT_FLOAT_EQ(d.chimneys[0].x, 0.12686f * 2560.0f);
    EXPECT_FLOAT_EQ(d.chimneys[0].y, 0.25853f * 1440.0f);
    EXPECT_FLOAT_EQ(d.lights[2].y, 0.0f);

    // Draws in line order: a star takes its phase, a light rate, phase and size.
    const float s0_phase = 6.28f * unit_of(expect.next());
    const float l0_rate = 0.5f + 1.1f * unit_of(expect.next());
    const float l0_phase = 6.28f * unit_of(expect.next());
    const float l0_size = 0.8f + 0.6f * 1.0f + 0.3f * unit_of(expect.next());  // min(b, 1) = 1
    expect.next(), expect.next();
    const float l1_size = 0.8f + 0.6f * 0.5f + 0.3f * unit_of(expect.next());  // min(b, 1) = 0.5
    EXPECT_FLOAT_EQ(d.stars[0].phase, s0_phase);
    EXPECT_FLOAT_EQ(d.lights[0].rate, l0_rate);
    EXPECT_FLOAT_EQ(d.lights[0].phase, l0_phase);
    EXPECT_FLOAT_EQ(d.lights[0].size, l0_size);
    EXPECT_FLOAT_EQ(d.lights[1].size, l1_size);
    const float s1_phase = 6.28f * unit_of(expect.next());
    EXPECT_FLOAT_EQ(d.stars[1].phase, s1_phase);
    expect.next(), expect.next(), expect.next();
    EXPECT_EQ(rng.state, expect.state) << "no other line took a draw";

    // The cottage's lamps are "near": x < 1100 and 480 < y < 1180.
    EXPECT_TRUE(d.lights[0].foreground);   // (256, 720)
    EXPECT_FALSE(d.lights[1].foreground);  // (2304, 720)
    EXPECT_FALSE(d.lights[2].foreground);  // y = 0
    EXPECT_FALSE(is_near_light(1100.0f, 700.0f));
    EXPECT_FALSE(is_near_light(500.0f, 480.0f));
    EXPECT_FALSE(is_near_light(500.0f, 1180.0f));
    EXPECT_TRUE(is_near_light(1099.0f, 481.0f));
}

TEST(SceneText, APositionBeyondFloatPixelsCountsAsZero) {
    // 1e38 parses, but times the photo's width it is no longer a finite pixel.
    XorShift64 rng(7);
    const SceneDescription d = parse_scene_text("star 1e38 -1e38 0.5\nlight 1e34 0.5 1\n", rng);
    ASSERT_EQ(d.stars.size(), 1u);
    ASSERT_EQ(d.lights.size(), 1u);
    EXPECT_EQ(d.stars[0].x, 0.0f);
    EXPECT_EQ(d.stars[0].y, 0.0f);
    EXPECT_FLOAT_EQ(d.lights[0].x, 1e34f * 2560.0f) << "still finite: kept";
}

TEST(SceneText, EmbeddedDescriptionMatchesThePicture) {
    const SceneAssets a = embedded_scene_assets();
    XorShift64 rng(1);
    const SceneDescription d =
        parse_scene_text({reinterpret_cast<const char*>(a.text.data()), a.text.size()}, rng);
    EXPECT_EQ(d.stars.size(), 220u);
    ASSERT_EQ(d.lights.size(), 260u);
    ASSERT_EQ(d.chimneys.size(), 1u);
    EXPECT_NEAR(d.chimneys[0].x, 325.0f, 0.5f);
    EXPECT_NEAR(d.chimneys[0].y, 372.0f, 0.5f);
    std::size_t near = 0;
    for (const SceneLight& l : d.lights) near += l.foreground;
    EXPECT_EQ(near, 189u);
    for (const SceneStar& s : d.stars) {
        EXPECT_LE(s.y, 0.258f * 1440.0f + 0.01f);
        EXPECT_GE(s.b, 0.27f);
        EXPECT_LE(s.b, 0.75f);
    }
}

// v(x, S) at a whole x is the hash of that lattice point, as the rule defines it.
float lattice_hash(std::int64_t m, std::uint64_t seed) {
    const std::uint64_t z = (static_cast<std::uint64_t>(m) * 0x9E3779B97F4A7C15ull) ^ seed;
    return static_cast<float>(((z ^ (z >> 31)) * 0xBF58476D1CE4E5B9ull) >> 40) / 16777216.0f;
}

TEST(SceneNoise, FollowsTheLatticeRule) {
    for (std::uint64_t k : {0ull, 7ull, 5000ull, 0x5BD1ull}) {
        const std::uint64_t A = k * 0xC2B2AE3D27D4EB4Full;
        const std::uint64_t B = (k ^ 0x5BD1ull) * 0xC2B2AE3D27D4EB4Full;
        for (int i = -3; i <= 3; ++i) {
            // 2.3·i + 17 is whole only for i = 0 and multiples of 10; compare the blend there.
            EXPECT_FLOAT_EQ(scene_value_noise(static_cast<float>(i), A), lattice_hash(i, A));
        }
        // Half way between lattice points the smoothstep weight is one half.
        const float mid = scene_value_noise(2.5f, A);
        EXPECT_NEAR(mid, 0.5f * (lattice_hash(2, A) + lattice_hash(3, A)), 1e-6f);
        // The two octaves: 0.7 of the first plus 0.3 of the second at 2.3 x + 17.
        EXPECT_NEAR(scene_noise(0.0f, k), 0.7f * lattice_hash(0, A) + 0.3f * lattice_hash(17, B),
                    1e-6f);
    }
    float lo = 1, hi = 0;
    for (int i = 0; i < 20000; ++i) {
        const float v = scene_noise(-500.0f + 0.05f * i, 1000 + i % 7);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        ASSERT_GE(v, 0.0f);
        ASSERT_LT(v, 1.0f);
    }
    EXPECT_LT(lo, 0.2f);
    EXPECT_GT(hi, 0.8f);
    // Smooth: a small step changes the value a little.
    EXPECT_NEAR(scene_noise(10.0f, 3), scene_noise(10.001f, 3), 0.01f);
}

TEST(SceneView, CropsKeepTheCottageAndTheMoon) {
    struct Case {
        float w, h, scale, crop_x, crop_y;
    } cases[] = {
        {1920, 1080, 0.75f, 0, 0},  // the whole photo
        {2560, 1440, 1.0f, 0, 0},
        {1600, 1200, 1200.0f / 1440.0f, 425, 0},  // 2345 − 1920 visible
        {1080, 1920, 1920.0f / 1440.0f, 115, 0},  // 520 − 810 / 2
        {3440, 1440, 3440.0f / 2560.0f, 0, 89},   // (1440 − 1071.6) / 2 capped at 89
        {1280, 1024, 1024.0f / 1440.0f, 440, 0},  // vw = 1800: ex = 760, half 380, at least 440
        {2560, 1600, 1600.0f / 1440.0f, 128, 0},  // taller than 16:9: crops the sides
    };
    for (const Case& c : cases) {
        const SceneView v = scene_view(c.w, c.h);
        EXPECT_NEAR(v.scale, c.scale, 1e-5f) << c.w << "x" << c.h;
        EXPECT_NEAR(v.crop_x, c.crop_x, 0.01f) << c.w << "x" << c.h;
        EXPECT_NEAR(v.crop_y, c.crop_y, 0.01f) << c.w << "x" << c.h;
        const Matrix3x2 m = v.matrix();
        const PointF origin = m.transform({c.crop_x, c.crop_y});
        EXPECT_NEAR(origin.x, 0.0f, 0.01f);
        EXPECT_NEAR(origin.y, 0.0f, 0.01f);
    }
    // 2560 x 1600: s = 1.1111, visible width 2304, excess 256: min(max(min(41, 256), 128), 440).
    EXPECT_NEAR(scene_view(2560, 1600).crop_x, 128.0f, 0.01f);
}

TEST(SceneSprites, CoverageAndWhiteHotCore) {
    // Glow: 0.9 e^(−60 d²) + 0.55 e^(−9 d²), capped at 1.
    EXPECT_FLOAT_EQ(glow_coverage(0, 0), 1.0f);
    EXPECT_NEAR(glow_coverage(0.5f, 0), 0.9f * std::exp(-15.0f) + 0.55f * std::exp(-2.25f), 1e-6f);
    // Star: 0.6 (1 − d)³ + max(1 − 4d, 0).
    EXPECT_NEAR(star_coverage(0.2f, 0), 0.6f * 0.512f + 0.2f, 1e-5f);
    EXPECT_FLOAT_EQ(star_coverage(0.1f, 0), 1.0f);  // capped
    EXPECT_NEAR(star_coverage(0.5f, 0), 0.6f * 0.125f, 1e-6f);
    EXPECT_FLOAT_EQ(star_coverage(1.2f, 0), 0.0f);
    // Flare: the rays reach the edge horizontally and vertically, the diagonals stop at 0.42.
    EXPECT_GT(flare_coverage(0.8f, 0), 0.05f);
    EXPECT_GT(flare_coverage(0, -0.8f), 0.05f);
    EXPECT_LT(flare_coverage(0.5f, 0.5f), 1e-6f);
    EXPECT_GT(flare_coverage(0.2f, 0.2f), 0.05f);

    // A pixel of the 32 × 32 star sprite, by the rule: (c + (1 − c) hot) a 255, truncated.
    const Color c{0.85f, 0.92f, 1.0f, 1.0f};
    const std::vector<std::uint8_t> px = sprite_pixels(32, c, &star_coverage);
    for (std::uint32_t i : {16u, 18u, 20u, 24u}) {
        const float x = 2.0f * (i + 0.5f) / 32.0f - 1.0f, y = 2.0f * (16 + 0.5f) / 32.0f - 1.0f;
        const float a = star_coverage(x, y);
        const float hot = 4.0f * std::max(a - 0.75f, 0.0f);
        const std::uint8_t* p = &px[(16u * 32u + i) * 4u];
        EXPECT_EQ(p[3], static_cast<std::uint8_t>(a * 255.0f)) << i;
        EXPECT_EQ(p[2], static_cast<std::uint8_t>((c.r + (1.0f - c.r) * hot) * a * 255.0f)) << i;
        EXPECT_EQ(p[1], static_cast<std::uint8_t>((c.g + (1.0f - c.g) * hot) * a * 255.0f)) << i;
    }
    // The glow's centre turns white.
    const std::vector<std::uint8_t> glow =
        sprite_pixels(64, {1.0f, 0.74f, 0.4f, 1.0f}, &glow_coverage);
    const std::uint8_t* centre = &glow[(32u * 64u + 32u) * 4u];
    EXPECT_GE(centre[0], 250);
    EXPECT_GE(centre[3], 250);
}

TEST(SceneMask, BilinearResamplingToThePhoto) {
    // A 2 × 1 mask over the photo: texel centres at photo x 640 and 1920.
    DecodedImage grey{{2, 1}, 1, {0, 200}};
    const std::vector<std::uint8_t> whole = resample_mask(grey, 0, 0, 2560, 1);
    auto alpha = [&](std::size_t i) { return whole[i * 4 + 3]; };
    EXPECT_EQ(alpha(0), 0);    // clamped to the first texel
    EXPECT_EQ(alpha(639), 0);  // u = 639.5 · 2 / 2560 − 0.5 < 0
    EXPECT_EQ(alpha(2559), 200);
    // Pixel 1280: u = 1280.5 / 1280 − 0.5 = 0.500390625 → 200 · 0.500390625 = 100.08.
    EXPECT_EQ(alpha(1280), 100);
    EXPECT_EQ(whole[1280 * 4 + 0], 0);  // black: only the alpha carries the mask
    // A region starting at x0 = 1280 samples where the photo's pixel 1280 does.
    const std::vector<std::uint8_t> part = resample_mask(grey, 1280, 0, 4, 1);
    EXPECT_EQ(part[3], 100);
    // A colour image is not a mask: nothing shows.
    DecodedImage rgba{{1, 1}, 4, {255, 255, 255, 255}};
    EXPECT_EQ(resample_mask(rgba, 0, 0, 2, 1)[3], 0);
}

TEST(SceneWaves, ValueIsTheBrightestWave) {
    std::vector<LightWave> waves;
    EXPECT_FLOAT_EQ(wave_value(waves, 500.0f), 0.0f);
    waves.push_back({100.0f, 1.0f, 500.0f, 100.0f, 1.0f});  // centre now at 600
    waves.push_back({900.0f, -1.0f, 400.0f, 50.0f, 0.5f});  // centre now at 700
    EXPECT_FLOAT_EQ(wave_value(waves, 600.0f), 1.0f);
    EXPECT_NEAR(wave_value(waves, 650.0f), std::max(std::exp(-0.25f), std::exp(-1.0f)), 1e-6f);
    EXPECT_NEAR(wave_value(waves, 700.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(wave_value(waves, 400.0f), std::exp(-4.0f), 1e-6f);
}

TEST(SceneStep, GlintsWavesAndSmoke) {
    PhotoScene s;
    s.rng = XorShift64(99);
    s.lights = {{100, 100, 1, 0, 1, false}, {500, 600, 1, 0, 1, true}};
    s.chimneys = {{325.0f, 372.0f}};
    s.wave_timer = 0.05f;
    // A frame of 1 s: every draw below 2.8 and 14 happens.
    XorShift64 expect = s.rng;
    step_scene(s, 0.0f, 1.0f);
    ASSERT_EQ(s.glints.size(), 1u);
    // The glint prefers a near lamp: it keeps picking until it finds light 1 or tried five times.
    expect.next();  // the glint's chance
    std::uint64_t pick = 0;
    for (int i = 0; i < 5; ++i) {
        pick =
            std::min<std::uint64_t>(static_cast<std::uint64_t>(unit_of(expect.next()) * 2.0f), 1);
        if (pick == 1) break;
    }
    EXPECT_EQ(s.glints[0].light, pick);
    EXPECT_EQ(s.glints[0].age, 1.0f);  // aged in the same frame
    ASSERT_EQ(s.waves.size(), 1u);
    const LightWave& w = s.waves[0];
    EXPECT_TRUE(w.direction == 1.0f ? (w.x0 >= -200.0f && w.x0 < 400.0f)
                                    : (w.x0 >= 900.0f && w.x0 < 1500.0f));
    EXPECT_GE(s.wave_timer, 2.0f);
    EXPECT_LT(s.wave_timer, 7.0f);
    ASSERT_EQ(s.smoke.size(), 1u);
    const SmokePuff& p = s.smoke[0];
    // Born at the chimney with life 1 and size 7, then moved by one whole second.
    EXPECT_NEAR(p.size, 15.0f, 1e-4f);
    EXPECT_NEAR(p.life, 1.0f - 1.0f / 7.0f, 1e-6f);
    EXPECT_NEAR(p.y, 373.0f - 30.0f, 1e-3f);  // k = 0 at the step: rises 30 px/s
    // Its x: the chimney's, jittered by 5 · (u′ − 0.5), then swayed by 7 · sin(0.03 · y)
    // at T = 0. Replay the draws: the glint's three, the wave's five, then the smoke's
    // chance, drift and jitter.
    for (int i = 0; i < 3 + 5 + 2; ++i) expect.next();
    const float jitter = unit_of(expect.next());
    EXPECT_NEAR(p.x, 325.0f + 5.0f * (jitter - 0.5f) + 7.0f * std::sin(0.03f * 373.0f), 1e-3f);
    EXPECT_EQ(s.rng.state, expect.state);

    // Waves go once speed · age reaches 2900; glints when their duration is over.
    s.waves = {{0, 1, 1000, 100, 2.86f}};
    s.glints = {{1, 0.5f, 1.0f, 0, 1}};
    s.lights.clear();  // no new glints
    s.wave_timer = 100;
    s.chimneys.clear();
    s.smoke.clear();
    step_scene(s, 1.0f, 0.05f);
    EXPECT_TRUE(s.waves.empty());
    EXPECT_FALSE(s.glints.empty());
    step_scene(s, 1.0f, 0.5f);
    EXPECT_TRUE(s.glints.empty());
}

TEST(SceneStep, GlintsFlareAtTwoPointEightASecondWhateverTheStep) {
    // A glint starts when the frame's first draw u is below 2.8 · dt: just above and just
    // below that threshold, at steps other than one frame.
    const XorShift64 seed(1234);
    XorShift64 peek = seed;
    const float u = unit_of(peek.next());
    for (const float factor : {1.02f, 0.98f}) {
        PhotoScene s;
        s.rng = seed;
        s.lights = {{100, 100, 1, 0, 1, true}};
        s.wave_timer = 1e9f;
        const float dt = u / 2.8f * factor;
        step_scene(s, 0.0f, dt);
        EXPECT_EQ(s.glints.size(), factor > 1.0f ? 1u : 0u) << "dt " << dt;
    }
}

TEST(SceneStep, SmokeRisesSlowerAndFadesOverSevenSeconds) {
    PhotoScene s;
    s.smoke = {{300.0f, 300.0f, 7.0f, 0.5f, 10.0f}};
    s.wave_timer = 1e9f;
    step_scene(s, 0.0f, 0.1f);
    ASSERT_EQ(s.smoke.size(), 1u);
    // k = 0.5: rises (30 − 6) · 0.1 and drifts (7 sin(9) + 2 · 10 · 0.5) · 0.1.
    EXPECT_NEAR(s.smoke[0].y, 300.0f - 2.4f, 1e-4f);
    EXPECT_NEAR(s.smoke[0].x, 300.0f + (7.0f * std::sin(9.0f) + 10.0f) * 0.1f, 1e-4f);
    s.smoke[0].life = 0.01f;
    step_scene(s, 0.0f, 0.1f);
    EXPECT_TRUE(s.smoke.empty());
}

}  // namespace
}  // namespace nivora
