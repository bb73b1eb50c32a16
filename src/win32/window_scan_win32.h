#pragma once
// The snapshot of the user's top-level windows that snow rests on, and the anchor the
// overlays go beneath when snow is drawn under windows.
#include <windows.h>

#include "platform/windows_scan.h"

namespace nivora {

// DwmGetWindowAttribute's shape, so tests can stand in for the window manager.
using DwmAttributeReader = HRESULT(WINAPI*)(HWND, DWORD, PVOID, DWORD);

// Class names that never carry snow: the taskbars and the desktop.
bool is_shell_class(const wchar_t* class_name);
bool is_desktop_class(const wchar_t* class_name);

class Win32WindowScanner final : public WindowScanner {
  public:
    // Without a reader the real DwmGetWindowAttribute is used.
    explicit Win32WindowScanner(DwmAttributeReader reader = nullptr);
    WindowSnapshot scan_windows(std::span<const WindowHandle> own) override;

  private:
    DwmAttributeReader reader_;
};

}  // namespace nivora
