/*
 * Builds the panel's focus order from its layout rows and turns key presses into focus moves,
 * density requests or row activations. Each actionable row becomes one stop, and the three density
 * stops fold into a single stop drawn around the density card. panel.focus is an index into that
 * order, not a row number, so every reader rebuilds the order from the current layout first and
 * treats an index past its end as no ring. key_down handles Escape and going back before it builds
 * the order, and while no ring is shown the first other key only places it.
 */
#include "menu/menu_keyboard.h"

#include <algorithm>

namespace nivora {

namespace {

// The corner radius the element is painted with, so the ring follows its shape.
float corner_radius(RowKind kind) {
    switch (kind) {
        case RowKind::Tile:
        case RowKind::AboutCard:
        case RowKind::DensityStop:
            return 12.0f;
        default:
            return 8.0f;
    }
}

// Left and Right move only between stops of this band: tiles and the sound buttons inside them.
bool in_tile_band(const FocusStop& stop, const PanelLayout& layout) {
    const RowKind kind = layout.rows[stop.row].kind;
    return kind == RowKind::Tile || kind == RowKind::TileSound;
}

// Two tiles (or a tile and the sound button inside its neighbour) share a row of the
// grid when their vertical extents overlap.
bool same_band(const DipRect& a, const DipRect& b) {
    // Half-open overlap: rectangles that only touch, such as a.y = 0, a.h = 60 and b.y = 60, are
    // not in the same band.
    return a.y < b.y + b.h && b.y < a.y + a.h;
}

}  // namespace

std::vector<FocusStop> focus_order(const MenuPanel& panel, const PanelLayout& layout) {
    (void)panel;
    std::vector<FocusStop> order;
    order.reserve(layout.rows.size());
    for (std::size_t i = 0; i < layout.rows.size(); ++i) {
        const MenuRow& row = layout.rows[i];
        // Inert rows get no stop, so once an inert row comes first, an index in the order no
        // longer equals its row index.
        if (row.action.kind == RowAction::Kind::Inert) continue;
        FocusStop stop;
        stop.row = static_cast<std::uint32_t>(i);
        stop.rect = row.rect;
        stop.radius = corner_radius(row.kind);
        if (row.kind == RowKind::DensityStop) {
            // Only the stop-1 row yields a stop, so Left and Right change the level through a
            // request instead of moving between three stops.
            if (row.stop != 1) continue;  // one stop for the whole control
            // The ring goes around the density card, which holds caption and track.
            stop.rect = {12.0f, row.rect.y - 32.0f, 296.0f, 64.0f};
            stop.density = true;
        }
        order.push_back(stop);
    }
    return order;
}

std::vector<FocusStop> focus_order(const MenuPanel& panel) {
    return focus_order(panel, layout(panel));
}

std::uint32_t initial_focus(const MenuPanel& panel) {
    const PanelLayout l = layout(panel);
    const std::vector<FocusStop> order = focus_order(panel, l);
    for (std::uint32_t i = 0; i < order.size(); ++i)
        if (l.rows[order[i].row].kind == RowKind::Tile) return i;
    return 0;
}

void show_focus(MenuPanel& panel) {
    // This can store 0 for a page with no stops; focused_row and painting then read the index as
    // out of range.
    panel.focus = initial_focus(panel);
}

std::optional<std::uint32_t> focused_row(const MenuPanel& panel) {
    if (!panel.focus) return std::nullopt;
    const std::vector<FocusStop> order = focus_order(panel);
    // An index can outlive a page change that shortens the order, and it then reads as no focus.
    if (*panel.focus >= order.size()) return std::nullopt;
    return order[*panel.focus].row;
}

PanelReaction key_down(MenuPanel& panel, PanelKey key) {
    const bool sub_page = panel.page != MenuPage::Main;
    switch (key) {
        case PanelKey::Escape:
            return escape(panel);
        case PanelKey::Backspace:
        case PanelKey::AltLeft:
            // Backspace and Alt+Left do nothing on the main page, even when a ring is shown.
            if (!sub_page) return PanelReaction::None;
            go_to_page(panel, MenuPage::Main);
            return PanelReaction::Repaint;
        default:
            break;
    }

    const PanelLayout l = layout(panel);
    const std::vector<FocusStop> order = focus_order(panel, l);
    if (order.empty()) return PanelReaction::None;
    const auto n = static_cast<std::uint32_t>(order.size());
    const auto last = n - 1;

    // Either no ring is shown, or the stored index no longer fits this page's order.
    if (!panel.focus || *panel.focus >= n) {
        // The first key shows where the focus is before anything moves or acts.
        if (key == PanelKey::Home)
            panel.focus = 0;
        else if (key == PanelKey::End)
            panel.focus = last;
        else
            panel.focus = std::min(initial_focus(panel), last);
        return PanelReaction::Repaint;
    }

    const std::uint32_t f = *panel.focus;
    const FocusStop& here = order[f];
    switch (key) {
        case PanelKey::Tab:
        case PanelKey::Down:
            // Forward wraps from the last stop to the first, and backward from the first to the
            // last.
            panel.focus = f == last ? 0 : f + 1;
            return PanelReaction::Repaint;
        case PanelKey::ShiftTab:
        case PanelKey::Up:
            panel.focus = f == 0 ? last : f - 1;
            return PanelReaction::Repaint;
        case PanelKey::Home:
            panel.focus = 0;
            return PanelReaction::Repaint;
        case PanelKey::End:
            panel.focus = last;
            return PanelReaction::Repaint;
        case PanelKey::Left:
        case PanelKey::Right: {
            const bool right = key == PanelKey::Right;
            if (here.density) {
                // The level is clamped to 2 before stepping. From level 2, Right gives 3, which
                // returns None and leaves pending_command unset.
                const int level = std::min<int>(panel.view.intensity, 2);
                const int next = level + (right ? 1 : -1);
                if (next < 0 || next > 2) return PanelReaction::None;
                // The density is not changed here; the request waits in pending_command.
                panel.pending_command =
                    PanelRequest{PanelCommand::Intensity, static_cast<std::uint32_t>(next)};
                return PanelReaction::Repaint;
            }
            if (!in_tile_band(here, l)) return PanelReaction::None;
            // Unlike Tab, Left and Right do not wrap at the ends of the order.
            if (right ? f == last : f == 0) return PanelReaction::None;
            const std::uint32_t to = right ? f + 1 : f - 1;
            // The neighbouring stop must also be a tile or sound button and overlap vertically, so
            // Right on the last tile of a grid row does not jump to the next row.
            if (!in_tile_band(order[to], l) || !same_band(here.rect, order[to].rect))
                return PanelReaction::None;
            panel.focus = to;
            return PanelReaction::Repaint;
        }
        case PanelKey::Enter:
        case PanelKey::Space:
            if (here.density) return PanelReaction::None;  // a slider moves, it does not act
            return activate_row(panel, here.row);
        default:
            return PanelReaction::None;
    }
}

}  // namespace nivora
