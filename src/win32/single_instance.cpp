#include "win32/single_instance.h"

#include <windows.h>

#include <shellapi.h>

#include <cwchar>

#include "win32/app_window.h"

namespace nivora {

bool started_after_update() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return false;
    bool found = false;
    for (int i = 0; i < argc; ++i)  // argument 0, the program's path, never matches
        if (std::wcscmp(argv[i], L"--after-update") == 0) found = true;
    LocalFree(argv);
    return found;
}

bool acquire_single_instance(bool development, bool after_update) {
    const wchar_t* name = development ? L"Local\\Nivora-dev" : L"Local\\Nivora";
    int retries = 49;  // 49 × 200 ms: the old copy gets 9.8 s to finish
    for (;;) {
        HANDLE mutex = CreateMutexW(nullptr, TRUE, name);
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS) {
            // Also when the mutex could not be made at all: better to run
            // unprotected than not at all. The handle is kept for the process's life.
            return true;
        }
        CloseHandle(mutex);
        if (!after_update) {
            if (HWND running = FindWindowW(kAppWindowClass, nullptr)) {
                // This start holds the foreground right (the user just launched it);
                // handing it on lets the running copy's panel take the focus, and so
                // close again when the user clicks elsewhere.
                DWORD process = 0;
                if (GetWindowThreadProcessId(running, &process) != 0 && process != 0)
                    AllowSetForegroundWindow(process);
                PostMessageW(running, kMsgOpenMenu, 0, 0);
            }
            return false;
        }
        if (retries == 0) return false;
        Sleep(200);
        --retries;
    }
}

}  // namespace nivora
