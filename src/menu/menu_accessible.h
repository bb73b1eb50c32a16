#pragma once
// What a screen reader is told about the menu panel: one element per row, tile or
// control of the current page, built from the same rows as painting and hit testing,
// with its role, its name in the panel's language, its state and its bounds. The
// platform's accessibility provider only serves this description and runs the
// element's action through the functions here.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "menu/menu_panel.h"

namespace nivora {

enum class AccessRole : std::uint8_t {
    Button,     // does something once
    CheckBox,   // switches something on or off (or picks one of several choices)
    Slider,     // the snow density, 0..2
    Hyperlink,  // opens a web page
    Text,       // shows something, does nothing
};

struct AccessibleElement {
    AccessRole role = AccessRole::Text;
    std::string name;                          // label and value text, as the panel shows them
    DipRect bounds;                            // DIPs in the client area
    std::uint32_t row = 0;                     // the row it acts through
    std::optional<bool> toggled;               // CheckBox: on or off
    std::uint8_t value = 0;                    // Slider: the density level
    std::optional<std::uint32_t> focus_index;  // its place in the focus order; none when inert
    bool focused = false;                      // it has the shown keyboard focus
    bool enabled = true;  // false for a row that cannot do anything on this computer
};

inline constexpr std::uint8_t kDensityMinimum = 0;
inline constexpr std::uint8_t kDensityMaximum = 2;

// The elements of the current page, in reading order.
std::vector<AccessibleElement> accessible_elements(const MenuPanel& panel);

// Runs an element's action as a click on it would (Button, Hyperlink, CheckBox);
// None for text and for the slider.
PanelReaction invoke_element(MenuPanel& panel, const AccessibleElement& element);
// Sets the density to a level, as the stop's click would; false when the level is
// outside 0..2.
bool set_density(MenuPanel& panel, std::uint8_t level);
// Gives the keyboard focus to an element that can take it; false otherwise.
bool focus_element(MenuPanel& panel, const AccessibleElement& element);

}  // namespace nivora
