#pragma once
// Whether another program already draws the desktop. A file manager that shows icons on
// the desktop does it in a window of the desktop type below every other window; a live
// wallpaper in a window of its own there would cover those icons, so it is not made.
#include <cstdint>
#include <optional>
#include <span>

namespace nivora {

// What the search learned about one window: a top-level window, or a client the window
// manager lists.
struct DesktopCandidate {
    std::uint32_t window = 0;
    bool desktop = false;              // _NET_WM_WINDOW_TYPE_DESKTOP
    bool mapped = false;               // its map state is not Unmapped
    std::optional<std::uint32_t> pid;  // _NET_WM_PID, when it says
};

// The first mapped window of the desktop type that this process (`own_pid`) did not
// make; none when there is no such window. A window that names no process is another
// program's: ours always name it.
std::optional<std::uint32_t> other_desktop_window(std::span<const DesktopCandidate> windows,
                                                  std::uint32_t own_pid);

}  // namespace nivora
