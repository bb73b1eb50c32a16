#pragma once
// The menu panel's window, "NivoraTrayPanel": a borderless topmost tool window above
// the tray icon with rounded corners (and the acrylic backdrop on Windows 11 22H2 and
// later), painted with Direct2D and DirectWrite through the canvas.
#include <windows.h>

#include <memory>

#include "platform/menu.h"

namespace nivora {

inline constexpr wchar_t kMenuPanelClass[] = L"NivoraTrayPanel";

class Win32MenuHost final : public MenuHost {
  public:
    std::unique_ptr<MenuWindow> open_menu(const MenuOpening& opening) override;
};

}  // namespace nivora
