#pragma once
// Which of an X desktop's client windows the snow sees, and where their frames are.
// The facts come from the window manager's properties; the rules are pure.
#include <cstdint>
#include <span>
#include <vector>

#include "base/geometry.h"
#include "platform/windows_scan.h"

namespace nivora {

// _NET_FRAME_EXTENTS: the window manager's decorations around a client window.
struct FrameExtents {
    std::uint32_t left = 0, right = 0, top = 0, bottom = 0;
};

// What a scan learned about one managed client window.
struct ClientWindowFacts {
    WindowHandle frame = 0;  // its top-level window (the window manager's frame)
    RectI client;            // the client area in root coordinates
    FrameExtents extents;
    bool viewable = true;  // mapped, and every ancestor mapped
    bool iconic = false;   // WM_STATE Iconic: minimised
    bool hidden = false;   // _NET_WM_STATE_HIDDEN
    bool desktop = false;  // _NET_WM_WINDOW_TYPE_DESKTOP
    bool dock = false;     // _NET_WM_WINDOW_TYPE_DOCK: panels are the work area's business
    bool above = false;    // _NET_WM_STATE_ABOVE: kept over ordinary windows
};

// The visible frame: the client area grown by the decorations.
RectD outer_frame(const RectI& client, const FrameExtents& extents);

// Whether snow may land on the window: shown, not minimised, not the desktop or a
// panel, and more than a pixel each way.
bool counts_for_snow(const ClientWindowFacts& window);

// A snapshot from the windows in stacking order, bottom first (as
// _NET_CLIENT_LIST_STACKING lists them): counted windows topmost first, and as the
// anchor the bottom-most counted window that is not kept above the others.
WindowSnapshot snapshot_from_stacking(std::span<const ClientWindowFacts> bottom_first);

// A property of 4 cardinals as frame extents; none for any other count.
FrameExtents extents_from_values(std::span<const std::uint32_t> values);

}  // namespace nivora
