#pragma once
// The menu panel on X: an override-redirect window with a 32-bit ARGB visual (the
// screen's own visual where there is none), above the pointer on the pointer's
// monitor, painted by the portable painter on a software canvas. While it is open it
// holds the keyboard and the pointer: a press outside it, Escape on the main page, or
// losing the grab to someone else closes it.
#include <memory>
#include <optional>

#include "base/geometry.h"
#include "linux/x_connection.h"
#include "linux/x_system.h"
#include "platform/menu.h"

namespace nivora {

class XDisplays;
class XMenuWindow;

class XMenuHost final : public MenuHost, public XEventSink {
  public:
    XMenuHost(XConnection& x, XDisplays& displays, bool english)
        : x_(x), displays_(displays), english_(english) {}
    ~XMenuHost() override;
    std::unique_ptr<MenuWindow> open_menu(const MenuOpening& opening) override;
    // The open panel's events; false for every other event.
    bool x_event(const xcb_generic_event_t& event) override;
    // The next panel opens above this point (a tray icon's) instead of the pointer.
    void open_next_at(PointI point) { next_anchor_ = point; }

  private:
    friend class XMenuWindow;
    XConnection& x_;
    XDisplays& displays_;
    bool english_;
    XMenuWindow* open_ = nullptr;
    std::optional<PointI> next_anchor_;
};

}  // namespace nivora
