// Which tray picture goes with which taskbar theme: only a DWORD SystemUsesLightTheme
// that reads 0 is a dark taskbar (icon group 2); a missing value, any other number or a
// value of another type counts as light (group 3).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "win32/tray_win32.h"

namespace nivora {
namespace {

// The per-user key and value the cases rewrite. The test expects taskbar_is_light and
// load_tray_picture to follow them, so it changes the real setting of the account running it until
// SavedThemeValue puts it back.
constexpr wchar_t kKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kValue[] = L"SystemUsesLightTheme";

// Puts the value back as it was when the test ends.
struct SavedThemeValue {
    DWORD type = 0;
    std::vector<BYTE> data;
    bool present = false;

    // The first read passes a null buffer to learn only the size; the second fills `data`.
    // `present` is true only if both succeed. RRF_RT_ANY accepts every type, so a REG_SZ or other
    // original comes back exactly as it was.
    SavedThemeValue() {
        DWORD size = 0;
        if (RegGetValueW(HKEY_CURRENT_USER, kKey, kValue, RRF_RT_ANY, &type, nullptr, &size) ==
            ERROR_SUCCESS) {
            data.resize(size);
            present = RegGetValueW(HKEY_CURRENT_USER, kKey, kValue, RRF_RT_ANY, &type, data.data(),
                                   &size) == ERROR_SUCCESS;
        }
    }
    // Rewrites the saved type and bytes, or deletes the value if there was none. `saved` is the
    // first local in the test, so this also runs when an ASSERT ends the test early.
    ~SavedThemeValue() {
        if (present)
            RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, type, data.data(),
                            static_cast<DWORD>(data.size()));
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, kValue);
    }
};

// The colour pixels of an icon, top-down BGRA.
std::vector<std::uint32_t> icon_pixels(HICON icon) {
    // Returns empty if the handle is no icon. The negative height asks for top-down rows, and
    // uint32 pixels let whole pictures be compared with ==. GetIconInfo hands back two bitmaps the
    // caller must delete.
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return {};
    BITMAP bm{};
    GetObjectW(info.hbmColor, sizeof(bm), &bm);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = bm.bmWidth;
    bi.bmiHeader.biHeight = -bm.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(bm.bmWidth) * bm.bmHeight);
    HDC dc = GetDC(nullptr);
    GetDIBits(dc, info.hbmColor, 0, bm.bmHeight, pixels.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return pixels;
}

std::vector<std::uint32_t> group_pixels(int group) {
    // Loads the group at the system small-icon size; the comparison below only matches if the tray
    // picture has that same size.
    const int size = GetSystemMetrics(SM_CXSMICON);
    auto icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(group),
                                              IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    if (!icon) return {};
    std::vector<std::uint32_t> pixels = icon_pixels(icon);
    DestroyIcon(icon);
    return pixels;
}

TEST(TrayTheme, OnlyADwordZeroIsADarkTaskbar) {
    SavedThemeValue saved;
    const std::vector<std::uint32_t> dark = group_pixels(2), light = group_pixels(3);
    ASSERT_FALSE(dark.empty());
    // Without this check, every case would pass whichever group was loaded.
    ASSERT_NE(dark, light) << "the two pictures must differ for the test to tell them apart";

    struct Case {
        const char* name;
        std::optional<DWORD> dword;  // written as REG_DWORD
        const wchar_t* text;         // written as REG_SZ instead
        bool light;
    };
    // "text 0" is a REG_SZ holding "0" and must read as light: only the DWORD type counts as dark.
    const Case cases[] = {
        {"missing", std::nullopt, nullptr, true}, {"0", DWORD{0}, nullptr, false},
        {"1", DWORD{1}, nullptr, true},           {"other number", DWORD{7}, nullptr, true},
        {"text 0", std::nullopt, L"0", true},
    };
    for (const Case& c : cases) {
        // Each case starts with no value, so "missing" really is missing and no earlier type
        // lingers.
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, kValue);
        if (c.dword) {
            const DWORD v = *c.dword;
            ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, REG_DWORD, &v, sizeof(v)),
                      ERROR_SUCCESS);
        } else if (c.text) {
            // The size counts the terminating null: "0" is 2 wide characters, 4 bytes.
            ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, REG_SZ, c.text,
                                      static_cast<DWORD>((wcslen(c.text) + 1) * sizeof(wchar_t))),
                      ERROR_SUCCESS);
        }
        EXPECT_EQ(taskbar_is_light(), c.light) << c.name;
        auto picture = load_tray_picture();
        ASSERT_TRUE(picture.has_value()) << c.name;
        EXPECT_EQ(icon_pixels(*picture), c.light ? light : dark) << c.name;
        // Each loaded picture is destroyed, so the five cases leave no icon handles behind.
        DestroyIcon(*picture);
    }
}

}  // namespace
}  // namespace nivora
