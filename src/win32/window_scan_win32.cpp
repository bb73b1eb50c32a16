#include "win32/window_scan_win32.h"

#include <dwmapi.h>

#include <algorithm>
#include <cwchar>

namespace nivora {
namespace {

struct ScanContext {
    std::span<const WindowHandle> own;
    DwmAttributeReader read;
    WindowSnapshot* snapshot;
};

bool is_own(const ScanContext& c, HWND hwnd) {
    const auto h = reinterpret_cast<WindowHandle>(hwnd);
    return std::find(c.own.begin(), c.own.end(), h) != c.own.end();
}

// A failing query counts as not cloaked.
bool cloaked(const ScanContext& c, HWND hwnd) {
    DWORD value = 0;
    if (FAILED(c.read(hwnd, DWMWA_CLOAKED, &value, sizeof(value)))) return false;
    return value != 0;
}

// The visible frame without the invisible resize borders. Where the window manager
// does not implement the query at all (no composition), the window rectangle is that
// frame; any other failure leaves the window out.
bool frame_bounds(const ScanContext& c, HWND hwnd, RECT& out) {
    const HRESULT hr = c.read(hwnd, DWMWA_EXTENDED_FRAME_BOUNDS, &out, sizeof(out));
    if (SUCCEEDED(hr)) return true;
    if (hr == E_NOTIMPL) return GetWindowRect(hwnd, &out) != FALSE;
    return false;
}

void class_of(HWND hwnd, wchar_t (&name)[64]) {
    if (GetClassNameW(hwnd, name, 64) == 0) name[0] = 0;
}

BOOL CALLBACK collect_window(HWND hwnd, LPARAM param) {
    auto& c = *reinterpret_cast<ScanContext*>(param);
    if (is_own(c, hwnd)) return TRUE;
    if (!IsWindowVisible(hwnd) || IsIconic(hwnd)) return TRUE;
    const auto ex = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    if (ex & (WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW)) return TRUE;
    if (GetWindowTextLengthW(hwnd) <= 0) return TRUE;
    if (cloaked(c, hwnd)) return TRUE;
    RECT r{};
    if (!frame_bounds(c, hwnd, r)) return TRUE;
    if (!(r.right - r.left > 1 && r.bottom - r.top > 1)) return TRUE;
    wchar_t name[64];
    class_of(hwnd, name);
    if (is_shell_class(name)) return TRUE;
    c.snapshot->windows.push_back(WindowRect{
        reinterpret_cast<WindowHandle>(hwnd), static_cast<double>(r.left),
        static_cast<double>(r.top), static_cast<double>(r.right), static_cast<double>(r.bottom)});
    return TRUE;
}

// The lowest ordinary window: the enumeration runs to the end and the last match wins.
BOOL CALLBACK find_anchor(HWND hwnd, LPARAM param) {
    auto& c = *reinterpret_cast<ScanContext*>(param);
    if (is_own(c, hwnd)) return TRUE;
    if (!IsWindowVisible(hwnd) || IsIconic(hwnd)) return TRUE;
    const auto ex = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    if (ex & WS_EX_TOPMOST) return TRUE;
    if (cloaked(c, hwnd)) return TRUE;
    wchar_t name[64];
    class_of(hwnd, name);
    if (is_desktop_class(name)) return TRUE;
    c.snapshot->anchor = reinterpret_cast<WindowHandle>(hwnd);
    return TRUE;
}

}  // namespace

bool is_desktop_class(const wchar_t* name) {
    return std::wcscmp(name, L"Progman") == 0 || std::wcscmp(name, L"WorkerW") == 0;
}

bool is_shell_class(const wchar_t* name) {
    return std::wcscmp(name, L"Shell_TrayWnd") == 0 ||
           std::wcscmp(name, L"Shell_SecondaryTrayWnd") == 0 || is_desktop_class(name);
}

Win32WindowScanner::Win32WindowScanner(DwmAttributeReader reader)
    : reader_(reader ? reader : &DwmGetWindowAttribute) {}

WindowSnapshot Win32WindowScanner::scan_windows(std::span<const WindowHandle> own) {
    WindowSnapshot snapshot;
    ScanContext context{own, reader_, &snapshot};
    // A failing enumeration keeps whatever it collected.
    EnumWindows(collect_window, reinterpret_cast<LPARAM>(&context));
    EnumWindows(find_anchor, reinterpret_cast<LPARAM>(&context));
    return snapshot;
}

}  // namespace nivora
