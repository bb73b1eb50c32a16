/*
 * Owns the bitmap a layered window is shown from: a 32-bit DIB section selected into a memory
 * device context. create allocates both; copy_from copies a frame's rows into the section's
 * memory; show passes the device context to UpdateLayeredWindow; pixels reads the memory back. The
 * destructor selects the previous object back before deleting the device context, and only then
 * deletes the DIB, because a bitmap still selected into a device context cannot be deleted.
 */
#include "win32/layered_bitmap.h"

#include <cstring>

namespace nivora {

LayeredBitmap::~LayeredBitmap() {
    if (dc_) {
        SelectObject(dc_, previous_);
        DeleteDC(dc_);
    }
    if (dib_) DeleteObject(dib_);
}

Result<void> LayeredBitmap::create(std::uint32_t width, std::uint32_t height) {
    // The size is stored before anything is allocated. On failure, whatever was created stays in
    // the members and the destructor frees it.
    width_ = width;
    height_ = height;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = static_cast<LONG>(width);
    info.bmiHeader.biHeight = -static_cast<LONG>(height);  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dib_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    if (!dib_ || !bits_) return fail("CreateDIBSection", GetLastError());
    dc_ = CreateCompatibleDC(nullptr);
    if (!dc_) return fail("CreateCompatibleDC", GetLastError());
    previous_ = SelectObject(dc_, dib_);
    return {};
}

void LayeredBitmap::copy_from(const PixelBuffer& pixels) {
    if (!bits_) return;
    // One row is width × 4 bytes, while the source pitch may be wider, so rows are copied one at a
    // time and any padding is skipped. For width 100 and pitch 416, 400 bytes are copied from each
    // 416-byte row.
    const std::size_t row = static_cast<std::size_t>(width_) * 4;
    for (std::uint32_t y = 0; y < height_; ++y)
        std::memcpy(static_cast<std::uint8_t*>(bits_) + y * row,
                    pixels.bytes.data() + static_cast<std::size_t>(y) * pixels.pitch, row);
    // Finishes any GDI work still queued for the section, so the memory written here is what GDI
    // shows.
    GdiFlush();
}

Result<void> LayeredBitmap::show(HWND window, POINT at, SIZE size, std::uint8_t alpha) const {
    POINT origin{0, 0};
    // The per-pixel alpha (AC_SRC_ALPHA) expects premultiplied pixels, and `alpha` fades the whole
    // picture on top of it; origin 0,0 takes the source from its top-left corner.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, alpha, AC_SRC_ALPHA};
    HDC screen = GetDC(nullptr);
    const BOOL ok =
        UpdateLayeredWindow(window, screen, &at, &size, dc_, &origin, 0, &blend, ULW_ALPHA);
    // The error is read before ReleaseDC, which could overwrite it.
    const DWORD error = ok ? 0 : GetLastError();
    ReleaseDC(nullptr, screen);
    if (!ok) return fail("UpdateLayeredWindow", error);
    return {};
}

PixelBuffer LayeredBitmap::pixels() const {
    PixelBuffer out;
    out.size = SizeU{width_, height_};
    // The rows come back packed, with pitch width × 4. Without bits the size is still filled in
    // and the bytes stay empty.
    out.pitch = width_ * 4;
    if (!bits_) return out;
    const auto* b = static_cast<const std::uint8_t*>(bits_);
    out.bytes.assign(b, b + static_cast<std::size_t>(out.pitch) * height_);
    return out;
}

}  // namespace nivora
