/*
 * Computes where each monitor's usable area lies, using struts or else _NET_WORKAREA. Also reads
 * the display scale from the Xft.dpi resource, a mode's refresh rate, and which monitor holds a
 * point. Unsigned X values are clamped into int32 range before they become coordinates.
 */
#include "linux/work_area.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace nivora {
namespace {

bool overlaps(const RectI& a, const RectI& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

std::int32_t coord(std::uint64_t v) {
    // Values above INT32_MAX become INT32_MAX, so a huge strut width or end cannot turn negative.
    return static_cast<std::int32_t>(std::min<std::uint64_t>(v, 0x7fffffff));
}

// An inclusive end as an exclusive coordinate.
std::int32_t past(std::uint32_t end) {
    // Adds in 64 bits, so an end of UINT32_MAX does not wrap to 0. An end of 1079 becomes 1080.
    return coord(std::uint64_t{end} + 1);
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // A trailing '\r' is dropped as well, for lines that end in CRLF.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<Strut> strut_from_values(std::span<const std::uint32_t> values,
                                       std::uint32_t screen_width, std::uint32_t screen_height) {
    Strut s;
    if (values.size() == 12) {
        s.left = values[0];
        s.right = values[1];
        s.top = values[2];
        s.bottom = values[3];
        s.left_start_y = values[4];
        s.left_end_y = values[5];
        s.right_start_y = values[6];
        s.right_end_y = values[7];
        s.top_start_x = values[8];
        s.top_end_x = values[9];
        s.bottom_start_x = values[10];
        s.bottom_end_x = values[11];
        return s;
    }
    if (values.size() == 4) {
        // The legacy strut covers its whole edge from 0 to the last pixel, and the start fields
        // stay 0. A zero screen size gives 0 here rather than wrapping.
        const std::uint32_t last_x = screen_width > 0 ? screen_width - 1 : 0;
        const std::uint32_t last_y = screen_height > 0 ? screen_height - 1 : 0;
        s.left = values[0];
        s.right = values[1];
        s.top = values[2];
        s.bottom = values[3];
        s.left_end_y = s.right_end_y = last_y;
        s.top_end_x = s.bottom_end_x = last_x;
        return s;
    }
    return std::nullopt;
}

RectD work_area(const RectI& monitor, std::uint32_t screen_width, std::uint32_t screen_height,
                std::span<const Strut> struts, const std::optional<RectI>& net_workarea) {
    RectI work = monitor;
    const std::int32_t w = coord(screen_width);
    const std::int32_t h = coord(screen_height);
    for (const Strut& s : struts) {
        if (s.left > 0) {
            // The band runs from x = 0 to the strut's width, over its y range. It only pushes in a
            // monitor it touches: on a screen 3840 wide, a 48-pixel panel at y 0 to 1079 narrows
            // only the monitor that starts at x 0.
            const RectI band{0, coord(s.left_start_y), coord(s.left), past(s.left_end_y)};
            if (overlaps(band, monitor)) work.left = std::max(work.left, band.right);
        }
        if (s.right > 0) {
            // Measured from the screen's right edge, not the monitor's, because struts are
            // relative to the root window.
            const RectI band{w - coord(s.right), coord(s.right_start_y), w, past(s.right_end_y)};
            if (overlaps(band, monitor)) work.right = std::min(work.right, band.left);
        }
        if (s.top > 0) {
            const RectI band{coord(s.top_start_x), 0, past(s.top_end_x), coord(s.top)};
            if (overlaps(band, monitor)) work.top = std::max(work.top, band.bottom);
        }
        if (s.bottom > 0) {
            const RectI band{coord(s.bottom_start_x), h - coord(s.bottom), past(s.bottom_end_x), h};
            if (overlaps(band, monitor)) work.bottom = std::min(work.bottom, band.top);
        }
    }
    // _NET_WORKAREA is one rectangle for the whole screen. It is used only when no window declares
    // a strut, and only if it touches this monitor.
    if (struts.empty() && net_workarea && overlaps(*net_workarea, monitor)) {
        work.left = std::max(work.left, net_workarea->left);
        work.top = std::max(work.top, net_workarea->top);
        work.right = std::min(work.right, net_workarea->right);
        work.bottom = std::min(work.bottom, net_workarea->bottom);
    }
    // This also covers struts that overlap past each other and leave the monitor inverted.
    if (work.empty()) work = monitor;
    return RectD{static_cast<double>(work.left), static_cast<double>(work.top),
                 static_cast<double>(work.right), static_cast<double>(work.bottom)};
}

double scale_from_resources(std::string_view resources) {
    constexpr std::string_view key = "Xft.dpi:";
    while (!resources.empty()) {
        const std::size_t end = resources.find('\n');
        std::string_view line = resources.substr(0, end);
        resources = end == std::string_view::npos ? std::string_view{} : resources.substr(end + 1);
        // The key must open the line; an indented or differently cased key is not matched.
        if (!line.starts_with(key)) continue;
        const std::string_view value = trim(line.substr(key.size()));
        double dpi = 0.0;
        const auto [rest, ec] = std::from_chars(value.data(), value.data() + value.size(), dpi);
        // Only the first matching line counts, and its whole trimmed value must parse: "144abc"
        // gives 1.0 rather than falling through to a later line.
        if (ec != std::errc{} || rest != value.data() + value.size()) return 1.0;
        // The negated test also rejects NaN. 144 gives 1.5.
        if (!(dpi >= 48.0 && dpi <= 960.0)) return 1.0;
        return dpi / 96.0;
    }
    return 1.0;
}

std::int32_t refresh_from_mode(std::uint32_t dot_clock, std::uint32_t htotal,
                               std::uint32_t vtotal) {
    const double frame = static_cast<double>(htotal) * static_cast<double>(vtotal);
    if (dot_clock == 0 || frame <= 0.0) return 60;
    // Dot clock 148500000 with totals 2200 x 1125 gives 148500000 / 2475000 = 60 Hz.
    const double hz = std::round(static_cast<double>(dot_clock) / frame);
    if (!(hz >= 1.0 && hz <= 1000.0)) return 60;
    return static_cast<std::int32_t>(hz);
}

std::optional<std::size_t> monitor_at(std::span<const MonitorInfo> monitors, PointI point) {
    std::optional<std::size_t> best;
    double best_distance = 0.0;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const RectD& m = monitors[i].monitor;
        const double x = point.x, y = point.y;
        // How far outside the rectangle along each axis (0 within its span).
        const double dx = x < m.left ? m.left - x : (x >= m.right ? x - m.right + 1 : 0.0);
        const double dy = y < m.top ? m.top - y : (y >= m.bottom ? y - m.bottom + 1 : 0.0);
        const double distance = dx * dx + dy * dy;
        // The strict comparison keeps the first of equally near monitors. A point inside scores 0,
        // which only a monitor listed earlier could tie.
        if (!best || distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

}  // namespace nivora
