#include "win32/tray_win32.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "base/version.h"
#include "win32/wide.h"

namespace nivora {
namespace {

bool taskbar_is_light() {
    DWORD value = 1;
    DWORD size = sizeof(value);
    const LSTATUS status = RegGetValueW(
        HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        L"SystemUsesLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    return status != ERROR_SUCCESS || value != 0;
}

// A white disc with a soft rim on transparent ground (blue-rimmed for a light taskbar).
HICON generated_picture(int size, bool light) {
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof(header);
    header.bV5Width = size;
    header.bV5Height = -size;
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                      DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!colour) return nullptr;
    auto* px = static_cast<std::uint32_t*>(bits);
    const float c = size / 2.0f, r = size / 2.0f - 0.5f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float d = std::hypot(x + 0.5f - c, y + 0.5f - c);
            const float a = std::fmin(std::fmax(r - d + 0.5f, 0.0f), 1.0f);
            const bool rim = light && d > r - 1.5f;
            const std::uint32_t rgb = rim ? 0x3070D0u : 0xFFFFFFu;
            const auto a8 = static_cast<std::uint32_t>(a * 255.0f + 0.5f);
            // Icons take premultiplied colour in 32-bit images with alpha.
            const std::uint32_t rr = ((rgb >> 16) & 0xFF) * a8 / 255;
            const std::uint32_t gg = ((rgb >> 8) & 0xFF) * a8 / 255;
            const std::uint32_t bb = (rgb & 0xFF) * a8 / 255;
            px[y * size + x] = (a8 << 24) | (rr << 16) | (gg << 8) | bb;
        }
    std::vector<std::uint8_t> mask_bits(static_cast<std::size_t>((size + 15) / 16 * 2) * size, 0);
    HBITMAP mask = CreateBitmap(size, size, 1, 1, mask_bits.data());
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = colour;
    info.hbmMask = mask;
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(colour);
    DeleteObject(mask);
    return icon;
}

}  // namespace

void fill_tray_text(wchar_t* field, std::size_t capacity, std::string_view utf8) {
    if (capacity == 0) return;
    const std::wstring text = widen(utf8);
    const std::size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(field, text.data(), n * sizeof(wchar_t));
    field[n] = 0;
}

Result<HICON> load_tray_picture() {
    HINSTANCE module = GetModuleHandleW(nullptr);
    const int size = GetSystemMetrics(SM_CXSMICON);
    const bool light = taskbar_is_light();
    const int group = light ? 3 : 2;
    auto icon = static_cast<HICON>(
        LoadImageW(module, MAKEINTRESOURCEW(group), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    if (!icon) icon = generated_picture(size > 0 ? size : 16, light);
    if (!icon) return fail("tray picture", GetLastError());
    return icon;
}

Win32Tray::Win32Tray(HWND window) : window_(window) {}

NOTIFYICONDATAW Win32Tray::base() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window_;
    data.uID = kTrayIconId;
    return data;
}

void Win32Tray::add_icon() {
    NOTIFYICONDATAW data = base();
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kTrayCallbackMessage;
    auto picture = load_tray_picture();
    data.hIcon = picture.value_or(nullptr);
    fill_tray_text(data.szTip, std::size(data.szTip), "Nivora " + std::string(kProductVersion));
    Shell_NotifyIconW(NIM_ADD, &data);
    // The shell keeps its own copy of the picture.
    if (data.hIcon) DestroyIcon(data.hIcon);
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

static_assert(sizeof(NOTIFYICONDATAW) == 976);

}  // namespace nivora
