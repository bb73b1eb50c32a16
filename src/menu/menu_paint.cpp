/*
 * Paints the menu panel into a Canvas from the same layout rows used for focus and hit testing: a
 * header, then each row through the painter for its kind, the divider above the footer, and the
 * focus ring last. Colours come from a Palette indexed by PanelColor. It is one of two fixed
 * tables for light and dark, or one built from a contrast theme's system colours. In the contrast
 * case the Painter's flag turns filled cards into outlines and hovered content into the highlight
 * text colour. A row label that would run into its value is cut with an ellipsis using the
 * caller's width measure, and the uncut label is used whenever that measure fails.
 */
#include "menu/menu_paint.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/pi.h"
#include "menu/menu_keyboard.h"
#include "menu/texts.h"
#include "render/software/text.h"

namespace nivora {

namespace {

// One density stop's width is the card's 296 DIPs split in three, 296 / 3 ≈ 98.67.
constexpr float kStopWidth = 98.666664f;

// The colours a row's content is drawn in: in a contrast theme a hovered row is
// filled with the highlight and everything on it takes the highlight text colour.
struct Ink {
    PanelColor text = PanelColor::Text;
    PanelColor secondary = PanelColor::SecondaryText;
    PanelColor accent = PanelColor::Accent;
};

// Holds references only, so the canvas, palette and measure must outlive it; paint_panel keeps all
// three alive for the whole paint.
struct Painter {
    Canvas& canvas;
    const Palette& palette;
    const TextWidth& measure;
    bool contrast = false;

    // Outside a contrast theme, or when not highlighted, this returns the default text, secondary
    // and accent colours.
    Ink ink(bool highlighted) const {
        if (contrast && highlighted)
            return {PanelColor::HighlightText, PanelColor::HighlightText,
                    PanelColor::HighlightText};
        return {};
    }
    // A card's face: filled in the panel's own themes, outlined in a contrast theme.
    void card(float l, float t, float r, float b, float radius, PanelColor c) const {
        if (!contrast) {
            fill(l, t, r, b, radius, c);
            return;
        }
        outline(l, t, r, b, radius, 1.0f, PanelColor::Text);
    }
    void outline(float l, float t, float r, float b, float radius, float width,
                 PanelColor c) const {
        // The stroke is centred on the path, so the path and its radius are inset by half the
        // width to keep the outer edge on l, t, r, b. With width 2, each side moves in by 1.
        const float h = width / 2.0f;
        canvas.draw_rounded_rectangle({{l + h, t + h, r - h, b - h}, radius - h, radius - h},
                                      brush(c), width);
    }

    Brush brush(PanelColor c) const { return Brush::solid(color_of(palette, c)); }

    void fill(float l, float t, float r, float b, float radius, PanelColor c) const {
        canvas.fill_rounded_rectangle({{l, t, r, b}, radius, radius}, brush(c));
    }
    void line(PointF a, PointF b, float width, PanelColor c) const {
        canvas.draw_line(a, b, brush(c), width, StrokeStyle::round());
    }
    // Two round-capped strokes meeting at `b`, as one polyline.
    void polyline(PointF a, PointF b, PointF c, float width, PanelColor color) const {
        line(a, b, width, color);
        line(b, c, width, color);
    }
    void text(std::string_view s, const TextFormat& format, TextAlignment align, RectF rect,
              PanelColor c) const {
        // Empty strings draw nothing, which is how the main page shows no page title.
        if (s.empty()) return;
        TextFormat f = format;
        f.alignment = align;
        canvas.draw_text(s, f, rect, brush(c), true);
    }

    void switch_control(float left, float top, bool on, const Ink& ink = {}) const {
        // The track is 34 × 18 with a 9-DIP radius. The knob's centre is at left + 25 when on and
        // at left + 9 when off.
        const float right = left + 34.0f, cy = top + 9.0f;
        const PointF knob{on ? right - 9.0f : right - 25.0f, cy};
        if (contrast) {
            // An outlined track with a solid knob: the state reads from the knob's side
            // and colour without relying on a fill.
            const PanelColor c = on ? ink.accent : ink.text;
            outline(left, top, right, top + 18.0f, 9.0f, 1.0f, c);
            canvas.fill_ellipse({knob, 5.0f, 5.0f}, brush(c));
            return;
        }
        fill(left, top, right, top + 18.0f, 9.0f, on ? PanelColor::Accent : PanelColor::Track);
        const Brush knob_brush =
            on ? brush(PanelColor::OnAccent) : Brush::solid({1.0f, 1.0f, 1.0f, 1.0f});
        canvas.fill_ellipse({knob, 6.0f, 6.0f}, knob_brush);
    }
};

void tile_picture(const Painter& p, TileKind kind, PointF c, PanelColor color) {
    constexpr float w = 1.6f;
    switch (kind) {
        case TileKind::Snow:
            // Three diameters 60° apart, each 16 DIPs long, give the six arms.
            for (float deg : {90.0f, 30.0f, 150.0f}) {
                const float a = deg * kPi / 180.0f;
                const PointF d{8.0f * std::cos(a), 8.0f * std::sin(a)};
                p.line({c.x - d.x, c.y - d.y}, {c.x + d.x, c.y + d.y}, w, color);
            }
            break;
        case TileKind::Frost: {
            p.line({c.x, c.y - 8.0f}, {c.x, c.y + 8.0f}, w, color);
            // 5.66 ≈ 8 / √2, so the diagonals reach as far from the centre as the 8-DIP vertical
            // arm.
            p.line({c.x - 5.66f, c.y - 5.66f}, {c.x + 5.66f, c.y + 5.66f}, w, color);
            p.line({c.x + 5.66f, c.y - 5.66f}, {c.x - 5.66f, c.y + 5.66f}, w, color);
            // Side branches near both ends of the vertical arm, opening towards its tips.
            constexpr float bw = 1.28f;
            for (float s : {-1.0f, 1.0f}) {
                const float y = c.y + s * 4.5f;
                p.line({c.x, y}, {c.x - 2.5f, y + s * 2.5f}, bw, color);
                p.line({c.x, y}, {c.x + 2.5f, y + s * 2.5f}, bw, color);
            }
            break;
        }
        case TileKind::Wallpaper: {
            p.canvas.draw_rounded_rectangle(
                {{c.x - 8.5f, c.y - 7.0f, c.x + 8.5f, c.y + 7.0f}, 2, 2}, p.brush(color), w,
                StrokeStyle::round());
            // Mountains and a moon inside the frame.
            p.polyline({c.x - 5.5f, c.y + 3.5f}, {c.x - 1.5f, c.y - 1.0f}, {c.x + 1.0f, c.y + 1.5f},
                       w, color);
            p.polyline({c.x + 1.0f, c.y + 1.5f}, {c.x + 2.8f, c.y - 0.3f}, {c.x + 5.5f, c.y + 3.5f},
                       w, color);
            p.canvas.fill_ellipse({{c.x + 3.6f, c.y - 3.6f}, 1.2f, 1.2f}, p.brush(color));
            break;
        }
        case TileKind::Fireworks:
            // Eight rays at 45° steps run from radius 3.5 to 8.5, leaving the centre empty.
            for (int i = 0; i < 8; ++i) {
                const float a = static_cast<float>(i) * kPi / 4.0f;
                const PointF d{std::cos(a), std::sin(a)};
                p.line({c.x + 3.5f * d.x, c.y + 3.5f * d.y}, {c.x + 8.5f * d.x, c.y + 8.5f * d.y},
                       w, color);
            }
            break;
    }
}

// A small loudspeaker centred at c: the box, the cone, and a wave while sound is on.
void loudspeaker(const Painter& p, PointF c, bool on, PanelColor col) {
    constexpr float w = 1.45f;
    // The drawing is shifted 2.5 DIPs left so that the speaker and the wave or cross to its right
    // sit around c.
    const float x = c.x - 2.5f;
    p.line({x - 4.0f, c.y - 2.0f}, {x - 4.0f, c.y + 2.0f}, w, col);
    p.line({x - 4.0f, c.y - 2.0f}, {x - 1.5f, c.y - 2.0f}, w, col);
    p.line({x - 4.0f, c.y + 2.0f}, {x - 1.5f, c.y + 2.0f}, w, col);
    p.polyline({x - 1.5f, c.y - 2.0f}, {x + 2.0f, c.y - 5.0f}, {x + 2.0f, c.y + 5.0f}, w, col);
    p.line({x + 2.0f, c.y + 5.0f}, {x - 1.5f, c.y + 2.0f}, w, col);
    if (on) {
        p.polyline({x + 4.5f, c.y - 2.5f}, {x + 5.6f, c.y}, {x + 4.5f, c.y + 2.5f}, w, col);
    } else {
        // With sound off, a small cross replaces the wave.
        p.line({x + 4.2f, c.y - 2.2f}, {x + 8.2f, c.y + 2.2f}, w, col);
        p.line({x + 8.2f, c.y - 2.2f}, {x + 4.2f, c.y + 2.2f}, w, col);
    }
}

void paint_row(const Painter& p, const PanelFonts& fonts, const MenuRow& row, bool hovered) {
    const float x = row.rect.x, y = row.rect.y, w = row.rect.w, h = row.rect.h;
    const float cy = y + h / 2.0f;
    const float right = x + w - 10.0f;
    // The hover fill stops 1 DIP short of the row's top and bottom, so adjacent hovered areas do
    // not touch.
    if (hovered) p.fill(x, y + 1.0f, x + w, y + h - 1.0f, 8.0f, PanelColor::Hover);
    Ink ink = p.ink(hovered);
    PanelColor label = row.emphasis ? ink.accent : ink.text;
    if (p.contrast && !hovered) {
        // A contrast theme tells links and what cannot be used by their own colours.
        if (row.action.kind == RowAction::Kind::Inert) {
            // In a contrast theme, an inert row's label, text and secondary colours all become the
            // gray Disabled colour.
            label = ink.text = ink.secondary = PanelColor::Disabled;
        } else if (row.action.kind == RowAction::Kind::Command &&
                   (row.action.request.command == PanelCommand::About ||
                    row.action.request.command == PanelCommand::Channel)) {
            label = PanelColor::Link;
        }
    }
    float left = x + 10.0f;
    // A Back row draws a left chevron and starts its label at 26 DIPs instead of 10.
    if (row.action.kind == RowAction::Kind::Back) {
        p.polyline({x + 16.0f, cy - 5.0f}, {x + 11.0f, cy}, {x + 16.0f, cy + 5.0f}, 1.6f,
                   ink.secondary);
        left = x + 26.0f;
    }
    float reserve = 0.0f;
    // This is the room kept at the right for the row's control. For a value it is 100 DIPs when a
    // value is shown and 20 when not.
    switch (row.style) {
        case RowStyle::Plain:
            reserve = 0.0f;
            break;
        case RowStyle::Switch:
            reserve = 44.0f;
            break;
        case RowStyle::Check:
            reserve = 30.0f;
            break;
        case RowStyle::Value:
        case RowStyle::ValueChevron:
            reserve = row.value.empty() ? 20.0f : 100.0f;
            break;
    }
    const FittedLabel fitted =
        fit_row_label(row, left, left + w - reserve - 20.0f, fonts, p.measure);
    p.text(fitted.text, fonts.body, TextAlignment::Leading, {left, y, fitted.right, y + h}, label);
    switch (row.style) {
        case RowStyle::Plain:
            break;
        case RowStyle::Switch:
            // right lies 10 DIPs inside the row's edge; the switch track ends there, centred on
            // the row's height.
            p.switch_control(right - 34.0f, cy - 9.0f, row.on, ink);
            break;
        case RowStyle::Value:
            // These value boxes must stay the same as the ones in fit_row_label, which clips the
            // label to keep clear of them.
            p.text(row.value, fonts.small, TextAlignment::Trailing,
                   {right - 120.0f, y, right, y + h}, ink.secondary);
            break;
        case RowStyle::ValueChevron:
            p.text(row.value, fonts.small, TextAlignment::Trailing,
                   {right - 110.0f, y, right - 12.0f, y + h}, ink.secondary);
            p.polyline({right - 5.0f, cy - 4.5f}, {right - 0.5f, cy}, {right - 5.0f, cy + 4.5f},
                       1.5f, ink.secondary);
            break;
        case RowStyle::Check:
            // An unchecked Check row draws nothing in its reserved space.
            if (row.on)
                p.polyline({right - 12.0f, cy}, {right - 7.5f, cy + 4.5f}, {right, cy - 4.5f}, 2.0f,
                           ink.accent);
            break;
    }
}

void paint_tile(const Painter& p, const PanelFonts& fonts, const MenuRow& row, bool hovered) {
    const float x = row.rect.x, y = row.rect.y, w = row.rect.w, h = row.rect.h;
    Ink ink;
    if (p.contrast) {
        // On: the highlight fills the tile; off: an outline, the highlight's when hovered.
        if (row.on) {
            // In a contrast theme an on tile is filled with the highlight, and its picture and
            // text switch to the highlight text colour.
            p.fill(x, y, x + w, y + h, 12.0f, PanelColor::TileOn);
            ink = p.ink(true);
        } else {
            p.outline(x, y, x + w, y + h, 12.0f, hovered ? 2.0f : 1.0f,
                      hovered ? PanelColor::Accent : PanelColor::Text);
        }
    } else {
        const PanelColor fill =
            row.on ? PanelColor::TileOn : (hovered ? PanelColor::CardHover : PanelColor::Card);
        p.fill(x, y, x + w, y + h, 12.0f, fill);
        // A hovered on tile gets the translucent hover colour laid over its TileOn fill.
        if (row.on && hovered) p.fill(x, y, x + w, y + h, 12.0f, PanelColor::Hover);
    }
    // The picture takes the accent only for an on tile outside a contrast theme; otherwise it uses
    // ink.text.
    tile_picture(p, row.tile, {x + 21.0f, y + 22.0f},
                 row.on && !p.contrast ? PanelColor::Accent : ink.text);
    // The label band (y + 36..56) and the value band (y + 54..72) overlap by 2 DIPs.
    p.text(row.label, fonts.body, TextAlignment::Leading,
           {x + 12.0f, y + 36.0f, x + w - 8.0f, y + 56.0f}, ink.text);
    p.text(row.value, fonts.small, TextAlignment::Leading,
           {x + 12.0f, y + 54.0f, x + w - 8.0f, y + 72.0f}, ink.secondary);
}

void paint_tile_sound(const Painter& p, const MenuRow& row, bool hovered) {
    const float x = row.rect.x, y = row.rect.y;
    if (hovered) p.fill(x, y, x + row.rect.w, y + row.rect.h, 8.0f, PanelColor::Hover);
    // Inside a tile that a contrast theme leaves unfilled, the sound button keeps the
    // colours of the tile around it.
    const Ink ink = p.ink(hovered);
    if (p.contrast)
        p.outline(x + 1.0f, y + 2.0f, x + 23.0f, y + 24.0f, 7.0f, 1.0f, ink.secondary);
    else
        p.fill(x + 1.0f, y + 2.0f, x + 23.0f, y + 24.0f, 7.0f, PanelColor::CardHover);
    loudspeaker(p, {x + 12.0f, y + 13.0f}, row.on, ink.secondary);
    p.switch_control(x + 32.0f, y + 4.0f, row.on, ink);
}

void paint_density(const Painter& p, const PanelFonts& fonts, const MenuRow& row, bool hovered,
                   bool english) {
    const float y = row.rect.y;
    const int current = row.current_stop;
    // The card, caption, level name, track and knob are drawn only by the stop-1 row. Each stop
    // row still draws its own hover circle.
    if (row.stop == 1) {
        p.card(12.0f, y - 32.0f, 308.0f, y + 32.0f, 12.0f, PanelColor::Card);
        p.text(texts::kDensityCaption.pick(english), fonts.body, TextAlignment::Leading,
               {24.0f, y - 24.0f, 184.0f, y - 4.0f}, PanelColor::Text);
        // current_stop 1..3 selects level text 0..2; any other value shows the middle level's
        // text.
        const int level = current >= 1 && current <= 3 ? current - 1 : 1;
        p.text(texts::kDensityLevels[level].pick(english), fonts.small, TextAlignment::Trailing,
               {156.0f, y - 24.0f, 296.0f, y - 4.0f}, PanelColor::SecondaryText);
        const float first = density_stop_centre(1), last = density_stop_centre(3);
        const PointF knob{density_stop_centre(current), y + 12.0f};
        if (p.contrast) {
            // Outlines: the track, the part up to the current stop, the stops past it.
            p.outline(first - 1.0f, y + 9.0f, last + 1.0f, y + 15.0f, 3.0f, 1.0f, PanelColor::Text);
            // In a contrast theme, the accent outline runs from the track's start to the knob's
            // centre to show the chosen part.
            p.outline(first - 1.0f, y + 9.0f, knob.x, y + 15.0f, 3.0f, 1.5f, PanelColor::Accent);
            for (int j = 1; j <= 3; ++j) {
                const Ellipse dot{{density_stop_centre(j), y + 12.0f}, 3.0f, 3.0f};
                if (j <= current)
                    p.canvas.fill_ellipse(dot, p.brush(PanelColor::Accent));
                else
                    p.canvas.draw_ellipse(dot, p.brush(PanelColor::Text), 1.0f);
            }
            // The knob is filled with the background colour so the track outlines do not show
            // through it.
            p.canvas.fill_ellipse({knob, 8.0f, 8.0f}, p.brush(PanelColor::Background));
        } else {
            p.fill(first, y + 10.0f, last, y + 14.0f, 2.0f, PanelColor::Track);
            p.fill(first, y + 10.0f, density_stop_centre(current), y + 14.0f, 2.0f,
                   PanelColor::Accent);
            for (int j = 1; j <= 3; ++j)
                p.canvas.fill_ellipse(
                    {{density_stop_centre(j), y + 12.0f}, 3.0f, 3.0f},
                    p.brush(j <= current ? PanelColor::Accent : PanelColor::Track));
            p.canvas.fill_ellipse({knob, 8.0f, 8.0f}, Brush::solid({1.0f, 1.0f, 1.0f, 1.0f}));
        }
        // In both themes the knob gets a 2-DIP accent ring on top.
        p.canvas.draw_ellipse({knob, 8.0f, 8.0f}, p.brush(PanelColor::Accent), 2.0f);
    }
    // A hovered stop shows a circle only when it is not the current stop, so the knob is never
    // ringed twice.
    if (hovered && row.stop != current)
        p.canvas.draw_ellipse({{density_stop_centre(row.stop), y + 12.0f}, 6.0f, 6.0f},
                              p.brush(PanelColor::SecondaryText), 1.5f);
}

void paint_footer(const Painter& p, const PanelFonts& fonts, const MenuRow& row, bool hovered) {
    const float x = row.rect.x, y = row.rect.y, w = row.rect.w, h = row.rect.h;
    // The footer's hover fill is inset 2 DIPs at each side, keeping neighbouring buttons apart.
    if (hovered) p.fill(x + 2.0f, y, x + w - 2.0f, y + h, 8.0f, PanelColor::Hover);
    const Ink ink = p.ink(hovered);
    // Footer labels use the secondary colour until hovered.
    p.text(row.label, fonts.button, TextAlignment::Center, {x, y, x + w, y + h},
           hovered ? ink.text : ink.secondary);
}

void paint_about_card(const Painter& p, const PanelFonts& fonts, const MenuRow& row,
                      const Bitmap* icon) {
    const float x = row.rect.x, y = row.rect.y, w = row.rect.w;
    p.card(x, y, x + w, y + row.rect.h, 12.0f, PanelColor::Card);
    if (icon) {
        // The 48-DIP icon is centred horizontally, 14 DIPs below the card's top, above the title
        // band at y + 68.
        const float ix = x + (w - 48.0f) / 2.0f, iy = y + 14.0f;
        p.canvas.draw_bitmap(*icon, {ix, iy, ix + 48.0f, iy + 48.0f}, 1.0f, Interpolation::Linear);
    }
    p.text(row.label, fonts.title, TextAlignment::Center, {x, y + 68.0f, x + w, y + 90.0f},
           PanelColor::Text);
    p.text(row.value, fonts.small, TextAlignment::Center, {x, y + 90.0f, x + w, y + 108.0f},
           PanelColor::SecondaryText);
}

TextFormat format(float size, std::uint16_t weight, TextAlignment align) {
    TextFormat f;
    f.family = std::string(kPanelFontFamily);
    f.size = size;
    f.weight = weight;
    f.alignment = align;
    // Every format centres its text vertically in the rectangle it is drawn into.
    f.paragraph = ParagraphAlignment::Center;
    return f;
}

}  // namespace

const Palette& panel_palette(bool light) {
    // Entries follow PanelColor's order. Both tables are built once on first use and returned by
    // reference.
    static const Palette dark{{
        {0, 0, 0, 0},
        {0.165f, 0.165f, 0.17f, 1},
        {0.95f, 0.96f, 0.975f, 1},
        {0.95f, 0.96f, 0.975f, 0.58f},
        {1, 1, 1, 0.09f},
        {1, 1, 1, 0.07f},
        {1, 1, 1, 0.065f},
        {1, 1, 1, 0.11f},
        {0.47f, 0.72f, 1, 0.22f},
        {0.47f, 0.72f, 1, 1},
        {0.05f, 0.09f, 0.15f, 1},
        {1, 1, 1, 0.24f},
        {0.47f, 0.72f, 1, 0.17f},
        {0.95f, 0.96f, 0.975f, 1},
        {0.95f, 0.96f, 0.975f, 0.58f},
        {0.47f, 0.72f, 1, 1},
    }};
    static const Palette bright{{
        {0, 0, 0, 0},
        {0.955f, 0.955f, 0.95f, 1},
        {0.07f, 0.086f, 0.114f, 1},
        {0.07f, 0.086f, 0.114f, 0.56f},
        {0, 0, 0, 0.08f},
        {0, 0, 0, 0.05f},
        {0, 0, 0, 0.045f},
        {0, 0, 0, 0.08f},
        {0.1f, 0.4f, 0.82f, 0.14f},
        {0.1f, 0.4f, 0.82f, 1},
        {1, 1, 1, 1},
        {0, 0, 0, 0.22f},
        {0.1f, 0.4f, 0.82f, 0.1f},
        {0.07f, 0.086f, 0.114f, 1},
        {0.07f, 0.086f, 0.114f, 0.56f},
        {0.1f, 0.4f, 0.82f, 1},
    }};
    return light ? bright : dark;
}

Palette contrast_palette(const ContrastColors& c) {
    // Each system colour is made into a Color from its three 8-bit channels with rgb255.
    const auto opaque = [](Rgb8 v) { return rgb255(v.r, v.g, v.b); };
    const Color window = opaque(c.window), text = opaque(c.window_text),
                highlight = opaque(c.highlight);
    // The panel's roles are mapped onto six system colours: window, window text, highlight,
    // highlight text, gray text and hot track.
    Palette p;
    p[static_cast<std::size_t>(PanelColor::BackgroundAcrylic)] = window;
    p[static_cast<std::size_t>(PanelColor::Background)] = window;
    p[static_cast<std::size_t>(PanelColor::Text)] = text;
    p[static_cast<std::size_t>(PanelColor::SecondaryText)] = text;
    p[static_cast<std::size_t>(PanelColor::Divider)] = text;
    p[static_cast<std::size_t>(PanelColor::Hover)] = highlight;
    p[static_cast<std::size_t>(PanelColor::Card)] = window;
    p[static_cast<std::size_t>(PanelColor::CardHover)] = highlight;
    p[static_cast<std::size_t>(PanelColor::TileOn)] = highlight;
    p[static_cast<std::size_t>(PanelColor::Accent)] = highlight;
    p[static_cast<std::size_t>(PanelColor::OnAccent)] = opaque(c.highlight_text);
    p[static_cast<std::size_t>(PanelColor::Track)] = text;
    p[static_cast<std::size_t>(PanelColor::FaintAccent)] = highlight;
    p[static_cast<std::size_t>(PanelColor::HighlightText)] = opaque(c.highlight_text);
    p[static_cast<std::size_t>(PanelColor::Disabled)] = opaque(c.gray_text);
    p[static_cast<std::size_t>(PanelColor::Link)] = opaque(c.hot_track);
    return p;
}

Palette palette_of(const MenuPanel& panel) {
    // A contrast theme takes precedence over the light/dark choice.
    return panel.contrast ? contrast_palette(*panel.contrast) : panel_palette(panel.light);
}

const PanelFonts& panel_fonts() {
    // Built once on first call; the four formats differ in size and weight, and the last is
    // centred.
    static const PanelFonts fonts{
        format(14.0f, 400, TextAlignment::Leading),
        format(12.5f, 400, TextAlignment::Leading),
        format(15.0f, 600, TextAlignment::Leading),
        format(13.0f, 400, TextAlignment::Center),
    };
    return fonts;
}

std::string cut_with_ellipsis(std::string_view text, float room,
                              const std::function<float(std::string_view)>& width) {
    // The text is returned unchanged when it already fits.
    if (width(text) <= room) return std::string(text);
    static constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026
    // Where each character starts: a cut never splits a UTF-8 sequence.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    const auto candidate = [&](std::size_t keep) {  // the first `keep` characters and "…"
        // keep equal to the character count takes the whole text.
        std::string_view head = text.substr(0, keep < starts.size() ? starts[keep] : text.size());
        while (!head.empty() && head.back() == ' ') head.remove_suffix(1);
        return std::string(head) + std::string(kEllipsis);
    };
    const auto fits = [&](std::size_t keep) { return width(candidate(keep)) <= room; };
    // The result is empty when there are no characters or when even the ellipsis alone does not
    // fit.
    if (starts.empty() || !fits(0)) return {};
    // The most characters that still fit, fewer than all of them (the whole text does not).
    std::size_t lo = 0, hi = starts.size() - 1;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo + 1) / 2;
        if (fits(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    return candidate(lo);
}

FittedLabel fit_row_label(const MenuRow& row, float left, float right_without_value,
                          const PanelFonts& fonts, const TextWidth& width) {
    // Without a value, or with a style that shows none, the label stays whole and ends at the
    // given right edge.
    FittedLabel out{row.label, right_without_value};
    if (row.value.empty()) return out;
    // This is the same right edge paint_row uses: 10 DIPs inside the row.
    const float right = row.rect.x + row.rect.w - 10.0f;
    float box_left = 0.0f, box_right = 0.0f;
    if (row.style == RowStyle::Value) {
        box_left = right - 120.0f;
        box_right = right;
    } else if (row.style == RowStyle::ValueChevron) {
        box_left = right - 110.0f;
        box_right = right - 12.0f;
    } else {
        return out;
    }
    const std::optional<float> value_width = width(row.value, fonts.small);
    if (!value_width) return out;
    // The value is trailing-aligned, so it starts at box_right − its width, but never left of
    // box_left. A 50-DIP value in a Value box starts at right − 50, and the label must then end by
    // right − 58.
    const float value_left = std::max(box_left, box_right - *value_width);
    out.right = value_left - 8.0f;
    bool measured = true;
    // measured records whether any width query inside the cut failed.
    out.text = cut_with_ellipsis(row.label, out.right - left, [&](std::string_view s) {
        const std::optional<float> w = width(s, fonts.body);
        if (!w) measured = false;
        return w.value_or(0.0f);
    });
    // A failed measurement discards the cut and the narrowed edge, giving the uncut label.
    if (!measured) return FittedLabel{row.label, right_without_value};
    return out;
}

float density_stop_centre(int stop) {
    // Stops 1, 2 and 3 centre at about 61.3, 160 and 258.7 DIPs.
    return 12.0f + (static_cast<float>(stop) - 0.5f) * kStopWidth;
}

TextWidth software_text_width() {
    return [](std::string_view s, const TextFormat& f) -> std::optional<float> {
        // Only the format's size is used; family and weight do not affect the measured width.
        return software::measure_text_line(s, f.size);
    };
}

Result<void> paint_panel(Canvas& canvas, const MenuPanel& panel, const PanelPictures& pictures,
                         const TextWidth& measure) {
    const Palette palette = palette_of(panel);
    const PanelFonts& fonts = panel_fonts();
    const PanelLayout l = layout(panel);
    const bool contrast = panel.contrast.has_value();
    // The palette is a local copy that lives until end_draw, so the Painter's reference to it
    // stays valid.
    const Painter p{canvas, palette, measure, contrast};

    canvas.begin_draw();
    // The scale transform lets everything below be given in DIPs.
    canvas.set_transform(Matrix3x2::scale(panel.scale, panel.scale));
    // A contrast theme paints its own opaque window colour: no backdrop shows through.
    canvas.clear(color_of(palette, panel.acrylic && !contrast ? PanelColor::BackgroundAcrylic
                                                              : PanelColor::Background));

    if (pictures.small_icon)
        canvas.draw_bitmap(*pictures.small_icon, {12, 12, 34, 34}, 1.0f, Interpolation::Linear);
    p.text(kProductName, fonts.title, TextAlignment::Leading, {42, 0, 162, 46}, PanelColor::Text);
    std::string_view title;
    if (panel.page == MenuPage::FrostAfter) title = texts::kFrostAfter.pick(panel.english);
    if (panel.page == MenuPage::About) title = texts::kAboutTitle.pick(panel.english);
    p.text(title, fonts.small, TextAlignment::Trailing, {168, 0, 308, 46},
           PanelColor::SecondaryText);

    // −1 marks "no footer row seen yet"; the first footer row's top edge is then kept for the
    // divider.
    float footer_top = -1.0f;
    for (std::size_t i = 0; i < l.rows.size(); ++i) {
        const MenuRow& row = l.rows[i];
        // hover holds a row index, so it is compared with i and not with a focus index.
        const bool hovered = panel.hover && *panel.hover == i;
        switch (row.kind) {
            case RowKind::Row:
                paint_row(p, fonts, row, hovered);
                break;
            case RowKind::Tile:
                paint_tile(p, fonts, row, hovered);
                break;
            case RowKind::TileSound:
                paint_tile_sound(p, row, hovered);
                break;
            case RowKind::DensityStop:
                paint_density(p, fonts, row, hovered, panel.english);
                break;
            case RowKind::FooterButton:
                if (footer_top < 0.0f) footer_top = row.rect.y;
                paint_footer(p, fonts, row, hovered);
                break;
            case RowKind::AboutCard:
                paint_about_card(p, fonts, row, pictures.large_icon);
                break;
        }
    }
    if (panel.page == MenuPage::Main && footer_top >= 0.0f)
        canvas.fill_rectangle({12, footer_top - 6.0f, 308, footer_top - 5.0f},
                              p.brush(PanelColor::Divider));
    // The focus ring, last so that nothing covers it: two DIPs of the accent just
    // outside the element, following its corners.
    if (panel.focus) {
        const std::vector<FocusStop> order = focus_order(panel, l);
        if (*panel.focus < order.size()) {
            const FocusStop& f = order[*panel.focus];
            // A contrast theme fills what is on with the same highlight as the ring: a
            // 1-DIP gap of the window colour keeps the ring apart from such a fill.
            const float half = kFocusRingWidth / 2.0f + (contrast ? 1.0f : 0.0f);
            const RectF ring{f.rect.x - half, f.rect.y - half, f.rect.x + f.rect.w + half,
                             f.rect.y + f.rect.h + half};
            canvas.draw_rounded_rectangle({ring, f.radius + half, f.radius + half},
                                          p.brush(PanelColor::Accent), kFocusRingWidth);
        }
    }
    // Drawing failures surface only here, through end_draw's result.
    return canvas.end_draw();
}

}  // namespace nivora
