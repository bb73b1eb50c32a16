#pragma once
// When two lists of displays describe the same layout: the loop rebuilds every overlay
// when they do not.
#include <span>

#include "platform/displays.h"

namespace nivora {

// Same length and, position by position, equal monitor and work rectangles, scale and
// refresh rate, compared exactly (NaN never equal). Handles are not compared: they
// may change while the layout does not.
bool same_layout(std::span<const MonitorInfo> a, std::span<const MonitorInfo> b);

// Some window of the list contains the whole area: nothing of it can be seen (a
// maximised window contains its display's work area).
constexpr bool covered_by_a_window(std::span<const WindowRect> windows, const RectD& area) {
    for (const WindowRect& w : windows)
        if (contains(w.rect(), area)) return true;
    return false;
}

// The rectangle in whole pixels (truncated, saturating), for the integer geometry of
// the window surfaces.
RectI to_rect_i(const RectD& r);

}  // namespace nivora
