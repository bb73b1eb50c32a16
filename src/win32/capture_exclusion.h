#pragma once
// Keeping the overlays out of screenshots, recordings and screen sharing. Windows takes
// WDA_EXCLUDEFROMCAPTURE only from Windows 10 version 2004 (build 19041) on; earlier
// builds read it as WDA_MONITOR, which shows black wherever the window is, so there the
// overlays simply stay capturable.
#include <windows.h>

#include <cstdint>

namespace nivora {

inline constexpr std::uint32_t kFirstBuildExcludingFromCapture = 19041;

bool capture_exclusion_available(std::uint32_t windows_build);

// The display affinity for an overlay that should (or should not) show in captures.
DWORD capture_affinity(bool capture_visible, std::uint32_t windows_build);

// The build number of the running Windows, read once (0 when it cannot be read).
std::uint32_t running_windows_build();

}  // namespace nivora
