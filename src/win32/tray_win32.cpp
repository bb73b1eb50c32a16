/*
 * Builds the notification-area icon from the module's icon resources and keeps it on the shell
 * through Shell_NotifyIconW. Every Win32Tray request starts from base(), which names the icon by
 * window and kTrayIconId, so adding, modifying, balloons and deleting all address the same icon.
 * load_tray_picture reads the taskbar theme on each call, so re-adding or set_picture follows a
 * theme change. Win32Tray and tray_picture_pixels destroy each icon they load once the shell has
 * its copy or it has been drawn.
 */
#include "win32/tray_win32.h"

#include <cstring>

#include "base/version.h"
#include "render/image_codec.h"
#include "win32/wide.h"

namespace nivora {

bool taskbar_is_light() {
    DWORD value = 1;
    DWORD size = sizeof(value);
    const LSTATUS status = RegGetValueW(
        HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        L"SystemUsesLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    return status != ERROR_SUCCESS || value != 0;
}

void fill_tray_text(wchar_t* field, std::size_t capacity, std::string_view utf8) {
    if (capacity == 0) return;
    const std::wstring text = widen(utf8);
    // With capacity 128 and 200 code units, 127 are copied and the terminator goes at index 127;
    // the early return for zero keeps capacity − 1 from wrapping to SIZE_MAX.
    const std::size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(field, text.data(), n * sizeof(wchar_t));
    field[n] = 0;
}

Result<HICON> load_tray_picture() {
    HINSTANCE module = GetModuleHandleW(nullptr);
    // One small-icon width is used for both sides, so the picture is square.
    const int size = GetSystemMetrics(SM_CXSMICON);
    const bool light = taskbar_is_light();
    const int group = light ? 3 : 2;
    auto icon = static_cast<HICON>(
        LoadImageW(module, MAKEINTRESOURCEW(group), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    if (!icon) return fail("tray picture", GetLastError());
    return icon;
}

std::optional<RectI> tray_icon_rect(HWND window) {
    if (!window) return std::nullopt;
    NOTIFYICONIDENTIFIER id{};
    id.cbSize = sizeof(id);
    id.hWnd = window;
    id.uID = kTrayIconId;
    RECT r{};
    // Any failure, such as no icon for this window and id, gives the caller nothing rather than an
    // empty rectangle.
    if (FAILED(Shell_NotifyIconGetRect(&id, &r))) return std::nullopt;
    return RectI{r.left, r.top, r.right, r.bottom};
}

Result<PixelBuffer> tray_picture_pixels(bool light, int pixels) {
    if (pixels <= 0) return fail("tray picture size");
    auto icon =
        static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(light ? 3 : 2),
                                      IMAGE_ICON, pixels, pixels, LR_DEFAULTCOLOR));
    if (!icon) return fail("tray picture", GetLastError());
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = pixels;
    info.bmiHeader.biHeight = -pixels;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    // The result starts as the bitmap failure, so that is the answer only when the DC, section or
    // bits could not be made; GetLastError is read right after those calls.
    Result<PixelBuffer> result = fail("tray picture bitmap", GetLastError());
    if (dc && dib && bits) {
        HGDIOBJ old = SelectObject(dc, dib);
        // For 32 pixels this is 32 × 32 × 4 = 4096 bytes, the whole section with no row padding,
        // since 32-bit rows are always DWORD aligned. Zeroing gives a fully transparent start for
        // the icon to blend onto.
        const std::size_t bytes = static_cast<std::size_t>(pixels) * pixels * 4;
        std::memset(bits, 0, bytes);
        if (DrawIconEx(dc, 0, 0, icon, pixels, pixels, 0, nullptr, DI_NORMAL)) {
            // GdiFlush makes GDI finish drawing into the section before its bits are copied.
            GdiFlush();
            PixelBuffer out;
            out.size = {static_cast<std::uint32_t>(pixels), static_cast<std::uint32_t>(pixels)};
            out.pitch = out.size.width * 4;
            const auto* p = static_cast<const std::uint8_t*>(bits);
            out.bytes.assign(p, p + bytes);
            // Onto a transparent bitmap DrawIconEx blends the icon, so its colours come
            // back premultiplied already (measured under Wine, and what AlphaBlend gives
            // on Windows); premultiplying them again would darken the soft edge.
            premultiply_unless_premultiplied(out.bytes);
            result = std::move(out);
        } else {
            result = fail("DrawIconEx", GetLastError());
        }
        // The old bitmap goes back into the DC before either is deleted, since a bitmap still
        // selected into a DC cannot be deleted.
        SelectObject(dc, old);
    }
    if (dib) DeleteObject(dib);
    if (dc) DeleteDC(dc);
    DestroyIcon(icon);
    return result;
}

Win32Tray::Win32Tray(HWND window) : window_(window) {}

// Only the size, window and id are filled in; each caller adds its own flags, so the shell changes
// only the fields those flags name.
NOTIFYICONDATAW Win32Tray::base() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window_;
    data.uID = kTrayIconId;
    return data;
}

bool Win32Tray::add_icon() {
    NOTIFYICONDATAW data = base();
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kTrayCallbackMessage;
    auto picture = load_tray_picture();
    // A failed load gives no picture; the icon is still added with its tip and callback message.
    data.hIcon = picture.value_or(nullptr);
    fill_tray_text(data.szTip, std::size(data.szTip), "Nivora " + std::string(kProductVersion));
    bool added = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    // A shell that still shows our icon refuses to add it twice (a "TaskbarCreated" from
    // a shell that kept its icons); the icon is there when it takes a modification.
    if (!added) added = Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
    // The shell keeps its own copy of the picture.
    if (data.hIcon) DestroyIcon(data.hIcon);
    return added;
}

void Win32Tray::set_picture() {
    NOTIFYICONDATAW data = base();
    data.uFlags = NIF_ICON;
    auto picture = load_tray_picture();
    data.hIcon = picture.value_or(nullptr);
    Shell_NotifyIconW(NIM_MODIFY, &data);
    if (data.hIcon) DestroyIcon(data.hIcon);
}

void Win32Tray::show_balloon(std::string_view title, std::string_view text) {
    NOTIFYICONDATAW data = base();
    // Only NIF_INFO is set, so the balloon leaves the picture and tip as they are.
    data.uFlags = NIF_INFO;
    fill_tray_text(data.szInfoTitle, std::size(data.szInfoTitle), title);
    fill_tray_text(data.szInfo, std::size(data.szInfo), text);
    data.dwInfoFlags = NIIF_INFO;
    data.uTimeout = 0;
    Shell_NotifyIconW(NIM_MODIFY, &data);
}

void Win32Tray::remove_icon() {
    NOTIFYICONDATAW data = base();
    Shell_NotifyIconW(NIM_DELETE, &data);
}

// Compilation stops if the headers give NOTIFYICONDATAW another size, so the cbSize each request
// sends always matches this one layout.
static_assert(sizeof(NOTIFYICONDATAW) == 976);

}  // namespace nivora
