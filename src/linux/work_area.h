#pragma once
// Where a monitor's usable area lies on an X desktop: panels and docks reserve strips of
// the screen's edges (their struts); what remains of each monitor is its work area.
// The display's scale comes from the Xft.dpi resource. Pure rules over the values the
// window manager and the X resources report.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/geometry.h"
#include "platform/displays.h"

namespace nivora {

// _NET_WM_STRUT_PARTIAL: widths reserved at the root window's edges and the ranges
// along each edge they cover (inclusive ends).
struct Strut {
    std::uint32_t left = 0, right = 0, top = 0, bottom = 0;
    std::uint32_t left_start_y = 0, left_end_y = 0, right_start_y = 0, right_end_y = 0;
    std::uint32_t top_start_x = 0, top_end_x = 0, bottom_start_x = 0, bottom_end_x = 0;
};

// A strut from a property's values: 12 of _NET_WM_STRUT_PARTIAL, or 4 of the older
// _NET_WM_STRUT (each reservation along the whole edge); nullopt for any other count.
std::optional<Strut> strut_from_values(std::span<const std::uint32_t> values,
                                       std::uint32_t screen_width, std::uint32_t screen_height);

// The monitor's work area: the monitor minus every strip reserved by a strut that
// reaches into it. When no window declares a strut, the window manager's
// _NET_WORKAREA (if known) is intersected with the monitor instead. A result with no
// area falls back to the whole monitor.
RectD work_area(const RectI& monitor, std::uint32_t screen_width, std::uint32_t screen_height,
                std::span<const Strut> struts, const std::optional<RectI>& net_workarea);

// Effective DPI ÷ 96 from the RESOURCE_MANAGER text ("Xft.dpi:\t144" on a line of its
// own); 1.0 when the resource is missing or not a DPI between 48 and 960.
double scale_from_resources(std::string_view resources);

// A mode's refresh rate, rounded to whole hertz; 60 when the mode's numbers say nothing.
std::int32_t refresh_from_mode(std::uint32_t dot_clock, std::uint32_t htotal, std::uint32_t vtotal);

// The monitor a point is on (left and top edges inclusive); off every monitor, the
// nearest one, the first of equally near ones. Nothing for an empty list.
std::optional<std::size_t> monitor_at(std::span<const MonitorInfo> monitors, PointI point);

}  // namespace nivora
