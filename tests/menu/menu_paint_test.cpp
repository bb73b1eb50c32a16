#include "menu/menu_paint.h"

#include <gtest/gtest.h>

#include "menu/snowball.h"
#include "render/software/software_canvas.h"

namespace nivora {
namespace {

struct Pixel {
    int b, g, r, a;
};

// Paints the panel at its size and returns a pixel reader (premultiplied BGRA).
struct Painted {
    explicit Painted(const MenuPanel& panel) {
        const auto w = static_cast<std::uint32_t>(to_pixels(kPanelWidthDips, panel.scale));
        const auto h = static_cast<std::uint32_t>(panel_height_pixels(panel));
        canvas = create_software_canvas({w, h});
        result = paint_panel(*canvas, panel, {});
        pixels = *canvas->target()->read_back();
    }
    // The pixel under a point given in DIPs.
    Pixel at(float x, float y, float scale = 1.0f) const {
        const auto px = static_cast<std::uint32_t>(x * scale);
        const auto py = static_cast<std::uint32_t>(y * scale);
        const std::uint8_t* p = pixels.bytes.data() + py * pixels.pitch + px * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    std::unique_ptr<Canvas> canvas;
    Result<void> result;
    PixelBuffer pixels;
};

int to8(float v) {
    return static_cast<int>(v * 255.0f + 0.5f);
}

void expect_opaque(Pixel p, Color c) {
    EXPECT_EQ(p.a, 255);
    EXPECT_NEAR(p.r, to8(c.r), 2);
    EXPECT_NEAR(p.g, to8(c.g), 2);
    EXPECT_NEAR(p.b, to8(c.b), 2);
}

// The background colour with `over` blended on top (straight colours).
Color over(Color base, Color top) {
    return {top.r * top.a + base.r * (1 - top.a), top.g * top.a + base.g * (1 - top.a),
            top.b * top.a + base.b * (1 - top.a), 1.0f};
}

TEST(MenuPaint, BackgroundByAcrylicAndTheme) {
    for (bool light : {false, true}) {
        MenuPanel p;
        p.light = light;
        const Painted opaque(p);
        ASSERT_TRUE(opaque.result);
        expect_opaque(opaque.at(3, 3), panel_palette(light)[1]);
        p.acrylic = true;
        const Painted clear(p);
        EXPECT_EQ(clear.at(3, 3).a, 0);
    }
    EXPECT_FLOAT_EQ(panel_palette(false)[1].r, 0.165f);
    EXPECT_FLOAT_EQ(panel_palette(true)[9].b, 0.82f);
}

TEST(MenuPaint, TilesSwitchesAndDensityFollowTheState) {
    MenuPanel p;
    p.view.snow_on = true;
    p.view.frost_on = false;
    p.view.over_windows_on = true;
    p.view.show_in_screenshots_on = false;
    p.view.intensity = 2;
    const Painted img(p);
    ASSERT_TRUE(img.result);
    const Palette& pal = panel_palette(false);
    const Color bg = pal[1];
    // Inside the snow tile (on) and the frost tile (off), away from pictures and text.
    expect_opaque(img.at(140, 50), over(bg, pal[8]));
    expect_opaque(img.at(290, 50), over(bg, pal[6]));
    // The "Over windows" switch track (on: accent) and the screenshots track (off).
    const float y1 = 46 + 248;
    const float right = 8 + 304 - 10;
    expect_opaque(img.at(right - 17, y1 + 102 + 17), pal[9]);
    expect_opaque(img.at(right - 17, y1 + 136 + 17), over(bg, pal[11]));
    // The knobs: on-accent at the right end when on, white at the left end when off.
    expect_opaque(img.at(right - 9, y1 + 102 + 17), pal[10]);
    expect_opaque(img.at(right - 25, y1 + 136 + 17), {1, 1, 1, 1});
    // Heavy: the track is accent up to the last stop; the knob (white) sits on it.
    const float ty = 46 + 208 + 12;
    expect_opaque(img.at(210, ty), over(over(bg, pal[6]), pal[9]));
    expect_opaque(img.at(density_stop_centre(3), ty), {1, 1, 1, 1});
    EXPECT_NEAR(density_stop_centre(1), 61.333332f, 1e-4);
    EXPECT_NEAR(density_stop_centre(2), 160.0f, 1e-4);
    EXPECT_NEAR(density_stop_centre(3), 258.66666f, 1e-4);
    // The divider band one DIP high, 6 above the footer.
    expect_opaque(img.at(100, y1 + 252 - 5.5f), over(bg, pal[4]));
}

TEST(MenuPaint, HoverFillsAndScale) {
    MenuPanel p;
    p.scale = 1.5f;
    p.hover = 10;  // "Clear snowdrifts"
    const Painted img(p);
    ASSERT_TRUE(img.result);
    EXPECT_EQ(img.pixels.size.width, 480u);
    EXPECT_EQ(img.pixels.size.height, 882u);
    const Palette& pal = panel_palette(false);
    const float y = 46 + 248 + 68;
    expect_opaque(img.at(230, y + 17, 1.5f), over(pal[1], pal[5]));
    expect_opaque(img.at(230, y + 34 + 17, 1.5f), pal[1]);
    // A tile that is on and hovered gets the hover colour over the on colour.
    p.hover = 0;
    const Painted tile(p);
    expect_opaque(tile.at(140, 50, 1.5f), over(over(pal[1], pal[8]), pal[5]));
}

TEST(MenuPaint, PicturesSitWhereTheirRowsSayAndTakeTheStateColour) {
    MenuPanel p;
    p.view.snow_on = true;
    const Palette& pal = panel_palette(false);
    const Painted img(p);
    // The snowflake's three strokes cross at the picture's centre (x + 21, y + 22).
    expect_opaque(img.at(12 + 21 + 0.5f, 46 + 22 + 0.5f), pal[9]);
    // The burst's rays start 3.5 from its centre: the centre is bare, a ray is not.
    const Color card = over(pal[1], pal[6]);
    expect_opaque(img.at(164 + 21 + 0.5f, 134 + 22 + 0.5f), card);
    EXPECT_GT(img.at(164 + 21 + 6.5f, 134 + 22 + 0.5f).r, to8(card.r) + 60);

    // The About card's large picture: 48 × 48, centred, 14 below the card's top.
    MenuPanel about;
    about.page = MenuPage::About;
    auto canvas = create_software_canvas({320, 588});
    std::vector<std::uint8_t> red(48 * 48 * 4, 0);
    for (std::size_t i = 0; i < red.size(); i += 4) {
        red[i + 2] = 255;
        red[i + 3] = 255;
    }
    auto icon = canvas->create_bitmap({48, 48}, PixelFormat::Bgra8, {}, red.data(), 48 * 4);
    ASSERT_TRUE(icon);
    ASSERT_TRUE(paint_panel(*canvas, about, {nullptr, icon->get()}));
    const PixelBuffer px = *canvas->target()->read_back();
    auto red_at = [&](int x, int y) {
        const std::uint8_t* q = px.bytes.data() + y * px.pitch + x * 4;
        return q[2] > 200 && q[1] < 60;
    };
    EXPECT_TRUE(red_at(136 + 1, 100 + 1));    // top-left corner of the picture
    EXPECT_TRUE(red_at(136 + 46, 100 + 46));  // bottom-right corner
    EXPECT_FALSE(red_at(136 - 2, 124));
    EXPECT_FALSE(red_at(136 + 50, 124));
    EXPECT_FALSE(red_at(160, 100 - 2));
    EXPECT_FALSE(red_at(160, 148 + 2));
}

TEST(Snowball, EveryStyleDrawsARoundOpaqueBall) {
    for (SnowballStyle style :
         {SnowballStyle::Plain, SnowballStyle::Outlined, SnowballStyle::AppIcon}) {
        for (std::uint32_t size : {16u, 48u, 256u}) {
            auto canvas = create_software_canvas({size, size});
            auto bitmap = snowball_bitmap(*canvas, size, style);
            ASSERT_TRUE(bitmap);
            const PixelBuffer px = *(*bitmap)->read_back();
            auto alpha = [&](std::uint32_t x, std::uint32_t y) {
                return px.bytes[y * px.pitch + x * 4 + 3];
            };
            const std::uint32_t c = size / 2;
            EXPECT_EQ(alpha(c, c / 3), 255)
                << int(style) << " " << size;  // upper body, between eyes and rim
            if (style != SnowballStyle::AppIcon) {
                EXPECT_EQ(alpha(0, 0), 0);  // transparent corner
            }
            if (style == SnowballStyle::Outlined) {
                // The rim is blue: the topmost opaque pixel on the centre column.
                std::uint32_t y = 0;
                while (y < size && alpha(c, y) < 200) ++y;
                const std::uint8_t* p = px.bytes.data() + y * px.pitch + c * 4;
                EXPECT_GT(p[0], p[2] + 60) << size;
            }
        }
    }
}

}  // namespace
}  // namespace nivora
