/*
 * Picks the display affinity for overlays from the Windows build, and reads the running build only
 * once.
 */
#include "win32/capture_exclusion.h"

#include "win32/computer_info.h"

namespace nivora {

bool capture_exclusion_available(std::uint32_t windows_build) {
    return windows_build >= kFirstBuildExcludingFromCapture;
}

DWORD capture_affinity(bool capture_visible, std::uint32_t windows_build) {
    if (capture_visible || !capture_exclusion_available(windows_build)) return WDA_NONE;
    return WDA_EXCLUDEFROMCAPTURE;
}

std::uint32_t running_windows_build() {
    // A function-local static is initialised on the first call only, so later calls reuse that
    // value, even a 0.
    static const std::uint32_t build = windows_build_number();
    return build;
}

}  // namespace nivora
