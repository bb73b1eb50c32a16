#pragma once
// Why a live wallpaper that is switched on shows nothing, as far as the menu's
// wallpaper tile tells it. Written by the wallpaper thread, read by the main loop.
#include <cstdint>

namespace nivora {

enum class WallpaperBlock : std::uint8_t {
    None = 0,
    // Another program draws the desktop (a file manager's icons): a wallpaper below the
    // windows would cover it, so none is made.
    OtherDesktop = 1,
};

}  // namespace nivora
