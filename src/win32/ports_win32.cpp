#include "win32/ports_win32.h"

#include "win32/app_window.h"

namespace nivora {
namespace {

Win32Tray* g_hooked_tray = nullptr;

}  // namespace

Win32Ports::Win32Ports(HWND app_window) : tray_(app_window) {}

Ports Win32Ports::ports() {
    return Ports{messages_, compositor_, clock_, input_, displays_,
                 windows_,  conditions_, tray_,  shell_,  menu_};
}

void install_tray_hooks(Win32Tray& tray) {
    g_hooked_tray = &tray;
    AppWindowHooks hooks;
    hooks.taskbar_created = [] {
        if (g_hooked_tray) g_hooked_tray->add_icon();
    };
    hooks.setting_changed = [] {
        if (g_hooked_tray) g_hooked_tray->set_picture();
    };
    set_app_window_hooks(hooks);
}

}  // namespace nivora
