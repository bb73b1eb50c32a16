#pragma once
// The live wallpaper on an X desktop. An X desktop has no wallpaper layer of its own:
// the wallpaper is a window of the desktop type on each monitor, which window managers
// keep below every other window, drawn on a software canvas and presented like the
// overlays. The thread opens its own connection to the X server, so that nothing it
// does waits on the main thread's. When another program draws the desktop (a file
// manager's icons), no window is made, or ours go when that program's window appears,
// and the menu says why; the wallpaper comes back once that window has gone.
#include "platform/wallpaper_host.h"

namespace nivora {

class XWallpaperPlatform final : public WallpaperPlatform {
  public:
    // Opens the thread's connection; none when it cannot (said in the log).
    std::unique_ptr<WallpaperHost> make_host() override;
    bool quick_santa() override;
};

}  // namespace nivora
