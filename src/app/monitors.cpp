/*
 * Compares display lists for the loop's rebuild decision and converts floating rectangles into
 * whole-pixel ones.
 */
#include "app/monitors.h"

#include "base/numeric.h"

namespace nivora {

bool same_layout(std::span<const MonitorInfo> a, std::span<const MonitorInfo> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!(a[i].monitor == b[i].monitor) || !(a[i].work == b[i].work) ||
            !(a[i].scale == b[i].scale) || a[i].refresh_hz != b[i].refresh_hz)
            return false;
    }
    return true;
}

// Each edge is converted on its own, so left 10.7 and right 20.2 become 10 and 20.
RectI to_rect_i(const RectD& r) {
    return RectI{saturate_cast<std::int32_t>(r.left), saturate_cast<std::int32_t>(r.top),
                 saturate_cast<std::int32_t>(r.right), saturate_cast<std::int32_t>(r.bottom)};
}

}  // namespace nivora
