#pragma once
// Every port of the main loop implemented with Win32, in one object that the start-up
// code makes once the application window exists.
#include <windows.h>

#include "platform/ports.h"
#include "win32/menu_window_win32.h"
#include "win32/overlay_window_win32.h"
#include "win32/system_win32.h"
#include "win32/tray_win32.h"
#include "win32/window_scan_win32.h"

namespace nivora {

class Win32Ports {
  public:
    // `app_window` is the hidden application window; the tray icon lives on it.
    explicit Win32Ports(HWND app_window);
    Win32Ports(const Win32Ports&) = delete;
    Win32Ports& operator=(const Win32Ports&) = delete;

    // The record handed to the loop; it refers to this object, which must outlive it.
    Ports ports();

    Win32Tray& tray() { return tray_; }

  private:
    Win32MessagePump messages_;
    Win32Compositor compositor_;
    Win32Clock clock_;
    Win32InputState input_;
    Win32Displays displays_;
    Win32WindowScanner windows_;
    Win32SystemConditions conditions_;
    Win32Tray tray_;
    Win32Shell shell_;
    Win32MenuHost menu_;
};

// Points the application window's "TaskbarCreated" and WM_SETTINGCHANGE hooks at this
// tray icon (re-add, reload the picture). The tray must live until the window is gone
// or the hooks are replaced.
void install_tray_hooks(Win32Tray& tray);

}  // namespace nivora
