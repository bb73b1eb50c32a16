#pragma once
// Every port of the main loop on an X desktop, in one object made once the X
// connection is open.
#include "linux/status_notifier.h"
#include "linux/x_connection.h"
#include "linux/x_displays.h"
#include "linux/x_embed_tray.h"
#include "linux/x_menu.h"
#include "linux/x_system.h"
#include "linux/x_wallpaper.h"
#include "linux/x_window_scan.h"
#include "platform/ports.h"

namespace nivora {

class LinuxPorts {
  public:
    // `autostart_file` and `program` (the executable's path, when known) are the
    // shell's, for the autostart entry.
    LinuxPorts(XConnection& x, bool english, std::filesystem::path autostart_file,
               std::optional<std::string> program);
    LinuxPorts(const LinuxPorts&) = delete;
    LinuxPorts& operator=(const LinuxPorts&) = delete;

    // The record handed to the loop; it refers to this object, which must outlive it.
    Ports ports();
    // For the sources of events besides X (a second start's request, the tray).
    XMessagePump& pump() { return messages_; }

  private:
    XMessagePump messages_;
    XDisplays displays_;
    XCompositor compositor_;
    SteadyClock clock_;
    XInputState input_;
    XWindowScanner windows_;
    XSystemConditions conditions_;
    XMenuHost menu_;
    XEmbedTray embed_;         // opens menu_
    StatusNotifierTray tray_;  // opens menu_, falls back to embed_
    LinuxShell shell_;
    XWallpaperPlatform wallpaper_;
};

}  // namespace nivora
