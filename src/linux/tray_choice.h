#pragma once
// Which tray shows the icon on a Linux desktop. A status notifier watcher (the panels of
// most desktops) comes first; the older XEmbed system tray (a window that takes the
// icon's window in) is the fallback; with neither the icon waits for one to start.
#include <string_view>

namespace nivora {

enum class TrayKind { StatusNotifier, XEmbed, None };

struct TrayChoice {
    TrayKind kind = TrayKind::None;
    // What the log says about it; empty when the tray is there as expected.
    std::string_view log;
};

TrayChoice choose_tray(bool watcher_present, bool xembed_manager_present);

}  // namespace nivora
