#pragma once
// Paints the menu panel on a Canvas: the two colour sets, the header, every kind of
// row, the tiles with their pictures, the density control and the footer. It reads
// the panel and its rows and changes nothing. Coordinates are DIPs; the painter
// scales them to the target's pixels with the panel's scale.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

// Measures one line of text in a format, in DIPs; nullopt when it cannot.
using TextWidth = std::function<std::optional<float>(std::string_view, const TextFormat&)>;

// `text` when it is at most `room` wide; otherwise the longest start of it (whole
// characters, trailing spaces dropped) followed by "…" that is, or nothing when not
// even the ellipsis fits.
std::string cut_with_ellipsis(std::string_view text, float room,
                              const std::function<float(std::string_view)>& width);

// A row's label as painted: its text and the right edge of its rectangle (DIPs).
struct FittedLabel {
    std::string text;
    float right = 0.0f;
};
// A `Value` or `ValueChevron` row with a value: the label may reach to 8 DIPs before
// the value's left edge (the value is drawn trailing in its box, so that edge is its
// box's right edge minus its width, never left of the box) and a longer label is cut
// with an ellipsis there. Other rows, or when the texts cannot be measured: the label
// as it is, in (left, right_without_value).
FittedLabel fit_row_label(const MenuRow& row, float left, float right_without_value,
                          const PanelFonts& fonts, const TextWidth& width);

// Where the stops of the density control have their centres (DIPs).
float density_stop_centre(int stop);

// Text widths as the software renderer lays text out (its embedded DejaVu Sans).
TextWidth software_text_width();

// One frame into the canvas's current target: begin draw, clear, header, rows,
// divider, the focus ring, end draw. In a contrast theme switches, sliders and cards
// are outlined instead of filled and there is no acrylic. The result is the end of
// drawing's. `measure` must give the widths of the canvas's own text layout (labels are
// cut where they would run into their values).
Result<void> paint_panel(Canvas& canvas, const MenuPanel& panel, const PanelPictures& pictures,
                         const TextWidth& measure = software_text_width());

}  // namespace nivora
