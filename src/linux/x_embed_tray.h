#pragma once
// The icon in an XEmbed system tray, for desktops without a status notifier watcher:
// a small window that the tray manager (the owner of the screen's _NET_SYSTEM_TRAY_Sn
// selection) takes into its own. It shows the snowball at whatever size the manager
// gives it, and a press on it opens the menu panel there. When the manager goes, the
// icon docks again with the next one that announces itself.
#include <cstdint>
#include <memory>

#include "linux/x_connection.h"
#include "linux/x_system.h"
#include "render/canvas.h"

namespace nivora {

class XMenuHost;

class XEmbedTray final : public XEventSink {
  public:
    XEmbedTray(XConnection& x, XMenuHost& menu);
    ~XEmbedTray() override;
    XEmbedTray(const XEmbedTray&) = delete;
    XEmbedTray& operator=(const XEmbedTray&) = delete;

    // Whether a tray manager owns the selection now.
    bool manager_present() const;
    // On: docks with the manager there is, and with every one that comes later. Off:
    // the icon goes away and stays away.
    void want(bool on);

    bool x_event(const xcb_generic_event_t& event) override;

  private:
    void dock(xcb_window_t manager);
    void undock();
    bool make_window(xcb_window_t manager);
    void paint();

    XConnection& x_;
    XMenuHost& menu_;
    xcb_atom_t selection_ = 0, opcode_ = 0, visual_ = 0, xembed_info_ = 0, manager_atom_ = 0;
    bool wanted_ = false;
    xcb_window_t manager_ = XCB_NONE;
    xcb_window_t window_ = XCB_NONE;
    xcb_colormap_t colormap_ = 0;
    xcb_gcontext_t gc_ = 0;
    std::uint8_t depth_ = 0;
    std::uint16_t width_ = 0, height_ = 0;
    // The snowball at the last size drawn.
    std::uint32_t icon_size_ = 0;
    PixelBuffer icon_;
};

}  // namespace nivora
