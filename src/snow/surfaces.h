#pragma once
// Where snow may rest on one monitor: the visible parts of window top edges inside
// its work area, worked out from a snapshot of the desktop's top-level windows.
#include <span>
#include <string>
#include <vector>

#include "snow/geometry.h"

namespace nivora {

// One edge on which snow may rest, in physical pixels relative to the work area's
// top-left corner. The key ("<hwnd>:<n>") stays the same across scans while the window
// keeps its handle and its visible pieces keep their order, so drifts survive rescans.
struct SurfaceSpec {
    std::string key;
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    friend bool operator==(const SurfaceSpec&, const SurfaceSpec&) = default;
};

// Narrower pieces of an edge carry no snow.
inline constexpr double kMinSurfaceWidth = 80.0;

// `windows` is the snapshot, topmost first; `monitor` and `work_area` are the display's
// rectangles in virtual-screen physical pixels. Returns the edges in window order.
std::vector<SurfaceSpec> compute_surfaces(std::span<const WindowRect> windows, RectI monitor,
                                          RectI work_area);

}  // namespace nivora
