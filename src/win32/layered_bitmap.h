#pragma once
// The picture of a layered window: a top-down 32-bit DIB section selected into a memory
// device context, which UpdateLayeredWindow shows with its per-pixel alpha. The
// overlays use it where they cannot compose, and so does the wallpaper's stand-in.
#include <windows.h>

#include <cstdint>

#include "base/result.h"
#include "render/canvas.h"

namespace nivora {

class LayeredBitmap {
  public:
    LayeredBitmap() = default;
    LayeredBitmap(const LayeredBitmap&) = delete;
    LayeredBitmap& operator=(const LayeredBitmap&) = delete;
    ~LayeredBitmap();

    Result<void> create(std::uint32_t width, std::uint32_t height);
    // Takes a frame of premultiplied BGRA8 pixels of the same size.
    void copy_from(const PixelBuffer& pixels);
    // Shows the picture in `window` at `at` (screen coordinates), `size` of it, faded
    // by `alpha`.
    Result<void> show(HWND window, POINT at, SIZE size, std::uint8_t alpha) const;
    // The pixels as the window gets them.
    PixelBuffer pixels() const;

  private:
    std::uint32_t width_ = 0, height_ = 0;
    HBITMAP dib_ = nullptr;
    void* bits_ = nullptr;
    HDC dc_ = nullptr;
    HGDIOBJ previous_ = nullptr;
};

}  // namespace nivora
