/*
 * Describes the menu panel to assistive technology and carries its requests back.
 * accessible_elements walks the panel's layout and emits one element per row, except that the
 * three density stops become a single slider. Each element's role comes from the row's kind,
 * action and style, and its focus index comes from the panel's focus order. invoke_element,
 * set_density and focus_element act on the panel through an element: they activate its row, queue
 * an intensity command, or move the focus.
 */
#include "menu/menu_accessible.h"

#include "menu/menu_keyboard.h"
#include "menu/texts.h"

namespace nivora {

namespace {

// Leaves out the ", " when either part is empty: "Snow" and "On" give "Snow, On", while "" and
// "On" give "On".
std::string joined(std::string_view label, std::string_view value) {
    std::string name(label);
    if (!value.empty()) {
        if (!name.empty()) name += ", ";
        name += value;
    }
    return name;
}

bool opens_web_page(const RowAction& action) {
    return action.kind == RowAction::Kind::Command &&
           (action.request.command == PanelCommand::About ||
            action.request.command == PanelCommand::Channel);
}

}  // namespace

std::vector<AccessibleElement> accessible_elements(const MenuPanel& panel) {
    const PanelLayout l = layout(panel);
    const std::vector<FocusStop> order = focus_order(panel, l);
    std::vector<AccessibleElement> out;
    out.reserve(l.rows.size());
    for (std::size_t i = 0; i < l.rows.size(); ++i) {
        const MenuRow& row = l.rows[i];
        AccessibleElement e;
        e.row = static_cast<std::uint32_t>(i);
        e.bounds = row.rect;
        switch (row.kind) {
            case RowKind::Row:
                e.name = joined(row.label, row.value);
                // A row without an action is read as disabled text.
                if (row.action.kind == RowAction::Kind::Inert) {
                    e.role = AccessRole::Text;
                    e.enabled = false;
                } else if (opens_web_page(row.action)) {
                    e.role = AccessRole::Hyperlink;
                } else if (row.style == RowStyle::Switch || row.style == RowStyle::Check) {
                    e.role = AccessRole::CheckBox;
                    e.toggled = row.on;
                } else {
                    e.role = AccessRole::Button;
                }
                break;
            case RowKind::Tile:
                e.name = joined(row.label, row.value);
                if (row.tile == TileKind::Fireworks) {
                    e.role = AccessRole::Button;  // starts a show; never stays on
                } else {
                    e.role = AccessRole::CheckBox;
                    e.toggled = row.on;
                }
                break;
            case RowKind::TileSound:
                e.name = std::string(texts::kFireworksSound.pick(panel.english));
                e.role = AccessRole::CheckBox;
                e.toggled = row.on;
                break;
            case RowKind::DensityStop: {
                // Only stop 1 emits the slider; `continue` also skips the focus lookup and the
                // push for stops 0 and 2.
                if (row.stop != 1) continue;  // the three stops are one slider
                // Stops 1 to 3 map to levels 0 to 2, so current_stop 3 gives level 2. Any other
                // stop falls back to the middle level 1.
                const std::uint8_t level = row.current_stop >= 1 && row.current_stop <= 3
                                               ? static_cast<std::uint8_t>(row.current_stop - 1)
                                               : std::uint8_t{1};
                e.role = AccessRole::Slider;
                e.value = level;
                e.name = joined(texts::kDensityCaption.pick(panel.english),
                                texts::kDensityLevels[level].pick(panel.english));
                // The slider gets a fixed 296-wide box from 32 above the middle stop's top to 32
                // below it, instead of that stop's own rect.
                e.bounds = {12.0f, row.rect.y - 32.0f, 296.0f, 64.0f};
                break;
            }
            case RowKind::FooterButton:
                e.name = row.label;
                e.role = AccessRole::Button;
                break;
            case RowKind::AboutCard:
                e.name = joined(row.label, row.value);
                e.role = AccessRole::Text;
                break;
        }
        // A linear search of the focus order. A row that is no focus stop keeps the default
        // focus_index.
        for (std::uint32_t k = 0; k < order.size(); ++k)
            if (order[k].row == e.row) e.focus_index = k;
        // Focused only when the element has a focus index and it equals the panel's current focus.
        e.focused = e.focus_index && panel.focus == e.focus_index;
        out.push_back(std::move(e));
    }
    return out;
}

// Text and Slider elements do nothing here; the slider changes through set_density.
PanelReaction invoke_element(MenuPanel& panel, const AccessibleElement& element) {
    switch (element.role) {
        case AccessRole::Button:
        case AccessRole::CheckBox:
        case AccessRole::Hyperlink:
            return activate_row(panel, element.row);
        default:
            return PanelReaction::None;
    }
}

// Levels above kDensityMaximum are refused. A valid level is only queued as a pending Intensity
// command, not applied on the spot.
bool set_density(MenuPanel& panel, std::uint8_t level) {
    if (level > kDensityMaximum) return false;
    panel.pending_command = PanelRequest{PanelCommand::Intensity, level};
    return true;
}

bool focus_element(MenuPanel& panel, const AccessibleElement& element) {
    // An element outside the focus order cannot take the focus.
    if (!element.focus_index) return false;
    panel.focus = element.focus_index;
    return true;
}

}  // namespace nivora
