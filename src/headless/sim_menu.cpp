/*
 * Simulates the menu panel's window for headless tests. The host builds a MenuPanel from each
 * opening plus its own settings, places it, and returns a SimMenuWindow that keeps a reference
 * back to the host. Input methods do nothing once the window is gone; otherwise they pass the
 * panel's reaction to react, which counts a repaint or closes the window. The window updates the
 * host's destroyed counter and current_ pointer, so the host must outlive every window it opened.
 */
#include "headless/sim_menu.h"

#include "menu/menu_keyboard.h"

namespace nivora {

SimMenuWindow::SimMenuWindow(SimMenuHost& host, MenuPanel panel, RectI rect)
    : host_(host), panel_(std::move(panel)), rect_(rect) {}

SimMenuWindow::~SimMenuWindow() {
    // A window already closed through react was counted then, so it is not counted twice.
    if (window_) ++host_.destroyed;
    // Clears the pointer only if this is still the latest window, so destroying an older window
    // leaves a newer one reachable through current().
    if (host_.current_ == this) host_.current_ = nullptr;
}

void SimMenuWindow::refresh(const PanelView& view,
                            const std::optional<std::string>& update_version) {
    // When nivora::refresh returns false, neither the rectangle nor the repaint count changes.
    if (!nivora::refresh(panel_, view, update_version)) return;
    const std::int32_t height = panel_height_pixels(panel_);
    // The bottom edge stays where it is and only the top moves, so a taller panel extends upward
    // from the same bottom edge.
    if (height != rect_.height()) rect_.top = rect_.bottom - height;  // grows upward
    ++repaints_;
}

void SimMenuWindow::react(PanelReaction reaction) {
    if (reaction == PanelReaction::Repaint) ++repaints_;
    // Closing happens once; later Close reactions find window_ false and change no counter.
    if (reaction == PanelReaction::Close && window_) {
        window_ = false;
        ++host_.destroyed;
    }
}

void SimMenuWindow::click(float x, float y) {
    if (window_) react(nivora::click(panel_, x, y));
}
void SimMenuWindow::move(float x, float y) {
    if (window_) react(mouse_move(panel_, x, y));
}
void SimMenuWindow::press_escape() {
    if (window_) react(escape(panel_));
}
void SimMenuWindow::press(PanelKey key) {
    if (window_) react(key_down(panel_, key));
}
void SimMenuWindow::lose_focus() {
    if (!window_) return;
    // The panel is marked closed before the Close reaction is applied.
    panel_.closed = true;
    react(PanelReaction::Close);
}

std::unique_ptr<MenuWindow> SimMenuHost::open_menu(const MenuOpening& opening) {
    // Simulates a window that cannot be opened: no panel is built, no counter changes and
    // current() keeps its value.
    if (fail) return nullptr;
    MenuPanel panel;
    panel.view = opening.view;
    panel.update_version = opening.update_version;
    panel.autostart_available = opening.autostart_available;
    panel.facts = opening.facts;
    panel.english = english;
    panel.light = light;
    panel.scale = panel_scale(dpi);
    if (opening.keyboard) show_focus(panel);
    // Placed from the host's cursor and work area, with the width from kPanelWidthDips at the
    // panel's scale and the height from the panel's content.
    const RectI rect = place_panel(cursor, work, to_pixels(kPanelWidthDips, panel.scale),
                                   panel_height_pixels(panel));
    auto window = std::make_unique<SimMenuWindow>(*this, std::move(panel), rect);
    // current() names the new window from here on, while the caller owns it.
    current_ = window.get();
    ++opened;
    return window;
}

}  // namespace nivora
