#pragma once
// Displays and the overlay windows drawn on them.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/geometry.h"
#include "base/result.h"

namespace nivora {

class Canvas;

using MonitorHandle = std::intptr_t;

// One display, as the system reports it: rectangles in physical virtual-screen pixels.
struct MonitorInfo {
    RectD monitor;
    RectD work;  // without taskbars and docked bars; overlays cover this
    MonitorHandle handle = 0;
    double scale = 1.0;  // effective DPI ÷ 96
    std::int32_t refresh_hz = 60;
};

// One transparent, click-through, never-activated window covering a work area, with a
// canvas whose target is its back buffer. The fade and z-order rules live in the
// caller (app/overlay); this is only what the window system does.
class OverlayWindow {
  public:
    virtual ~OverlayWindow() = default;

    virtual WindowHandle handle() const = 0;
    virtual void show() = 0;  // without activation
    virtual void hide() = 0;
    // Whole-window opacity; fades cost no redraw.
    virtual void set_alpha(std::uint8_t alpha) = 0;
    // Over all windows (topmost band) or among ordinary windows.
    virtual void set_topmost(bool topmost) = 0;
    // Directly below `window` in the z-order.
    virtual void place_below(WindowHandle window) = 0;
    // The window directly above this one (GW_HWNDPREV), 0 when none.
    virtual WindowHandle window_above() const = 0;
    virtual Result<> set_capture_visible(bool visible) = 0;

    virtual Canvas& canvas() = 0;
    // Shows what was drawn since the canvas's begin_draw (after its end_draw).
    virtual Result<> present() = 0;
};

class Displays {
  public:
    virtual ~Displays() = default;
    // In the order the system reports them; unreadable displays are left out.
    virtual std::vector<MonitorInfo> enumerate_monitors() = 0;
    // A hidden overlay window on `display`'s work area, fully opaque alpha (255).
    virtual Result<std::unique_ptr<OverlayWindow>> create_overlay_window(
        const MonitorInfo& display, bool topmost, bool exclude_from_capture) = 0;
};

}  // namespace nivora
