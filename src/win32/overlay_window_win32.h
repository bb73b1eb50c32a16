#pragma once
// The overlay window of one display: the "NivoraSnow" window over its work area and
// the surface its canvas draws into. Direct2D with a DirectComposition swap chain
// where the system composes windows; where composition is not implemented (or the
// built-in effects are missing) the software canvas, presented with
// UpdateLayeredWindow from a premultiplied DIB.
#include <windows.h>

#include <memory>
#include <optional>

#include "platform/displays.h"
#include "render/canvas.h"

namespace nivora {

inline constexpr const wchar_t* kOverlayClass = L"NivoraSnow";
inline constexpr DWORD kOverlayExStyle = WS_EX_NOACTIVATE | WS_EX_NOREDIRECTIONBITMAP |
                                         WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT;
static_assert(kOverlayExStyle == 0x082800A0);

enum class OverlayPath { Composition, Layered };

// How overlays present in this process; absent until the first one was made.
std::optional<OverlayPath> overlay_path();

Result<std::unique_ptr<OverlayWindow>> create_overlay_window_win32(const MonitorInfo& display,
                                                                   bool topmost,
                                                                   bool exclude_from_capture);

// What a layered overlay last handed to the window (its DIB, premultiplied BGRA8);
// absent for a composition overlay. For tests and snapshots.
std::optional<PixelBuffer> layered_overlay_pixels(const OverlayWindow& overlay);
// The opacity the layered window was last updated with; absent for composition.
std::optional<std::uint8_t> layered_overlay_alpha(const OverlayWindow& overlay);

class Win32Displays final : public Displays {
  public:
    std::vector<MonitorInfo> enumerate_monitors() override;
    Result<std::unique_ptr<OverlayWindow>> create_overlay_window(
        const MonitorInfo& display, bool topmost, bool exclude_from_capture) override;
};

}  // namespace nivora
