#pragma once
// The menu panel's window, as the main loop sees it: it opens one above the cursor,
// takes the command a click left in it, sees whether it closed, and refreshes it.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "menu/menu_panel.h"

namespace nivora {

// One open panel. Dropping it destroys its window if that still exists.
class MenuWindow {
  public:
    virtual ~MenuWindow() = default;
    // The panel's state; the loop takes pending_command from it and reads closed.
    virtual MenuPanel& panel() = 0;
    // A new view and update version: the window keeps its bottom edge, takes the new
    // height and repaints. Ignored once the panel has closed.
    virtual void refresh(const PanelView& view,
                         const std::optional<std::string>& update_version) = 0;
};

struct MenuOpening {
    PanelView view;
    std::optional<std::string> update_version;
    bool autostart_available = false;
    std::function<PanelFacts(bool english)> facts;
    bool keyboard = false;  // asked for from the keyboard: the focus ring shows at once
};

class MenuHost {
  public:
    virtual ~MenuHost() = default;
    // Opens a panel above the cursor on the cursor's monitor, in the interface language
    // and taskbar theme of the moment; nullptr when its window cannot be created.
    virtual std::unique_ptr<MenuWindow> open_menu(const MenuOpening& opening) = 0;
};

}  // namespace nivora
