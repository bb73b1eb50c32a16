#pragma once
// One overlay window on X: override-redirect (the window manager leaves it alone),
// a 32-bit ARGB visual for per-pixel alpha, an empty input shape so clicks pass
// through, and the software canvas shown through MIT-SHM (plain PutImage when the
// server lacks it), sending only the rectangles that changed since the last frame.
// Without a compositing manager (`shaped`) there is no per-pixel alpha: the window
// has the screen's own visual, is cut to the pixels drawn at least half opaque, and
// stays below the windows.
#include <memory>

#include "linux/x_connection.h"
#include "platform/displays.h"

namespace nivora {

Result<std::unique_ptr<OverlayWindow>> create_x_overlay(XConnection& x, const MonitorInfo& display,
                                                        bool topmost, bool shaped);

}  // namespace nivora
