#pragma once
// Displays over RandR: one entry per RandR monitor, its work area from the struts of
// the window manager's clients, its scale from Xft.dpi, its refresh from its CRTC's
// mode. Overlay windows come from here too.
#include <cstdint>
#include <optional>

#include "linux/x_connection.h"
#include "platform/displays.h"
#include "platform/system.h"

namespace nivora {

// Without a compositing manager the overlays are shaped windows below the windows; the
// log and a notification say so once. When a compositor comes or goes, the next
// enumeration asks for the overlays to be made again, in the other way.
class XDisplays final : public Displays {
  public:
    // `tray` shows the notification (in English or Russian).
    XDisplays(XConnection& x, Tray& tray, bool english) : x_(x), tray_(tray), english_(english) {}
    std::vector<MonitorInfo> enumerate_monitors() override;
    Result<std::unique_ptr<OverlayWindow>> create_overlay_window(
        const MonitorInfo& display, bool topmost, bool exclude_from_capture) override;
    // The highest refresh rate among the monitors of the latest enumeration (0: none).
    std::uint32_t fastest_refresh() const { return fastest_hz_; }
    // The primary monitor of the latest enumeration (RandR's primary, else the first).
    std::optional<RectD> primary_monitor() const { return primary_; }

  private:
    XConnection& x_;
    Tray& tray_;
    bool english_;
    std::optional<bool> overlays_composited_;  // how the latest overlays were made
    std::uint32_t fastest_hz_ = 0;
    std::optional<RectD> primary_;
    bool told_no_compositor_ = false;
};

}  // namespace nivora
