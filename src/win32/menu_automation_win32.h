#pragma once
// The menu panel for screen readers: a UI Automation provider for the panel's window.
// The window is a fragment root named "Nivora"; each element of the panel's
// accessible description is a fragment with its name, control type, bounds, focus
// state and the Invoke, Toggle or RangeValue pattern, which runs the same command as
// a click. The provider only serves the description; every rule lives in the panel.
#include <windows.h>

#include <memory>
#include <vector>

#include "menu/menu_accessible.h"
#include "win32/com_ptr.h"
#include "win32/uia_missing.h"

namespace nivora {

// What the provider needs from the panel's window.
class AutomationTarget {
  public:
    virtual ~AutomationTarget() = default;
    virtual HWND automation_window() const = 0;
    virtual MenuPanel& automation_panel() = 0;
    // The panel's state changed through the provider: repaint, or close.
    virtual void automation_changed(PanelReaction reaction) = 0;
};

struct AutomationLink;

class MenuAutomation {
  public:
    explicit MenuAutomation(AutomationTarget& target);
    ~MenuAutomation();
    MenuAutomation(const MenuAutomation&) = delete;
    MenuAutomation& operator=(const MenuAutomation&) = delete;

    // WM_GETOBJECT: the provider for UiaRootObjectId; nothing for other objects.
    std::optional<LRESULT> get_object(WPARAM wparam, LPARAM lparam);
    // The window's fragment root, for a caller in this process.
    Com<IRawElementProviderFragmentRoot> root() const;
    // The window is going: clients that still hold elements get "not available".
    void detach();

    // The focus moved (keyboard or page change): the focused element's event.
    void focus_changed();
    // A refresh may have changed values: an event for each toggle state, level or
    // name that differs from before (same page only).
    void values_changed(MenuPage page_before, const std::vector<AccessibleElement>& before);

  private:
    std::shared_ptr<AutomationLink> link_;
};

}  // namespace nivora
