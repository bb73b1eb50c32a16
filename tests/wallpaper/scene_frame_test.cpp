// Whole frames of the photo scene on the software canvas: the fade, the crop and what a
// person sees (the moon where the crop puts it, warm lamplight on the cottage), and
// creation failing cleanly on broken pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "render/software/software_canvas.h"
#include "wallpaper/photoscene.h"

namespace nivora {
namespace {

struct Frame {
    std::unique_ptr<Canvas> canvas;
    std::unique_ptr<PhotoScene> scene;
    PixelBuffer pixels;
    const std::uint8_t* at(int x, int y) const {
        return &pixels.bytes[y * pixels.pitch + x * 4];
    }  // BGRA
};

Frame draw(std::uint32_t w, std::uint32_t h, float fade, float T = 5.0f) {
    Frame f;
    f.canvas = create_software_canvas({w, h});
    SceneOptions o;
    o.width = w;
    o.height = h;
    o.seed = 42;
    auto scene = create_photo_scene(*f.canvas, embedded_scene_assets(), o);
    EXPECT_TRUE(scene.has_value()) << (scene ? "" : scene.error().describe());
    if (!scene) return f;
    f.scene = std::move(*scene);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(
            photo_scene_frame(*f.scene, *f.canvas, T + i / 30.0f, 1.0f / 30.0f, fade).has_value());
    f.pixels = *f.canvas->target()->read_back();
    return f;
}

int luma(const std::uint8_t* p) {
    return (p[2] * 3 + p[1] * 6 + p[0]) / 10;
}

TEST(SceneFrame, FadeZeroShowsNothing) {
    const Frame f = draw(320, 180, 0.0f);
    ASSERT_FALSE(f.pixels.bytes.empty());
    for (std::size_t i = 3; i < f.pixels.bytes.size(); i += 4) ASSERT_EQ(f.pixels.bytes[i], 0) << i;
}

TEST(SceneFrame, MoonAndLampsWhereTheCropPutsThem) {
    struct Case {
        std::uint32_t w, h;
    } cases[] = {{480, 270}, {400, 300}, {270, 480}, {860, 360}};
    for (const Case& c : cases) {
        const Frame f = draw(c.w, c.h, 1.0f);
        ASSERT_FALSE(f.pixels.bytes.empty());
        const SceneView v = scene_view(static_cast<float>(c.w), static_cast<float>(c.h));
        auto screen = [&](float px, float py) {
            return std::pair<int, int>{static_cast<int>((px - v.crop_x) * v.scale),
                                       static_cast<int>((py - v.crop_y) * v.scale)};
        };
        // Opaque everywhere at full fade.
        EXPECT_EQ(f.at(0, 0)[3], 255);
        EXPECT_EQ(f.at(c.w - 1, c.h - 1)[3], 255);
        // The moon: bright and nearly white, when it is in view.
        const auto [mx, my] = screen(2260.0f, 182.0f);
        if (mx >= 0 && mx < static_cast<int>(c.w)) {
            const std::uint8_t* m = f.at(mx, my);
            EXPECT_GT(luma(m), 200) << c.w << "x" << c.h;
            // The sky well away from the moon is dark.
            const auto [kx, ky] = screen(2260.0f - 600.0f, 120.0f);
            if (kx >= 0 && ky >= 0) {
                EXPECT_LT(luma(f.at(kx, ky)), 80) << c.w << "x" << c.h;
            }
        }
        // The cottage's middle window glows warm: red well above blue.
        const auto [wx, wy] = screen(440.0f, 880.0f);
        ASSERT_GE(wx, 0) << "the cottage stays in view at " << c.w << "x" << c.h;
        const std::uint8_t* lamp = f.at(wx, wy);
        EXPECT_GT(lamp[2], 180) << c.w << "x" << c.h;
        EXPECT_GT(lamp[2], lamp[0] + 60) << c.w << "x" << c.h;
    }
}

TEST(SceneFrame, HalfFadeDimsEveryLayer) {
    const Frame full = draw(320, 180, 1.0f);
    const Frame half = draw(320, 180, 0.5f);
    ASSERT_FALSE(full.pixels.bytes.empty());
    ASSERT_FALSE(half.pixels.bytes.empty());
    for (int x : {20, 160, 300})
        for (int y : {20, 90, 170}) {
            const int a = half.at(x, y)[3];
            EXPECT_GE(a, 120) << x << "," << y;
            EXPECT_LE(a, 200) << x << "," << y;
        }
}

// One frame of a 1920 x 1080 scene at ten seconds, simulated up to there the way the
// preview tool does it.
PixelBuffer full_hd_frame_at_ten_seconds(float fade) {
    auto canvas = create_software_canvas({1920, 1080});
    auto scene =
        create_photo_scene(*canvas, embedded_scene_assets(), SceneOptions{1920, 1080, 1, false});
    EXPECT_TRUE(scene.has_value());
    if (!scene) return {};
    constexpr float kDt = 1.0f / 30.0f;
    for (int i = 0; i < 299; ++i) step_scene(**scene, static_cast<float>(i) * kDt, kDt);
    EXPECT_TRUE(photo_scene_frame(**scene, *canvas, 10.0f, kDt, fade).has_value());
    return *canvas->target()->read_back();
}

TEST(SceneFrame, TheFadeDimsThePictureAsOneLayer) {
    // Every pixel keeps its colour and takes the fade's share of its opacity: where the
    // river, the lights and the stars lie over the photo nothing shows more strongly.
    constexpr float kFade = 0.4f;
    const PixelBuffer full = full_hd_frame_at_ten_seconds(1.0f);
    const PixelBuffer faded = full_hd_frame_at_ten_seconds(kFade);
    ASSERT_EQ(full.size.width, 1920u);
    ASSERT_EQ(faded.size.width, 1920u);
    int worst_alpha = 0, worst_color = 0;
    for (std::uint32_t y = 0; y < 1080; ++y)
        for (std::uint32_t x = 0; x < 1920; ++x) {
            const std::uint8_t* f = &full.bytes[y * full.pitch + x * 4];
            const std::uint8_t* d = &faded.bytes[y * faded.pitch + x * 4];
            ASSERT_EQ(f[3], 255) << "the picture is opaque at full fade, at " << x << "," << y;
            const int want_alpha = static_cast<int>(std::lround(kFade * f[3]));
            worst_alpha = std::max(worst_alpha, std::abs(d[3] - want_alpha));
            if (d[3] == 0) continue;
            for (int c = 0; c < 3; ++c) {
                const double straight_faded = d[c] * 255.0 / d[3];
                const double straight_full = f[c] * 255.0 / f[3];
                worst_color =
                    std::max(worst_color,
                             static_cast<int>(std::ceil(std::abs(straight_faded - straight_full))));
            }
        }
    EXPECT_LE(worst_alpha, 3);
    EXPECT_LE(worst_color, 3);
}

TEST(SceneFrame, StartingFromTheOpaquePhotoGivesTheBytesOfAClearedFrame) {
    // A frame may leave out clearing the target when the photo replaces every pixel of
    // it. Two scenes of one seed step alike; one always clears. Over a target holding
    // junk, through fades (drawn through a layer kept between frames) and the sleigh,
    // every byte must agree, also where the target is larger than the photo.
    struct Case {
        SizeU target, scene;
    } cases[] = {{{320, 180}, {320, 180}}, {{400, 240}, {320, 180}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.width);
        auto canvas_a = create_software_canvas(c.target);
        auto canvas_b = create_software_canvas(c.target);
        const SceneOptions o{c.scene.width, c.scene.height, 7, false};
        auto a = create_photo_scene(*canvas_a, embedded_scene_assets(), o);
        auto b = create_photo_scene(*canvas_b, embedded_scene_assets(), o);
        ASSERT_TRUE(a.has_value() && b.has_value());
        ASSERT_TRUE((*a)->screen_photo_opaque) << "the photo covers its screen";
        (*b)->screen_photo_opaque = false;
        for (Canvas* canvas : {canvas_a.get(), canvas_b.get()}) {
            canvas->begin_draw();
            canvas->clear({0.2f, 0.5f, 0.1f, 0.6f});
            ASSERT_TRUE(canvas->end_draw().has_value());
        }
        const float fades[] = {1.0f, 1.0f, 0.5f, 0.8f, 1.0f, 0.0f, 1.0f};
        float T = 3.0f;
        for (float fade : fades) {
            for (PhotoScene* s : {a->get(), b->get()}) {
                if (!s->santa.flight) {
                    s->santa.flight = start_santa_flight(s->rng);
                    s->santa.flight->s = 0.3f * santa_total_length(*s->santa.flight);
                }
            }
            T += 1.0f / 30.0f;
            ASSERT_TRUE(photo_scene_frame(**a, *canvas_a, T, 1.0f / 30.0f, fade).has_value());
            ASSERT_TRUE(photo_scene_frame(**b, *canvas_b, T, 1.0f / 30.0f, fade).has_value());
            const PixelBuffer pa = *canvas_a->target()->read_back();
            const PixelBuffer pb = *canvas_b->target()->read_back();
            ASSERT_EQ(pa.bytes, pb.bytes) << "fade " << fade;
        }
    }
}

TEST(SceneFrame, BrokenPicturesFailCreation) {
    const SceneAssets good = embedded_scene_assets();
    const std::uint8_t junk[] = {0xFF, 0xD8, 0xFF, 0x00, 1, 2, 3};
    struct Case {
        const char* name;
        SceneAssets assets;
    } cases[] = {{"photo", good}, {"lights", good}, {"water", good}, {"empty photo", good}};
    cases[0].assets.photo = junk;
    cases[1].assets.lights = junk;
    cases[2].assets.water = junk;
    cases[3].assets.photo = {};
    for (const Case& c : cases) {
        auto canvas = create_software_canvas({64, 36});
        auto scene = create_photo_scene(*canvas, c.assets, SceneOptions{64, 36, 1, false});
        EXPECT_FALSE(scene.has_value()) << c.name;
    }
    // A picture of the wrong size is refused too.
    SceneAssets wrong = good;
    wrong.photo = good.lights;  // a 1280 x 720 PNG
    auto canvas = create_software_canvas({64, 36});
    EXPECT_FALSE(create_photo_scene(*canvas, wrong, SceneOptions{64, 36, 1, false}).has_value());
}

TEST(SceneFrame, QuickSantaFliesAfterTwoSeconds) {
    auto canvas = create_software_canvas({128, 72});
    auto scene =
        create_photo_scene(*canvas, embedded_scene_assets(), SceneOptions{128, 72, 9, true});
    ASSERT_TRUE(scene.has_value());
    PhotoScene& s = **scene;
    EXPECT_FLOAT_EQ(s.santa.timer, 2.0f);
    float T = 0.0f;
    for (int i = 0; i < 19; ++i)
        ASSERT_TRUE(photo_scene_frame(s, *canvas, T += 0.1f, 0.1f, 1.0f).has_value());
    EXPECT_FALSE(s.santa.flight.has_value());
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(photo_scene_frame(s, *canvas, T += 0.1f, 0.1f, 1.0f).has_value());
    EXPECT_TRUE(s.santa.flight.has_value());
}

}  // namespace
}  // namespace nivora
