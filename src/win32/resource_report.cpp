/*
 * Builds one line that counts the process's handles, GDI and USER objects and private memory, and
 * logs it now and then once a minute.
 */
#include "win32/resource_report.h"

#include <windows.h>

#include <psapi.h>

#include "maintenance/log.h"

namespace nivora {

std::string resource_line() {
    HANDLE process = GetCurrentProcess();
    DWORD handles = 0;
    GetProcessHandleCount(process, &handles);
    const DWORD gdi = GetGuiResources(process, GR_GDIOBJECTS);
    const DWORD user = GetGuiResources(process, GR_USEROBJECTS);
    // The commit charge: the process's private bytes (the same figure as PrivateUsage,
    // which Wine leaves empty).
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof(memory);
    GetProcessMemoryInfo(process, &memory, sizeof(memory));
    return "resources: handles " + std::to_string(handles) + ", gdi " + std::to_string(gdi) +
           ", user " + std::to_string(user) + ", private_kb " +
           std::to_string(memory.PagefileUsage / 1024);
}

namespace {

void CALLBACK report_now(HWND, UINT, UINT_PTR, DWORD) {
    log_line(resource_line());
}

}  // namespace

void start_resource_report() {
    log_line(resource_line());
    // A windowless thread timer of 60,000 ms. Its id is not kept, so nothing here stops it, and it
    // fires only while this thread dispatches messages.
    SetTimer(nullptr, 0, 60'000, &report_now);
}

}  // namespace nivora
