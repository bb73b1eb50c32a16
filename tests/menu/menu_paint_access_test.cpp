// The focus ring and the contrast-theme painting of the menu panel.
#include <gtest/gtest.h>

#include "menu/menu_keyboard.h"
#include "menu/menu_paint.h"
#include "menu/painted_panel.h"

namespace nivora {
namespace {

using test::expect_opaque;
using test::over;
using test::Painted;
using test::Pixel;
using test::to8;

void expect_rgb(Pixel p, Rgb8 c) {
    expect_opaque(p, rgb255(c.r, c.g, c.b));
}

TEST(MenuFocusRing, TwoDipsOfAccentJustOutsideTheElementAtEveryScale) {
    for (float scale : {1.0f, 1.25f, 1.5f, 2.0f, 2.5f}) {
        SCOPED_TRACE(scale);
        MenuPanel p;
        p.scale = scale;
        const Palette& pal = panel_palette(false);
        const Color bg = pal[1], accent = pal[9];
        // The snow tile (12, 46, 144, 80), on: its ring spans x 10..12 at mid-height.
        show_focus(p);
        const Painted img(p);
        ASSERT_TRUE(img.result);
        // Whole pixels inside the ring's two DIPs are solid accent.
        const float inner = 10.0f + 1.0f / scale, outer = 12.0f - 1.0f / scale;
        expect_opaque(img.at(inner, 86), accent);
        expect_opaque(img.at(outer - 0.01f, 86), accent);
        expect_opaque(img.at(80.0f, 46 + 80 + 1.0f), accent);  // below the tile
        // One pixel further out the background; one pixel in the tile's own colour.
        expect_opaque(img.at(10.0f - 1.5f / scale, 86), bg);
        expect_opaque(img.at(12.0f + 1.5f / scale, 86), over(bg, pal[8]));

        // The density control's ring goes around its card (12, 222, 296, 64).
        p.focus = 5;
        const Painted density(p);
        expect_opaque(density.at(11, 254), accent);
        expect_opaque(density.at(11, 86), bg);  // the snow tile lost its ring

        // Without a ring the same spot is background.
        p.focus.reset();
        const Painted plain(p);
        expect_opaque(plain.at(11, 254), bg);
    }
}

TEST(MenuFocusRing, DrawnOverTheNeighbouringRowsAndUnderNothing) {
    MenuPanel p;
    p.focus = 9;   // "Over windows", y1 + 102 with y1 = 294
    p.hover = 12;  // "Show in screenshots" below it, hovered: its fill must not cover the ring
    const Painted img(p);
    const Color accent = panel_palette(false)[9];
    expect_opaque(img.at(100, 294 + 101), accent);
    expect_opaque(img.at(100, 294 + 136.5f), accent);
    expect_opaque(img.at(7, 294 + 120), accent);
    expect_opaque(img.at(313, 294 + 120), accent);
}

TEST(MenuContrast, PaletteComesFromTheSystemColors) {
    ContrastColors c;
    c.window = {1, 2, 3};
    c.window_text = {10, 20, 30};
    c.highlight = {100, 110, 120};
    c.highlight_text = {200, 210, 220};
    c.gray_text = {40, 50, 60};
    c.hot_track = {70, 80, 90};
    const Palette p = contrast_palette(c);
    const auto is = [&](PanelColor role, Rgb8 v) {
        SCOPED_TRACE(static_cast<int>(role));
        const Color got = color_of(p, role);
        EXPECT_EQ(to8(got.r), v.r);
        EXPECT_EQ(to8(got.g), v.g);
        EXPECT_EQ(to8(got.b), v.b);
        EXPECT_FLOAT_EQ(got.a, 1.0f);  // nothing is see-through in a contrast theme
    };
    is(PanelColor::BackgroundAcrylic, c.window);
    is(PanelColor::Background, c.window);
    is(PanelColor::Card, c.window);
    is(PanelColor::Text, c.window_text);
    is(PanelColor::SecondaryText, c.window_text);
    is(PanelColor::Divider, c.window_text);
    is(PanelColor::Track, c.window_text);
    is(PanelColor::Hover, c.highlight);
    is(PanelColor::CardHover, c.highlight);
    is(PanelColor::TileOn, c.highlight);
    is(PanelColor::Accent, c.highlight);
    is(PanelColor::FaintAccent, c.highlight);
    is(PanelColor::OnAccent, c.highlight_text);
    is(PanelColor::HighlightText, c.highlight_text);
    is(PanelColor::Disabled, c.gray_text);
    is(PanelColor::Link, c.hot_track);

    MenuPanel panel;
    EXPECT_EQ(palette_of(panel)[9].b, panel_palette(false)[9].b);
    panel.contrast = c;
    EXPECT_EQ(to8(palette_of(panel)[9].b), 120);
}

TEST(MenuContrast, OutlinesInsteadOfFillsAndNoAcrylic) {
    const ContrastColors c = default_dark_contrast();
    MenuPanel p;
    p.contrast = c;
    p.acrylic = true;  // a contrast theme never shows the backdrop
    p.view.over_windows_on = true;
    p.view.show_in_screenshots_on = false;
    const Painted img(p);
    ASSERT_TRUE(img.result);
    expect_rgb(img.at(3, 3), c.window);
    // The snow tile is on: filled with the highlight. The wallpaper tile is off: an
    // outline in the text colour around the window colour.
    expect_rgb(img.at(140, 50), c.highlight);
    expect_rgb(img.at(12, 174), c.window_text);
    expect_rgb(img.at(100, 145), c.window);
    // Switches: outlined tracks; the knob's colour and side tell the state.
    const float right = 302, on_cy = 294 + 102 + 17, off_cy = 294 + 136 + 17;
    expect_rgb(img.at(285, on_cy - 9), c.highlight);    // track outline, on
    expect_rgb(img.at(280, on_cy), c.window);           // inside the track
    expect_rgb(img.at(right - 9, on_cy), c.highlight);  // knob at the right
    expect_rgb(img.at(285, off_cy - 9), c.window_text);
    expect_rgb(img.at(292, off_cy), c.window);
    expect_rgb(img.at(right - 25, off_cy), c.window_text);  // knob at the left
    // The density card is an outline; the track is outlined, not filled.
    expect_rgb(img.at(12, 250), c.window_text);
    expect_rgb(img.at(200, 230), c.window);
    expect_rgb(img.at(210, 266), c.window);  // inside the track, past the medium stop

    // The ring around a tile that is on stays apart from its fill: a 1-DIP gap of the
    // window colour, then two DIPs of the highlight.
    p.focus = 0;
    const Painted ring(p);
    expect_rgb(ring.at(11.5f, 86), c.window);
    expect_rgb(ring.at(10.5f, 86), c.highlight);
    expect_rgb(ring.at(9.5f, 86), c.highlight);
    expect_rgb(ring.at(8.5f, 86), c.window);
    p.focus.reset();

    // A hovered row is filled with the highlight.
    p.hover = 10;
    const Painted hovered(p);
    expect_rgb(hovered.at(230, 294 + 68 + 17), c.highlight);
}

TEST(MenuContrast, LinksAndUnusableRowsTakeTheirSystemColors) {
    const ContrastColors c = default_dark_contrast();
    const auto has_color = [](const Painted& img, float l, float t, float r, float b, Rgb8 v) {
        for (float y = t; y < b; y += 0.5f)
            for (float x = l; x < r; x += 0.5f) {
                const Pixel p = img.at(x, y);
                if (std::abs(p.r - v.r) < 8 && std::abs(p.g - v.g) < 8 && std::abs(p.b - v.b) < 8)
                    return true;
            }
        return false;
    };
    MenuPanel about;
    about.contrast = c;
    about.page = MenuPage::About;
    about.facts = [](bool) {
        PanelFacts f;
        f.website = "nivora.app";
        return f;
    };
    const Painted links(about);
    EXPECT_TRUE(has_color(links, 18, 212, 120, 246, c.hot_track));   // "Website"
    EXPECT_FALSE(has_color(links, 18, 246, 200, 280, c.hot_track));  // "Check for updates"
    EXPECT_TRUE(has_color(links, 18, 246, 200, 280, c.window_text));

    MenuPanel dev;
    dev.contrast = c;
    dev.autostart_available = false;
    const Painted unusable(dev);
    const float y = 294 + 170;
    EXPECT_TRUE(has_color(unusable, 18, y, 300, y + 34, c.gray_text));
    EXPECT_FALSE(has_color(unusable, 18, y, 300, y + 34, c.window_text));
}

}  // namespace
}  // namespace nivora
