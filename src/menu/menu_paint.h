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

// The panel's thirteen colours, by role.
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
};

using Palette = std::array<Color, 13>;

const Palette& panel_palette(bool light);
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
// divider, end draw. The result is the end of drawing's.
Result<void> paint_panel(Canvas& canvas, const MenuPanel& panel, const PanelPictures& pictures);

}  // namespace nivora
