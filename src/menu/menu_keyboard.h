#pragma once
// The menu panel from the keyboard: which elements take the focus and in what order,
// where the focus ring goes, and what each key does. Every actionable element is one
// stop in reading order; the three density stops form one control that Left and Right
// move.
#include <cstdint>
#include <optional>
#include <vector>

#include "menu/menu_panel.h"

namespace nivora {

enum class PanelKey : std::uint8_t {
    Tab,
    ShiftTab,
    Down,
    Up,
    Left,
    Right,
    Home,
    End,
    Enter,
    Space,
    Escape,
    Backspace,
    AltLeft,
};

// One stop of the focus order: the row it acts through (for the density control the
// row of its first stop) and the rectangle the ring goes around, with its corner
// radius (DIPs).
struct FocusStop {
    std::uint32_t row = 0;
    DipRect rect;
    float radius = 0.0f;
    bool density = false;
};

// The focus order of the current page, in reading order: on the main page the update
// row, the tiles left to right and top to bottom, the sound button, the density
// control, the rows and the footer buttons; inert rows are left out.
std::vector<FocusStop> focus_order(const MenuPanel& panel, const PanelLayout& layout);
std::vector<FocusStop> focus_order(const MenuPanel& panel);

// Where the ring starts on the current page: the first tile on the main page, the
// first element elsewhere.
std::uint32_t initial_focus(const MenuPanel& panel);

// The panel was opened from the keyboard: the ring shows at once.
void show_focus(MenuPanel& panel);

// The focused element's row, when the ring is shown.
std::optional<std::uint32_t> focused_row(const MenuPanel& panel);

// The width of the focus ring and how far outside the element it is drawn (DIPs).
inline constexpr float kFocusRingWidth = 2.0f;

// A key went down. Tab, Shift+Tab, Down and Up move through the order and wrap; Home
// and End jump to its ends; Left and Right move within a row of tiles and change the
// density one stop; Enter and Space act as a click; Escape, and on a sub-page
// Backspace and Alt+Left, go back (Escape on the main page closes). While no ring is
// shown, the first key only shows it (Home and End jump at once).
PanelReaction key_down(MenuPanel& panel, PanelKey key);

}  // namespace nivora
