/*
 * Builds the monitor list for the X display and makes the overlay windows. Each RandR monitor, or
 * else the whole screen, gets its work area, the shared scale and its own refresh rate.
 * enumerate_monitors also records the fastest refresh and the first monitor's rectangle. It then
 * compares the compositing state the last overlay was made under with the current one, and raises
 * display_changed when they differ. create_overlay_window tells the log, and the tray on loss,
 * each time compositing comes or goes between calls.
 */
#include "linux/x_displays.h"

#include <xcb/randr.h>

#include <algorithm>

#include "app/signal_flags.h"
#include "linux/work_area.h"
#include "linux/x_overlay.h"
#include "maintenance/log.h"

namespace nivora {
namespace {

struct RawMonitor {
    RectI rect;
    xcb_randr_output_t output = 0;
    MonitorHandle handle = 0;
};

std::vector<RawMonitor> randr_monitors(XConnection& x) {
    std::vector<RawMonitor> out;
    if (!x.has_randr()) return out;
    // The last argument asks for active monitors only.
    auto reply = x_reply(
        xcb_randr_get_monitors_reply(x.c(), xcb_randr_get_monitors(x.c(), x.root(), 1), nullptr));
    if (!reply) return out;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* m = it.data;
        // Monitors with no area are skipped.
        if (m->width == 0 || m->height == 0) continue;
        RawMonitor r;
        r.rect = RectI{m->x, m->y, m->x + m->width, m->y + m->height};
        if (xcb_randr_monitor_info_outputs_length(m) > 0)
            r.output = xcb_randr_monitor_info_outputs(m)[0];
        // The monitor's name atom is the handle. Without one, the handle is its position so far
        // plus one, which is never 0.
        r.handle = static_cast<MonitorHandle>(m->name != 0 ? m->name : out.size() + 1);
        // The primary monitor first, as the system lists it on Windows.
        if (m->primary != 0)
            out.insert(out.begin(), r);
        else
            out.push_back(r);
    }
    return out;
}

std::int32_t monitor_refresh(XConnection& x, xcb_randr_output_t output) {
    // A monitor without an output, as in the whole-screen fallback, gets 60.
    if (output == 0) return 60;
    xcb_connection_t* c = x.c();
    auto info = x_reply(xcb_randr_get_output_info_reply(
        c, xcb_randr_get_output_info(c, output, XCB_CURRENT_TIME), nullptr));
    // An output driven by no CRTC gets 60.
    if (!info || info->crtc == 0) return 60;
    auto crtc = x_reply(xcb_randr_get_crtc_info_reply(
        c, xcb_randr_get_crtc_info(c, info->crtc, XCB_CURRENT_TIME), nullptr));
    if (!crtc || crtc->mode == 0) return 60;
    // The screen's modes are fetched for each monitor, and the CRTC's mode is matched by id.
    auto res = x_reply(xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, x.root()), nullptr));
    if (!res) return 60;
    const xcb_randr_mode_info_t* modes = xcb_randr_get_screen_resources_current_modes(res.get());
    const int n = xcb_randr_get_screen_resources_current_modes_length(res.get());
    for (int i = 0; i < n; ++i)
        if (modes[i].id == crtc->mode)
            return refresh_from_mode(modes[i].dot_clock, modes[i].htotal, modes[i].vtotal);
    return 60;
}

// Struts of every managed client; each window's request goes out before any reply is read.
std::vector<Strut> client_struts(XConnection& x) {
    const XAtoms& a = x.atoms();
    const std::vector<std::uint32_t> clients = x.cardinals(x.root(), a.net_client_list);
    const std::uint32_t w = x.screen()->width_in_pixels;
    const std::uint32_t h = x.screen()->height_in_pixels;
    std::vector<std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>> cookies;
    cookies.reserve(clients.size());
    // Both properties are asked for every client before any reply is read, which costs one round
    // trip in all.
    for (const std::uint32_t window : clients)
        cookies.emplace_back(x.ask_cardinals(window, a.net_wm_strut_partial),
                             x.ask_cardinals(window, a.net_wm_strut));
    std::vector<Strut> struts;
    for (const auto& [partial, legacy] : cookies) {
        const auto p = XConnection::take_cardinals(x.c(), partial);
        const auto l = XConnection::take_cardinals(x.c(), legacy);
        // The partial strut wins only with exactly 12 values. Otherwise the legacy one is tried,
        // and neither yields nothing.
        const auto strut = p.size() == 12 ? strut_from_values(p, w, h) : strut_from_values(l, w, h);
        if (strut) struts.push_back(*strut);
    }
    return struts;
}

std::optional<RectI> net_workarea(XConnection& x) {
    const XAtoms& a = x.atoms();
    const std::vector<std::uint32_t> areas = x.cardinals(x.root(), a.net_workarea);
    const std::vector<std::uint32_t> desktop = x.cardinals(x.root(), a.net_current_desktop);
    // Each desktop has four values (x, y, width, height); the current desktop is 0 when unknown.
    // Desktop 2 needs at least 12 values and reads areas[8..11].
    const std::size_t index = desktop.empty() ? 0 : desktop[0];
    if (areas.size() < (index + 1) * 4) return std::nullopt;
    const auto* v = &areas[index * 4];
    const auto i32 = [](std::uint32_t u) {
        return static_cast<std::int32_t>(std::min<std::uint32_t>(u, 0x7fffffff));
    };
    return RectI{i32(v[0]), i32(v[1]), i32(v[0]) + i32(v[2]), i32(v[1]) + i32(v[3])};
}

}  // namespace

std::vector<MonitorInfo> XDisplays::enumerate_monitors() {
    std::vector<RawMonitor> raw = randr_monitors(x_);
    const std::uint32_t sw = x_.screen()->width_in_pixels;
    const std::uint32_t sh = x_.screen()->height_in_pixels;
    // Handle 1 and output 0, so its refresh rate is 60.
    if (raw.empty()) {
        // Without RandR monitors the whole screen is one display.
        raw.push_back(RawMonitor{
            RectI{0, 0, static_cast<std::int32_t>(sw), static_cast<std::int32_t>(sh)}, 0, 1});
    }
    const std::vector<Strut> struts = client_struts(x_);
    const std::optional<RectI> workarea = net_workarea(x_);
    const double scale = scale_from_resources(
        x_.text(x_.root(), x_.atoms().resource_manager).value_or(std::string{}));
    std::vector<MonitorInfo> out;
    // Reset so the maximum covers only this enumeration's monitors.
    fastest_hz_ = 0;
    for (const RawMonitor& r : raw) {
        MonitorInfo m;
        m.monitor = RectD{static_cast<double>(r.rect.left), static_cast<double>(r.rect.top),
                          static_cast<double>(r.rect.right), static_cast<double>(r.rect.bottom)};
        m.work = work_area(r.rect, sw, sh, struts, workarea);
        m.handle = r.handle;
        m.scale = scale;
        m.refresh_hz = monitor_refresh(x_, r.output);
        fastest_hz_ = std::max(fastest_hz_, static_cast<std::uint32_t>(m.refresh_hz));
        out.push_back(m);
    }
    // The first monitor is the primary one when RandR flags one, because randr_monitors puts it
    // first.
    primary_ = out.empty() ? std::nullopt : std::optional<RectD>(out.front().monitor);
    // The overlays were made for a compositor that has gone, or without one that now
    // runs: they are made again (the loop asks once a second).
    if (overlays_composited_ && *overlays_composited_ != x_.compositing()) {
        overlays_composited_.reset();
        raise_flag(signal_flags().display_changed);
    }
    return out;
}

Result<std::unique_ptr<OverlayWindow>> XDisplays::create_overlay_window(const MonitorInfo& display,
                                                                        bool topmost, bool) {
    // Without a compositing manager an ARGB window shows its transparent pixels black:
    // the overlay is cut to the shape of what it draws instead.
    const bool composited = x_.compositing();
    // Logged and shown once per stretch without a compositor; told_no_compositor_ stays true until
    // one runs again.
    if (!composited && !told_no_compositor_) {
        log_line("display: no compositing manager; snow is drawn only below windows");
        // english_ picks the balloon's language.
        tray_.show_balloon("Nivora", english_ ? "No compositing manager is running: the snow "
                                                "falls only behind the windows."
                                              : "Композитный менеджер не запущен: снег идёт "
                                                "только позади окон.");
    }
    // Logged only after an earlier notice that no compositor was running.
    if (composited && told_no_compositor_) log_line("display: a compositing manager runs");
    told_no_compositor_ = !composited;
    overlays_composited_ = composited;
    return create_x_overlay(x_, display, topmost, !composited);
}

}  // namespace nivora
