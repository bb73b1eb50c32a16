#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <vector>

#include "win32/tray_win32.h"

namespace nivora {
namespace {

// The icon's own pixels, straight BGRA as the icon file holds them, at `size`.
std::vector<std::uint8_t> own_pixels(bool light, int size) {
    auto icon =
        static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(light ? 3 : 2),
                                      IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    std::vector<std::uint8_t> px(static_cast<std::size_t>(size) * size * 4);
    if (!icon) return {};
    ICONINFO info{};
    GetIconInfo(icon, &info);
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
    bmi.bmiHeader.biWidth = size;
    bmi.bmiHeader.biHeight = -size;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    const int lines = GetDIBits(screen, info.hbmColor, 0, static_cast<UINT>(size), px.data(), &bmi,
                                DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    DestroyIcon(icon);
    return lines == size ? px : std::vector<std::uint8_t>{};
}

// The snowball's soft edge comes out premultiplied once: every channel is the icon's
// straight channel × alpha / 255 (within 1 for the system's blend rounding), not that
// product multiplied by alpha again, which darkens the rim.
TEST(TrayPicture, SoftEdgeIsPremultipliedOnce) {
    for (bool light : {false, true}) {
        for (int size : {22, 48}) {
            auto picture = tray_picture_pixels(light, size);
            ASSERT_TRUE(picture.has_value()) << size;
            ASSERT_EQ(picture->size.width, static_cast<std::uint32_t>(size));
            ASSERT_EQ(picture->bytes.size(), static_cast<std::size_t>(size) * size * 4);
            const std::vector<std::uint8_t> own = own_pixels(light, size);
            ASSERT_EQ(own.size(), picture->bytes.size());
            int soft = 0;
            for (std::size_t i = 0; i < own.size(); i += 4) {
                const unsigned a = own[i + 3];
                EXPECT_EQ(picture->bytes[i + 3], a) << "pixel " << i / 4;
                for (int c = 0; c < 3; ++c) {
                    const int expected = static_cast<int>(own[i + c] * a / 255u);
                    EXPECT_LE(std::abs(picture->bytes[i + c] - expected), 1)
                        << "pixel " << i / 4 << " channel " << c << " alpha " << a;
                }
                // An edge pixel where a second multiplication would show.
                if (a > 20 && a < 200 && own[i + 1] > 100) ++soft;
            }
            EXPECT_GT(soft, 2) << "no soft edge at " << size;
        }
    }
    EXPECT_FALSE(tray_picture_pixels(false, 0).has_value());
}

}  // namespace
}  // namespace nivora
