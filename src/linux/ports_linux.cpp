/*
 * Builds every X-side port over one connection and wires the menu, the embed tray and the status
 * notifier tray into the message pump. ports() then hands out references to these members.
 */
#include "linux/ports_linux.h"

namespace nivora {

LinuxPorts::LinuxPorts(XConnection& x, bool english, std::filesystem::path autostart_file,
                       std::optional<std::string> program)
    : messages_(x),
      displays_(x, tray_, english),
      compositor_(displays_),
      input_(x, clock_),
      windows_(x),
      conditions_(x, displays_),
      menu_(x, displays_, english),
      embed_(x, menu_),
      tray_(menu_, embed_),
      shell_(std::move(autostart_file), std::move(program)) {
    // The menu and the embed tray receive X events from the pump, and the status notifier tray
    // joins its wait as an extra source.
    messages_.add_event_sink(menu_);
    messages_.add_event_sink(embed_);
    messages_.add_source(tray_);
}

Ports LinuxPorts::ports() {
    Ports ports{messages_, compositor_, clock_, input_, displays_,
                windows_,  conditions_, tray_,  shell_, menu_};
    ports.wallpaper = &wallpaper_;
    return ports;
}

}  // namespace nivora
