#pragma once
// The notification-area icon on the application window: add, re-add after an
// Explorer restart, picture changes with the taskbar theme, balloons, removal.
#include <windows.h>

#include <shellapi.h>

#include <string_view>

#include "base/result.h"
#include "platform/system.h"

namespace nivora {

inline constexpr UINT kTrayIconId = 1;
inline constexpr UINT kTrayCallbackMessage = WM_APP + 1;

// Copies UTF-8 text into a fixed UTF-16 field: cut to capacity − 1 code units,
// always terminated.
void fill_tray_text(wchar_t* field, std::size_t capacity, std::string_view utf8);

// The taskbar counts as light unless SystemUsesLightTheme reads as 0 (a missing value
// gives light). The menu panel takes its colours by the same rule.
bool taskbar_is_light();

// The tray picture for the current taskbar theme (group 2 on a dark taskbar, 3 on a
// light one or when the theme cannot be read), at the small-icon size.
Result<HICON> load_tray_picture();

class Win32Tray final : public Tray {
  public:
    // `window` is the application window that receives the icon's callback messages.
    explicit Win32Tray(HWND window);

    void add_icon() override;
    void remove_icon() override;
    void show_balloon(std::string_view title, std::string_view text) override;
    // Reloads the picture (the application window calls this on WM_SETTINGCHANGE).
    void set_picture();

  private:
    NOTIFYICONDATAW base() const;
    HWND window_;
};

}  // namespace nivora
