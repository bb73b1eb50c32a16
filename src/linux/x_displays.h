#pragma once
// Displays over RandR: one entry per RandR monitor, its work area from the struts of
// the window manager's clients, its scale from Xft.dpi, its refresh from its CRTC's
// mode. Overlay windows come from here too.
#include <cstdint>
#include <optional>

#include "linux/x_connection.h"
#include "platform/displays.h"

namespace nivora {

class XDisplays final : public Displays {
  public:
    explicit XDisplays(XConnection& x) : x_(x) {}
    std::vector<MonitorInfo> enumerate_monitors() override;
    Result<std::unique_ptr<OverlayWindow>> create_overlay_window(
        const MonitorInfo& display, bool topmost, bool exclude_from_capture) override;
    // The highest refresh rate among the monitors of the latest enumeration (0: none).
    std::uint32_t fastest_refresh() const { return fastest_hz_; }
    // The primary monitor of the latest enumeration (RandR's primary, else the first).
    std::optional<RectD> primary_monitor() const { return primary_; }

  private:
    XConnection& x_;
    std::uint32_t fastest_hz_ = 0;
    std::optional<RectD> primary_;
    bool told_no_compositor_ = false;
};

}  // namespace nivora
