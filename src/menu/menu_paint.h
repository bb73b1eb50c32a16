#pragma once
// Paints the menu panel on a Canvas: the two colour sets, the header, every kind of
// row, the tiles with their pictures, the density control and the footer. It reads
// the panel and its rows and changes nothing. Coordinates are DIPs; the painter
// scales them to the target's pixels with the panel's scale.
#include <array>

#include "base/result.h"
#include "menu/menu_panel.h"
#include "render/canvas.h"

namespace nivora {

// The panel's colours, by role: thirteen of its own themes, and three more that only a
// contrast theme tells apart (text on the highlight, what cannot be used, links).
enum class PanelColor : std::uint8_t {
    BackgroundAcrylic,
    Background,
    Text,
    SecondaryText,
    Divider,
    Hover,
    Card,
    CardHover,
    TileOn,
    Accent,
    OnAccent,
    Track,
    FaintAccent,
    HighlightText,
    Disabled,
    Link,
};

using Palette = std::array<Color, 16>;

const Palette& panel_palette(bool light);
// The palette of a contrast theme, from its system colours: no transparency anywhere,
// the highlight for what is on, hovered or focused.
Palette contrast_palette(const ContrastColors& colors);
// The palette the panel paints with now: the contrast theme's while one is on.
Palette palette_of(const MenuPanel& panel);
inline Color color_of(const Palette& p, PanelColor c) {
    return p[static_cast<std::size_t>(c)];
}

inline constexpr std::string_view kPanelFontFamily = "Segoe UI Variable Text";

struct PanelFonts {
    TextFormat body, small, title, button;
};
const PanelFonts& panel_fonts();

// The tray picture drawn in the header (22 DIPs) and on the About card (48 DIPs),
// made at those sizes times the scale. Either may be missing; it is then not drawn.
struct PanelPictures {
    const Bitmap* small_icon = nullptr;
    const Bitmap* large_icon = nullptr;
};

// Where the stops of the density control have their centres (DIPs).
float density_stop_centre(int stop);

// One frame into the canvas's current target: begin draw, clear, header, rows,
// divider, the focus ring, end draw. In a contrast theme switches, sliders and cards
// are outlined instead of filled and there is no acrylic. The result is the end of drawing's.
Result<void> paint_panel(Canvas& canvas, const MenuPanel& panel, const PanelPictures& pictures);

}  // namespace nivora
