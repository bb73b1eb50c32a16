#pragma once
// The displays as Windows reports them, and the overlay windows made on them.
#include <vector>

#include "platform/displays.h"

namespace nivora {

std::vector<MonitorInfo> enumerate_monitors_win32();

// The overlay window rectangle of a work area: each value truncated toward zero into
// 32 bits, saturating, NaN as 0.
struct WindowPlacement {
    int x = 0, y = 0, width = 0, height = 0;
};
WindowPlacement overlay_placement(const RectD& work);

}  // namespace nivora
