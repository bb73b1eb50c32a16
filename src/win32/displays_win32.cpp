/*
 * Lists the displays and turns a work area into an overlay window's rectangle. EnumDisplayMonitors
 * calls collect_monitor once per monitor, which appends a MonitorInfo to the vector passed through
 * LPARAM.
 */
#include "win32/displays_win32.h"

#include <windows.h>

#include <shellscalingapi.h>

#include "base/numeric.h"

namespace nivora {
namespace {

RectD to_rect(const RECT& r) {
    return RectD{static_cast<double>(r.left), static_cast<double>(r.top),
                 static_cast<double>(r.right), static_cast<double>(r.bottom)};
}

BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM param) {
    auto& out = *reinterpret_cast<std::vector<MonitorInfo>*>(param);
    MONITORINFOEXW info{};
    info.cbSize = sizeof(info);
    // An unreadable display is left out; the others still count.
    if (!GetMonitorInfoW(monitor, &info)) return TRUE;

    UINT dpi_x = 96, dpi_y = 96;
    // On failure dpi_x goes back to 96, so the scale is 1.0; a monitor at 144 dpi gets 1.5.
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y))) dpi_x = 96;

    DEVMODEW mode{};
    mode.dmSize = sizeof(mode);
    std::int32_t refresh = 60;
    // Windows reports 0 or 1 for the hardware's default rate, so those keep the 60 Hz assumption.
    if (EnumDisplaySettingsW(info.szDevice, ENUM_CURRENT_SETTINGS, &mode) &&
        mode.dmDisplayFrequency >= 2)
        refresh = static_cast<std::int32_t>(mode.dmDisplayFrequency);

    MonitorInfo m;
    m.monitor = to_rect(info.rcMonitor);
    m.work = to_rect(info.rcWork);
    m.handle = reinterpret_cast<MonitorHandle>(monitor);
    m.scale = static_cast<double>(dpi_x) / 96.0;
    m.refresh_hz = refresh;
    out.push_back(m);
    return TRUE;
}

}  // namespace

static_assert(sizeof(MONITORINFOEXW) == 104);

std::vector<MonitorInfo> enumerate_monitors_win32() {
    std::vector<MonitorInfo> out;
    EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&out));
    return out;
}

// Width and height come from the edges: a work area from (0,0) to (1920,1040) gives x 0, y 0,
// width 1920, height 1040.
WindowPlacement overlay_placement(const RectD& work) {
    return WindowPlacement{saturate_cast<int>(work.left), saturate_cast<int>(work.top),
                           saturate_cast<int>(work.right - work.left),
                           saturate_cast<int>(work.bottom - work.top)};
}

}  // namespace nivora
