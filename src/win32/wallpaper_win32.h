#pragma once
// The live wallpaper on Windows: the desktop's wallpaper layer (the "WorkerW" window
// the shell paints its wallpaper in, behind the icons), one "NivoraWallpaper" child
// window per display drawn through a composition swap chain, and WIC decoding of the
// embedded pictures. Where composition is not implemented (Wine), a software canvas
// is shown instead in a layered, click-through popup over the display.
#include <windows.h>

#include <cstdint>
#include <span>

#include "platform/wallpaper_host.h"
#include "render/image_codec.h"

namespace nivora {

inline constexpr const wchar_t* kWallpaperClass = L"NivoraWallpaper";
// The child windows in the shell's layer tell the shell nothing of their creation and
// destruction, so a hung shell cannot hold the wallpaper thread there.
inline constexpr DWORD kWallpaperChildExStyle = WS_EX_NOPARENTNOTIFY;
// Every message to the shell's windows: abandoned at once when the shell is hung, and
// after this long when it is merely slow.
inline constexpr UINT kShellSendFlags = SMTO_NORMAL | SMTO_ABORTIFHUNG;
inline constexpr UINT kShellSendTimeoutMs = 1000;

class Win32WallpaperPlatform final : public WallpaperPlatform {
  public:
    std::unique_ptr<WallpaperHost> make_host() override;
    WallpaperImageDecoder decoder() override;
    bool quick_santa() override;
};

// The window the shell paints the wallpaper in, or none.
HWND find_wallpaper_layer();

// JPEG or PNG from memory through the Windows Imaging Component: 8-bit grey, or
// straight RGBA. COM must be initialised on the calling thread.
Result<DecodedImage> decode_image_wic(std::span<const std::uint8_t> bytes, bool grey);

}  // namespace nivora
