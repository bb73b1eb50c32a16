#include "snow/surfaces.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "base/text.h"

namespace nivora {

namespace {

struct Clipped {
    std::intptr_t hwnd;
    double left, top, right, bottom;
};

struct Segment {
    double a, b;
};

// Removes the open interval (cut_left, cut_right) from every segment, in place.
void cut_segments(std::vector<Segment>& segments, double cut_left, double cut_right) {
    std::vector<Segment> kept;
    kept.reserve(segments.size() + 1);
    for (const Segment& s : segments) {
        if (cut_right <= s.a || s.b <= cut_left) {
            kept.push_back(s);
            continue;
        }
        if (s.a < cut_left) kept.push_back({s.a, cut_left});
        if (cut_right < s.b) kept.push_back({cut_right, s.b});
    }
    segments = std::move(kept);
}

}  // namespace

std::vector<SurfaceSpec> compute_surfaces(std::span<const WindowRect> windows, RectI monitor,
                                          RectI work_area) {
    const double mon_left = monitor.left, mon_top = monitor.top;
    const double mon_right = monitor.right, mon_bottom = monitor.bottom;
    const double area_left = work_area.left, area_top = work_area.top;
    const double area_right = work_area.right, area_bottom = work_area.bottom;

    std::vector<Clipped> clipped;
    clipped.reserve(windows.size());
    for (const WindowRect& w : windows) {
        Clipped c{w.hwnd, std::max(w.left, mon_left), std::max(w.top, mon_top),
                  std::min(w.right, mon_right), std::min(w.bottom, mon_bottom)};
        if (!(c.left < c.right) || !(c.top < c.bottom)) continue;
        // A window reaching above the monitor still hides what lies below it here,
        // but its own top edge is elsewhere and carries nothing on this monitor.
        if (w.top < mon_top) c.top = -std::numeric_limits<double>::infinity();
        clipped.push_back(c);
    }

    std::vector<SurfaceSpec> out;
    std::vector<Segment> segments;
    for (std::size_t k = 0; k < clipped.size(); ++k) {
        const Clipped& win = clipped[k];
        const double t = win.top;
        // An edge at (or within 2 px of) the top of the work area is a maximised
        // window: no room for snow above it.
        if (!(area_top + 2.0 < t && t < area_bottom)) continue;
        const double a = std::max(win.left, area_left);
        const double b = std::min(win.right, area_right);
        if (!(b - a >= kMinSurfaceWidth)) continue;
        segments.clear();
        segments.push_back({a, b});
        for (std::size_t j = 0; j < k && !segments.empty(); ++j) {
            const Clipped& above = clipped[j];
            if (above.top < t && t < above.bottom) cut_segments(segments, above.left, above.right);
        }
        int n = 0;
        for (const Segment& s : segments) {
            if (!(s.b - s.a >= kMinSurfaceWidth)) continue;
            std::string key = to_dec(static_cast<std::int64_t>(win.hwnd));
            key += ':';
            key += to_dec(n);
            out.push_back({std::move(key), s.a - area_left, t - area_top, s.b - s.a});
            ++n;
        }
    }
    return out;
}

}  // namespace nivora
