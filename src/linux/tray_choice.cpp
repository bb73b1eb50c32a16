/*
 * Picks the tray that shows the icon: a status notifier watcher first, then an XEmbed system tray,
 * then neither. Only the two fallbacks come with a log line.
 */
#include "linux/tray_choice.h"

namespace nivora {

TrayChoice choose_tray(bool watcher_present, bool xembed_manager_present) {
    if (watcher_present) return {TrayKind::StatusNotifier, {}};
    if (xembed_manager_present)
        return {TrayKind::XEmbed,
                "tray: no status notifier watcher; the icon docks in the system tray"};
    return {TrayKind::None,
            "tray: no status notifier watcher and no system tray; the icon shows when either "
            "starts, and a second start opens the menu"};
}

}  // namespace nivora
