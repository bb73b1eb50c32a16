#pragma once
// The notification-area icon on the application window: add, re-add after an
// Explorer restart, picture changes with the taskbar theme, balloons, removal.
#include <windows.h>

#include <shellapi.h>

#include <optional>
#include <string_view>

#include "base/geometry.h"

#include "base/result.h"
#include "platform/system.h"
#include "render/canvas.h"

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

// Where the shell shows the icon on `window` (physical screen pixels), when it says.
std::optional<RectI> tray_icon_rect(HWND window);

// The tray picture (group 3 when `light`, else 2) at `pixels` square, drawn by the
// system into a 32-bit bitmap, as premultiplied BGRA8; an error when it cannot be made.
Result<PixelBuffer> tray_picture_pixels(bool light, int pixels);

class Win32Tray final : public Tray {
  public:
    // `window` is the application window that receives the icon's callback messages.
    explicit Win32Tray(HWND window);

    bool add_icon() override;
    void remove_icon() override;
    void show_balloon(std::string_view title, std::string_view text) override;
    // Reloads the picture (the application window calls this on WM_SETTINGCHANGE).
    void set_picture();

  private:
    NOTIFYICONDATAW base() const;
    HWND window_;
};

}  // namespace nivora
