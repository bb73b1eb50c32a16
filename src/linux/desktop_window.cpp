/*
 * Scans the candidates in order and returns the first mapped desktop-type window whose pid differs
 * from own_pid.
 */
#include "linux/desktop_window.h"

namespace nivora {

std::optional<std::uint32_t> other_desktop_window(std::span<const DesktopCandidate> windows,
                                                  std::uint32_t own_pid) {
    for (const DesktopCandidate& w : windows) {
        if (!w.desktop || !w.mapped) continue;
        if (w.pid == own_pid) continue;
        return w.window;
    }
    return std::nullopt;
}

}  // namespace nivora
