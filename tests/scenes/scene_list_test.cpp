// The scene list drawn on the software canvas, the pixels of its aligned scenes worked
// out from the blending rules, and the comparison the self-test judges with.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>

#include "render/software/software_canvas.h"
#include "scenes/picture_compare.h"
#include "scenes/scene_list.h"

namespace nivora {
namespace {

const Scene* find_scene(std::string_view name) {
    for (const Scene& s : scene_list())
        if (s.name == name) return &s;
    return nullptr;
}

PixelBuffer draw_in_software(const Scene& scene) {
    auto canvas = create_software_canvas(scene.size);
    Bitmap* back = canvas->target();
    const Result<void> drawn = scene.draw(*canvas);
    EXPECT_TRUE(drawn) << scene.name << ": " << (drawn ? "" : drawn.error().describe());
    EXPECT_EQ(canvas->target(), back) << scene.name << " left another target set";
    auto pixels = canvas->target()->read_back();
    EXPECT_TRUE(pixels) << scene.name;
    return pixels ? *pixels : PixelBuffer{};
}

// Premultiplied BGRA bytes of pixel (x, y).
std::array<int, 4> bgra(const PixelBuffer& px, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = px.bytes.data() + static_cast<std::size_t>(y) * px.pitch + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

// The bytes of a premultiplied colour given as r, g, b, a in 0..1.
std::array<int, 4> bytes_of(float r, float g, float b, float a) {
    auto q = [](float v) {
        return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    };
    return {q(b), q(g), q(r), q(a)};
}

void expect_near(const std::array<int, 4>& got, const std::array<int, 4>& want, const char* what) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], 1) << what << ", channel " << c;
}

TEST(SceneList, NamesAreUniqueFileNamesAndEveryToleranceSaysWhy) {
    std::set<std::string_view> names;
    for (const Scene& s : scene_list()) {
        EXPECT_TRUE(names.insert(s.name).second) << s.name << " twice";
        EXPECT_FALSE(s.name.empty());
        EXPECT_TRUE(std::all_of(s.name.begin(), s.name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        })) << s.name;
        EXPECT_GT(s.size.width, 0u) << s.name;
        EXPECT_GT(s.size.height, 0u) << s.name;
        EXPECT_NE(s.draw, nullptr) << s.name;
        EXPECT_GT(s.tolerance.reason.size(), 20u) << s.name;
        EXPECT_LT(s.tolerance.share, 0.2f) << s.name;
    }
    EXPECT_EQ(scene_list().size(), canvas_scenes().size() + painter_scenes().size());
}

TEST(SceneList, HoldsEveryPrimitiveEffectAndPicture) {
    for (const char* name : {"rectangles",
                             "blends",
                             "bitmaps",
                             "bitmap-linear",
                             "shapes-filled",
                             "shapes-stroked",
                             "radial-gradient",
                             "blur-balanced",
                             "blur-speed",
                             "color-matrix",
                             "table-transfer",
                             "composite",
                             "alpha-mask",
                             "lighting-diffuse",
                             "lighting-specular",
                             "sprites",
                             "text",
                             "snow",
                             "frost-030",
                             "frost-100",
                             "fireworks-launch",
                             "fireworks-burst",
                             "fireworks-finale",
                             "fireworks-countdown",
                             "menu-dark-100",
                             "menu-light-100",
                             "menu-dark-150",
                             "menu-light-150",
                             "wallpaper-sleigh"})
        EXPECT_NE(find_scene(name), nullptr) << name;
    // Exact scenes are those without antialiased edges.
    EXPECT_EQ(find_scene("rectangles")->tolerance.level, 1);
    EXPECT_EQ(find_scene("rectangles")->tolerance.share, 0.0f);
    // What each scene relies on beyond plain drawing.
    struct Case {
        const char* scene;
        std::initializer_list<Facility> needs;
    };
    const Case cases[] = {
        {"rectangles", {}},
        {"blends", {Facility::PrimitiveBlends}},
        {"shapes-filled", {Facility::Antialiasing}},
        {"composite", {Facility::CompositeModes}},
        {"radial-gradient", {Facility::RadialGradients}},
        {"sprites", {}},
        {"sprites-tinted", {Facility::TintedSprites}},
        {"blur-balanced", {}},
        {"frost-100",
         {Facility::Antialiasing, Facility::PrimitiveBlends, Facility::CompositeModes}},
        {"fireworks-burst",
         {Facility::Antialiasing, Facility::TintedSprites, Facility::RadialGradients,
          Facility::CompositeModes}},
        {"wallpaper-sleigh", {Facility::Antialiasing, Facility::PrimitiveBlends}},
    };
    for (const Case& c : cases) {
        for (std::size_t f = 0; f < kFacilityCount; ++f) {
            const auto facility = static_cast<Facility>(f);
            const bool wanted =
                std::find(c.needs.begin(), c.needs.end(), facility) != c.needs.end();
            EXPECT_EQ(find_scene(c.scene)->needs.has(facility), wanted)
                << c.scene << " and " << facility_name(facility);
        }
    }
}

// Each scene on its own, so that the slow ones (frost grows hundreds of thousands of
// strokes) run beside the others.
class EveryScene : public ::testing::TestWithParam<std::size_t> {};

TEST_P(EveryScene, PaintsTheSamePictureEachTimeInSoftware) {
    const Scene& s = scene_list()[GetParam()];
    const PixelBuffer first = draw_in_software(s);
    const PixelBuffer second = draw_in_software(s);
    ASSERT_EQ(first.size.width, s.size.width) << s.name;
    ASSERT_EQ(first.size.height, s.size.height) << s.name;
    EXPECT_EQ(first.bytes, second.bytes) << s.name << " is not deterministic";
    std::size_t visible = 0;
    for (std::size_t i = 3; i < first.bytes.size(); i += 4) visible += first.bytes[i] != 0;
    // Something is drawn: at least a quarter of a per cent of the pixels (the sparsest,
    // the snow, covers about three quarters of one).
    EXPECT_GT(visible, first.bytes.size() / 4 / 400) << s.name << " draws (almost) nothing";
}

INSTANTIATE_TEST_SUITE_P(SceneList, EveryScene,
                         ::testing::Range<std::size_t>(0, scene_list().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             std::string name(scene_list()[info.param].name);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(SceneList, RectanglesFollowSourceOverAndTheClip) {
    const PixelBuffer px = draw_in_software(*find_scene("rectangles"));
    // Red alone; blue at 0.5 over red; green at opacity 0.3 alone; white at 0.75 over
    // green inside the clip; outside the clip the translated white is cut away.
    expect_near(bgra(px, 10, 10), bytes_of(0.9f, 0.2f, 0.1f, 1.0f), "red");
    expect_near(bgra(px, 30, 30),
                bytes_of(0.05f + 0.9f * 0.5f, 0.15f + 0.2f * 0.5f, 0.45f + 0.1f * 0.5f, 1.0f),
                "blue over red");
    expect_near(bgra(px, 62, 35), bytes_of(0.06f, 0.24f, 0.09f, 0.3f), "green, left of the clip");
    expect_near(bgra(px, 70, 35),
                bytes_of(0.75f + 0.06f * 0.25f, 0.75f + 0.24f * 0.25f, 0.75f + 0.09f * 0.25f,
                         0.75f + 0.3f * 0.25f),
                "white over green in the clip");
    expect_near(bgra(px, 70, 62), bytes_of(0, 0, 0, 0), "below the clip");
    expect_near(bgra(px, 1, 60), bytes_of(0, 0, 0, 0), "untouched");
}

TEST(SceneList, BlendsFollowTheirRules) {
    const PixelBuffer px = draw_in_software(*find_scene("blends"));
    const std::array<float, 4> under{0.2f * 0.8f, 0.4f * 0.8f, 0.6f * 0.8f, 0.8f};
    const std::array<float, 4> over{0.7f * 0.6f, 0.3f * 0.6f, 0.5f * 0.6f, 0.6f};
    // Column by column, at a pixel of the middle rectangle outside the innermost one.
    expect_near(bgra(px, 6, 10),
                bytes_of(over[0] + under[0] * 0.4f, over[1] + under[1] * 0.4f,
                         over[2] + under[2] * 0.4f, over[3] + under[3] * 0.4f),
                "source-over");
    expect_near(bgra(px, 38, 10),
                bytes_of(over[0] + under[0], over[1] + under[1], over[2] + under[2], 1.0f), "add");
    // Min: per colour channel the smaller of the target and the source over white,
    // alpha left alone.
    expect_near(bgra(px, 70, 10),
                bytes_of(std::min(over[0] + 1 - over[3], under[0]),
                         std::min(over[1] + 1 - over[3], under[1]),
                         std::min(over[2] + 1 - over[3], under[2]), under[3]),
                "min");
    expect_near(bgra(px, 102, 10), bytes_of(over[0], over[1], over[2], over[3]), "copy");
    expect_near(bgra(px, 97, 2), bytes_of(under[0], under[1], under[2], under[3]), "background");
}

TEST(SceneList, FadedSpritesAreTheirColorAtTheirAlpha) {
    // The middle of the big dot is a whole white texel: a sprite colour (1, 1, 1, a)
    // makes it white at a, and (1, 0.68, 0.28, a) makes it that colour at a.
    const PixelBuffer white = draw_in_software(*find_scene("sprites"));
    const PixelBuffer tinted = draw_in_software(*find_scene("sprites-tinted"));
    constexpr std::array<float, 4> kAlphas = {1.0f, 0.6f, 0.3f, 0.1f};
    for (std::size_t i = 0; i < kAlphas.size(); ++i) {
        const auto x = static_cast<std::uint32_t>(4 + 24 * i + 10);
        const float a = kAlphas[i];
        expect_near(bgra(white, x, 14), bytes_of(a, a, a, a), "white dot");
        expect_near(bgra(tinted, x, 14), bytes_of(a, 0.68f * a, 0.28f * a, a), "tinted dot");
        // Stretched a little, its middle still samples whole texels only.
        expect_near(bgra(white, x, 40), bytes_of(a, a, a, a), "large white dot");
    }
}

// ---- the comparison ----------------------------------------------------------------

PixelBuffer picture(std::uint32_t w, std::uint32_t h, std::uint8_t fill) {
    PixelBuffer p;
    p.size = {w, h};
    p.pitch = w * 4 + 8;  // rows with a gap after them, as read-backs may have
    p.bytes.assign(static_cast<std::size_t>(p.pitch) * h, fill);
    return p;
}

void set_channel(PixelBuffer& p, std::uint32_t x, std::uint32_t y, int channel, std::uint8_t v) {
    p.bytes[static_cast<std::size_t>(y) * p.pitch + x * 4 + channel] = v;
}

TEST(PictureCompare, MeasuresLargestMeanAndWhere) {
    PixelBuffer a = picture(4, 3, 100), b = picture(4, 3, 100);
    set_channel(b, 2, 1, 3, 105);  // alpha 5 levels up
    set_channel(b, 3, 2, 0, 97);   // blue 3 down
    set_channel(b, 3, 2, 2, 99);   // red 1 down: that pixel's largest is 3
    set_channel(b, 1, 0, 1, 105);  // green 5 up in an earlier row: the first largest
    // The gap after each row is not part of the picture.
    b.bytes[4 * 4] = 0;
    const PictureDifference d = compare_pictures(a, b, 3);
    EXPECT_TRUE(d.same_size);
    EXPECT_EQ(d.pixels, 12u);
    EXPECT_EQ(d.largest, 5);
    EXPECT_EQ(d.largest_x, 1u);
    EXPECT_EQ(d.largest_y, 0u);
    EXPECT_DOUBLE_EQ(d.mean, (5.0 + 3.0 + 5.0) / 12.0);
    EXPECT_EQ(d.beyond, 2u);
    EXPECT_EQ(d.beyond_box.left, 1u);
    EXPECT_EQ(d.beyond_box.top, 0u);
    EXPECT_EQ(d.beyond_box.right, 3u);
    EXPECT_EQ(d.beyond_box.bottom, 2u);
    // At level 5 nothing is beyond; the box is then empty.
    const PictureDifference loose = compare_pictures(a, b, 5);
    EXPECT_EQ(loose.beyond, 0u);
    EXPECT_EQ(loose.beyond_box.right, 0u);
}

TEST(PictureCompare, ToleranceAllowsItsShareOfWholePixels) {
    PictureDifference d;
    d.pixels = 400;
    struct Case {
        std::uint64_t beyond;
        float share;
        bool within;
    };
    const Case cases[] = {
        {0, 0.0f, true},    {1, 0.0f, false},    {4, 0.01f, true},  {5, 0.01f, false},
        {3, 0.0099f, true}, {4, 0.0099f, false}, {400, 1.0f, true}, {1, 0.002f, false},
    };
    for (const Case& c : cases) {
        d.beyond = c.beyond;
        EXPECT_EQ(within_tolerance(d, {3, c.share, "why"}), c.within)
            << c.beyond << " beyond, share " << c.share;
    }
    d.beyond = 0;
    d.same_size = false;
    EXPECT_FALSE(within_tolerance(d, {255, 1.0f, "why"}));
}

TEST(PictureCompare, PicturesOfOtherSizesAreNotCompared) {
    const PictureDifference d = compare_pictures(picture(4, 3, 0), picture(3, 4, 0), 0);
    EXPECT_FALSE(d.same_size);
    EXPECT_TRUE(difference_picture(picture(4, 3, 0), picture(4, 2, 0), 0).bytes.empty());
}

TEST(PictureCompare, DifferencePictureShowsGreyAndRedBeyond) {
    // Two rows, the differences in the second, each pixel's channels distinct: a row or
    // a pixel taken from the wrong place shows.
    PixelBuffer a = picture(3, 2, 50), b = picture(3, 2, 50);
    for (std::uint32_t x = 0; x < 3; ++x)
        for (int c = 0; c < 4; ++c) {
            set_channel(a, x, 0, c, static_cast<std::uint8_t>(10 + 30 * x + 7 * c));
            set_channel(b, x, 0, c, static_cast<std::uint8_t>(10 + 30 * x + 7 * c));
        }
    set_channel(b, 1, 1, 2, 52);  // 2 levels: grey 16
    set_channel(b, 2, 1, 3, 90);  // 40 levels, beyond 4: red
    const PixelBuffer d = difference_picture(a, b, 4);
    ASSERT_EQ(d.pitch, 12u);
    const std::array<int, 4> black{0, 0, 0, 255};
    const std::array<std::array<int, 4>, 3> want = {{black, {16, 16, 16, 255}, {0, 0, 255, 255}}};
    for (std::uint32_t x = 0; x < 3; ++x) {
        EXPECT_EQ(bgra(d, x, 0), black) << x;
        EXPECT_EQ(bgra(d, x, 1), want[x]) << x;
    }
}

}  // namespace
}  // namespace nivora
