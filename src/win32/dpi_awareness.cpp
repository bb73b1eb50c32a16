#include "win32/dpi_awareness.h"

namespace nivora {

namespace {

template <class Fn>
Fn look_up(const wchar_t* module, const char* name) {
    HMODULE m = GetModuleHandleW(module);
    if (!m) m = LoadLibraryExW(module, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!m) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

// 0 when the context was set or had been set before; otherwise the last error.
DWORD try_context(const DpiAwarenessCalls& calls, DPI_AWARENESS_CONTEXT context) {
    SetLastError(0);
    if (calls.set_context(context)) return 0;
    const DWORD error = GetLastError();
    // The awareness is fixed already (manifest, compatibility setting, the system).
    return error == ERROR_ACCESS_DENIED ? 0 : error;
}

}  // namespace

DpiAwarenessCalls system_dpi_awareness_calls() {
    DpiAwarenessCalls calls;
    calls.set_context =
        look_up<decltype(calls.set_context)>(L"user32.dll", "SetProcessDpiAwarenessContext");
    calls.set_awareness =
        look_up<decltype(calls.set_awareness)>(L"shcore.dll", "SetProcessDpiAwareness");
    return calls;
}

DWORD make_per_monitor_dpi_aware(const DpiAwarenessCalls& calls) {
    if (calls.set_context) {
        DWORD error = try_context(calls, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
        // A system that does not know version 2 (Wine) rejects it as an invalid
        // parameter; version 1 still gives per-monitor pixels there.
        if (error == ERROR_INVALID_PARAMETER)
            error = try_context(calls, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
        return error;
    }
    if (calls.set_awareness) {
        const HRESULT hr = calls.set_awareness(PROCESS_PER_MONITOR_DPI_AWARE);
        if (SUCCEEDED(hr) || hr == E_ACCESSDENIED) return 0;
        return static_cast<DWORD>(hr);
    }
    return ERROR_PROC_NOT_FOUND;
}

}  // namespace nivora
