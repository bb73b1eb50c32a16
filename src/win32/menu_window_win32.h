#pragma once
// The menu panel's window, "NivoraTrayPanel": a borderless topmost tool window above
// the tray icon with rounded corners (and the acrylic backdrop on Windows 11 22H2 and
// later), painted with Direct2D and DirectWrite through the canvas.
#include <windows.h>

#include <uiautomationcore.h>

#include <memory>
#include <optional>

#include "menu/menu_keyboard.h"
#include "platform/menu.h"
#include "win32/com_ptr.h"

namespace nivora {

inline constexpr wchar_t kMenuPanelClass[] = L"NivoraTrayPanel";

// A key message as the panel's key: WM_KEYDOWN for the plain keys (Tab with Shift is
// Shift+Tab), WM_SYSKEYDOWN for Alt+Left; nothing for every other key.
std::optional<PanelKey> panel_key(UINT message, UINT virtual_key, bool shift);

// The system colours while Windows is in a contrast theme; nothing otherwise.
std::optional<ContrastColors> system_contrast_colors();

// The UI Automation fragment root of an open panel window (for callers in this
// process, such as tests); empty for any other window.
Com<IRawElementProviderFragmentRoot> menu_automation_root(HWND panel_window);

// Clips the panel to its rounded outline at its current size (where the system cannot
// round the corners itself). The panel redoes it whenever its size changes.
void clip_panel_to_rounded_region(HWND window, float scale);

class Win32MenuHost final : public MenuHost {
  public:
    // `icon_window` owns the tray icon the panel opens by; without it the panel opens
    // by the pointer alone.
    explicit Win32MenuHost(HWND icon_window = nullptr) : icon_window_(icon_window) {}
    std::unique_ptr<MenuWindow> open_menu(const MenuOpening& opening) override;

  private:
    HWND icon_window_ = nullptr;
};

}  // namespace nivora
