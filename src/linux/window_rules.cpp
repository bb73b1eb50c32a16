/*
 * Pure rules that turn scanned window facts into the snow's snapshot. Each frame is the client
 * area grown by its decorations, windows that are hidden, minimised, the desktop, docks or too
 * thin are dropped, the rest are listed topmost first, and an anchor is chosen.
 */
#include "linux/window_rules.h"

namespace nivora {

RectD outer_frame(const RectI& client, const FrameExtents& e) {
    // A client at {10, 20, 110, 220} with left 2 and top 30 extents starts at (8, -10). Doubles
    // keep the subtraction from wrapping.
    return RectD{static_cast<double>(client.left) - e.left, static_cast<double>(client.top) - e.top,
                 static_cast<double>(client.right) + e.right,
                 static_cast<double>(client.bottom) + e.bottom};
}

bool counts_for_snow(const ClientWindowFacts& w) {
    if (!w.viewable || w.iconic || w.hidden || w.desktop || w.dock) return false;
    const RectD r = outer_frame(w.client, w.extents);
    return r.width() > 1.0 && r.height() > 1.0;
}

WindowSnapshot snapshot_from_stacking(std::span<const ClientWindowFacts> bottom_first) {
    WindowSnapshot snapshot;
    for (auto it = bottom_first.rbegin(); it != bottom_first.rend(); ++it) {
        if (!counts_for_snow(*it)) continue;
        const RectD r = outer_frame(it->client, it->extents);
        snapshot.windows.push_back(WindowRect{it->frame, r.left, r.top, r.right, r.bottom});
        // The walk goes from the top down, so each later counted window that is not kept above
        // overwrites the anchor, and the bottom-most one is left.
        if (!it->above) snapshot.anchor = it->frame;
    }
    return snapshot;
}

FrameExtents extents_from_values(std::span<const std::uint32_t> values) {
    if (values.size() != 4) return {};
    return FrameExtents{values[0], values[1], values[2], values[3]};
}

}  // namespace nivora
