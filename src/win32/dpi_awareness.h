#pragma once
// Per-monitor DPI awareness, set first thing at start-up. The functions are looked up at
// run time so that the executable loads on every Windows 10; and when a manifest, a
// compatibility setting or the system has already fixed the awareness, the process
// goes on with what is set rather than refusing to start.
#include <windows.h>

#include <shellscalingapi.h>

namespace nivora {

struct DpiAwarenessCalls {
    // SetProcessDpiAwarenessContext (user32, Windows 10 version 1703 on).
    BOOL(WINAPI* set_context)(DPI_AWARENESS_CONTEXT) = nullptr;
    // SetProcessDpiAwareness (shcore), for systems without the context function.
    HRESULT(WINAPI* set_awareness)(PROCESS_DPI_AWARENESS) = nullptr;
};

// The system's functions, where they exist.
DpiAwarenessCalls system_dpi_awareness_calls();

// 0 when the process is DPI aware (made so now, or already before); otherwise the error
// that ends the start-up.
DWORD make_per_monitor_dpi_aware(const DpiAwarenessCalls& calls);

}  // namespace nivora
