#include "win32/ports_win32.h"

#include "app/signal_flags.h"
#include "win32/app_window.h"

namespace nivora {
namespace {

Win32Tray* g_hooked_tray = nullptr;

}  // namespace

Win32Ports::Win32Ports(HWND app_window) : tray_(app_window), menu_(app_window) {}

Ports Win32Ports::ports() {
    return Ports{messages_, compositor_, clock_, input_, displays_,
                 windows_,  conditions_, tray_,  shell_, menu_};
}

void install_tray_hooks(Win32Tray& tray) {
    g_hooked_tray = &tray;
    AppWindowHooks hooks;
    hooks.taskbar_created = [] {
        // The icon goes back at once; the loop hears how that went, so that a refusal
        // is tried again and a success ends the retries of an earlier refusal.
        if (!g_hooked_tray) return;
        const bool added = g_hooked_tray->add_icon();
        raise_flag(added ? signal_flags().tray_icon_added : signal_flags().tray_icon_refused);
    };
    hooks.setting_changed = [] {
        if (g_hooked_tray) g_hooked_tray->set_picture();
    };
    set_app_window_hooks(hooks);
}

}  // namespace nivora
