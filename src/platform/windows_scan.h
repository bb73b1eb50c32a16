#pragma once
// The user's windows, as the snow sees them: a snapshot of the visible top-level windows
// (topmost first) and the anchor that overlays sit beneath in beneath-windows mode.
#include <span>
#include <vector>

#include "base/geometry.h"

namespace nivora {

struct WindowSnapshot {
    std::vector<WindowRect> windows;  // topmost first
    WindowHandle anchor = 0;          // bottom-most ordinary application window; 0: none
};

class WindowScanner {
  public:
    virtual ~WindowScanner() = default;
    // `own` are the program's overlay windows, which never count.
    virtual WindowSnapshot scan_windows(std::span<const WindowHandle> own) = 0;
};

}  // namespace nivora
