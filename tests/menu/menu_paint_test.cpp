#include "menu/menu_paint.h"

#include <gtest/gtest.h>

#include <cmath>

#include "menu/painted_panel.h"
#include "menu/snowball.h"

namespace nivora {
namespace {

using test::expect_opaque;
using test::over;
using test::Painted;
using test::Pixel;
using test::to8;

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
    expect_opaque(img.at(230, y + 17), over(pal[1], pal[5]));
    expect_opaque(img.at(230, y + 34 + 17), pal[1]);
    // A tile that is on and hovered gets the hover colour over the on colour.
    p.hover = 0;
    const Painted tile(p);
    expect_opaque(tile.at(140, 50), over(over(pal[1], pal[8]), pal[5]));
}

TEST(MenuPaint, PicturesSitWhereTheirRowsSayAndTakeTheStateColor) {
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

// ---- labels that would run into their values -------------------------------------

std::size_t characters(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// A font where every character (the ellipsis too) has the same advance per em.
TextWidth even_font(float body_advance, float small_advance) {
    return [=](std::string_view s, const TextFormat& f) -> std::optional<float> {
        const float per = f.size == panel_fonts().small.size ? small_advance : body_advance;
        return static_cast<float>(characters(s)) * per;
    };
}

TEST(LabelEllipsis, CutsWholeCharactersAndDropsTrailingSpaces) {
    const auto ten = [](std::string_view s) { return 10.0f * static_cast<float>(characters(s)); };
    const std::string_view text = "Отправить отчёт";  // 15 characters: 150 wide
    struct Case {
        float room;
        std::string expected;
    };
    const Case cases[] = {
        {150.0f, "Отправить отчёт"},  // fits exactly: untouched
        {149.0f, "Отправить отч…"},   // 13 characters + "…" = 140 ≤ 149 < 150
        {110.0f, "Отправить…"},  // "Отправить о…" = 120; "Отправить " loses its space
        {100.0f, "Отправить…"},  // 9 characters + "…" = 100
        {99.0f, "Отправит…"},
        {10.0f, "…"},  // only the ellipsis fits
        {9.0f, ""},    // not even that
        {-5.0f, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cut_with_ellipsis(text, c.room, ten), c.expected) << c.room;
    // A cut right after a space never leaves the space before the ellipsis.
    EXPECT_EQ(cut_with_ellipsis("ab cd", 30.0f, ten), "ab…");
    EXPECT_EQ(cut_with_ellipsis("", 0.0f, ten), "");
}

// The first `n` characters of `s`, trailing spaces dropped.
std::string first_characters(std::string_view s, std::size_t n) {
    std::size_t seen = 0, end = 0;
    for (; end < s.size(); ++end)
        if ((static_cast<unsigned char>(s[end]) & 0xC0) != 0x80 && seen++ == n) break;
    std::string out(s.substr(0, end));
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

MenuPanel russian_about_page(std::uint8_t update_check, std::uint8_t report) {
    MenuPanel p;
    p.english = false;
    p.page = MenuPage::About;
    p.facts = [=](bool) {
        PanelFacts f;
        f.update_check = update_check;
        f.report = report;
        f.website = "nivora.ru";
        return f;
    };
    return p;
}

const MenuRow& row_labelled(const PanelLayout& l, std::string_view label) {
    for (const MenuRow& r : l.rows)
        if (r.label == label) return r;
    ADD_FAILURE() << label;
    return l.rows.front();
}

TEST(LabelEllipsis, RussianAboutRowsInANarrowAndAWideFont) {
    const PanelLayout l = layout(russian_about_page(2, 3));  // "последняя версия", "нет связи"
    const MenuRow& update = row_labelled(l, "Проверить обновления");
    const MenuRow& report = row_labelled(l, "Отправить отчёт о проблеме");
    const MenuRow& site = row_labelled(l, "Сайт");
    // Rows at x 8, 304 wide: labels start at 18; a value's box is 182..302.
    const float spec_right = 8.0f + 304.0f - 100.0f - 20.0f;
    // A narrow font (Segoe UI-like): 7 DIPs a body character, 6 a small one.
    const TextWidth narrow = even_font(7.0f, 6.0f);
    // "последняя версия": 16 × 6 = 96, so it starts at 302 − 96 = 206; the label may run
    // to 198, and its 20 × 7 = 140 fit.
    FittedLabel f = fit_row_label(update, 18.0f, spec_right, panel_fonts(), narrow);
    EXPECT_EQ(f.text, "Проверить обновления");
    EXPECT_FLOAT_EQ(f.right, 198.0f);
    // "нет связи": 54 wide, from 248; the label may run to 240 and needs 26 × 7 = 182.
    f = fit_row_label(report, 18.0f, spec_right, panel_fonts(), narrow);
    EXPECT_EQ(f.text, "Отправить отчёт о проблеме");
    EXPECT_FLOAT_EQ(f.right, 240.0f);

    // A wide font (DejaVu Sans-like): 9 and 8 DIPs.
    const TextWidth wide = even_font(9.0f, 8.0f);
    // The value is 128 wide, more than its 120 box: it starts at the box's edge, 182;
    // the label has 174 − 18 = 156 and keeps ⌊156 / 9⌋ − 1 = 16 characters.
    f = fit_row_label(update, 18.0f, spec_right, panel_fonts(), wide);
    EXPECT_EQ(f.text, "Проверить обновл…");
    EXPECT_FLOAT_EQ(f.right, 174.0f);
    // 72 wide, from 230: room 222 − 18 = 204 = 22 characters and a bit: 21 and "…".
    f = fit_row_label(report, 18.0f, spec_right, panel_fonts(), wide);
    EXPECT_EQ(f.text, "Отправить отчёт о про…");
    EXPECT_FLOAT_EQ(f.right, 222.0f);
    // A short label beside a short value is left alone.
    f = fit_row_label(site, 18.0f, spec_right, panel_fonts(), wide);
    EXPECT_EQ(f.text, "Сайт");

    // Rows without a value, and canvases that cannot measure, keep the plain rectangle.
    const MenuRow& back = l.rows.front();
    f = fit_row_label(back, 34.0f, 292.0f, panel_fonts(), wide);
    EXPECT_EQ(f.text, back.label);
    EXPECT_FLOAT_EQ(f.right, 292.0f);
    const TextWidth blind = [](std::string_view, const TextFormat&) -> std::optional<float> {
        return std::nullopt;
    };
    f = fit_row_label(report, 18.0f, spec_right, panel_fonts(), blind);
    EXPECT_EQ(f.text, report.label);
    EXPECT_FLOAT_EQ(f.right, spec_right);
}

TEST(LabelEllipsis, ValueWithAChevronMeasuresFromItsOwnBox) {
    MenuRow row;
    row.rect = {8, 294, 304, 34};
    row.style = RowStyle::ValueChevron;
    row.label = std::string(24, 'x');
    row.value = "60 min";  // 6 × 8 = 48 in the wide font; its box ends at 302 − 12 = 290
    const FittedLabel f = fit_row_label(row, 18.0f, 192.0f, panel_fonts(), even_font(9.0f, 8.0f));
    // The value starts at 242, the label may run to 234: 216 wide, 24 × 9 = 216 fits.
    EXPECT_FLOAT_EQ(f.right, 234.0f);
    EXPECT_EQ(f.text, row.label);
}

// With the software renderer's own font: every label ends 8 DIPs or more before its
// value, cut ones end in "…" and could not keep one character more, and the gap
// between label and value shows only the background.
TEST(LabelEllipsis, SoftwareFontKeepsEveryLabelOffItsValue) {
    for (std::uint8_t update : {0, 1, 2, 3}) {
        for (std::uint8_t report : {0, 1, 3}) {
            const MenuPanel panel = russian_about_page(update, report);
            const Painted img(panel);
            ASSERT_TRUE(img.result);
            const TextWidth measure = software_text_width();
            const PanelLayout l = layout(panel);
            for (const MenuRow& row : l.rows) {
                if (row.style != RowStyle::Value || row.value.empty()) continue;
                const float left = row.rect.x + 10.0f;
                const FittedLabel f = fit_row_label(row, left, row.rect.x + row.rect.w - 120.0f,
                                                    panel_fonts(), measure);
                const float value_w = *measure(row.value, panel_fonts().small);
                const float value_left = std::max(row.rect.x + row.rect.w - 130.0f,
                                                  row.rect.x + row.rect.w - 10.0f - value_w);
                EXPECT_FLOAT_EQ(f.right, value_left - 8.0f) << row.label;
                const float label_w = *measure(f.text, panel_fonts().body);
                EXPECT_LE(left + label_w, value_left - 8.0f) << row.label << " / " << row.value;
                if (f.text != row.label) {
                    ASSERT_GE(f.text.size(), 3u);
                    EXPECT_EQ(f.text.substr(f.text.size() - 3), "…");
                    // The next longer cut (spaces before the ellipsis dropped) overflows.
                    const std::size_t kept = characters(f.text) - 1;
                    std::string longer;
                    for (std::size_t m = kept + 1; characters(longer) <= kept; ++m)
                        longer = first_characters(row.label, m);
                    EXPECT_GT(left + *measure(longer + "…", panel_fonts().body), value_left - 8.0f)
                        << row.label;
                }
                const Color bg = panel_palette(false)[1];
                for (float x = std::ceil(value_left - 8.0f) + 0.5f; x < value_left - 1.0f;
                     x += 1.0f)
                    for (float y = row.rect.y + 6.0f; y < row.rect.y + 28.0f; y += 1.0f)
                        expect_opaque(img.at(x, y), bg);
            }
        }
    }
}

// A tile's subtitle is painted without an ellipsis from 12 DIPs inside its left edge to
// 8 inside its right: every subtitle a tile can show fits there in both languages.
TEST(MenuPaint, EveryTileSubtitleFitsItsTile) {
    const TextWidth measure = software_text_width();
    struct Variant {
        bool on;  // snow, frost and wallpaper
        std::uint32_t frost_after;
        WallpaperBlock block;
    } variants[] = {
        {true, 60, WallpaperBlock::None},
        {false, 5, WallpaperBlock::None},
        {true, 10, WallpaperBlock::OtherDesktop},
    };
    for (bool english : {true, false}) {
        for (const Variant& v : variants) {
            MenuPanel p;
            p.english = english;
            p.view.snow_on = p.view.frost_on = p.view.wallpaper_on = v.on;
            p.view.frost_after_minutes = v.frost_after;
            p.view.wallpaper_block = v.block;
            for (const MenuRow& row : layout(p).rows) {
                if (row.kind != RowKind::Tile) continue;
                const std::optional<float> w = measure(row.value, panel_fonts().small);
                ASSERT_TRUE(w) << row.value;
                EXPECT_LE(*w, row.rect.w - 20.0f) << row.value;
            }
        }
    }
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
