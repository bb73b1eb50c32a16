// nivora-tray-refuser.exe SECONDS STATUSFILE: a notification area that is not ready yet,
// for the end-to-end check of a late tray. Shell_NotifyIconW hands every request to the
// first top-level "Shell_TrayWnd" window as WM_COPYDATA (dwData = the NIM_* code) and
// returns what that window answers; this tool puts a hidden, topmost window of that
// class in front of the real one and answers FALSE to everything for SECONDS, then
// takes its window away, so that the requests reach the real tray again.
// STATUSFILE gets "ready" once the window exists, a line "<ms> <code>" for every
// request (milliseconds since "ready"), and "gone <ms>" when the window is gone.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cwchar>

namespace {

FILE* g_status = nullptr;
ULONGLONG g_ready = 0;

void note(const char* text, ULONGLONG ms) {
    if (!g_status) return;
    std::fprintf(g_status, "%s%llu\n", text, ms);
    std::fflush(g_status);
}

LRESULT CALLBACK refuser_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_COPYDATA: {
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
            if (g_status && data) {
                std::fprintf(g_status, "%llu %llu\n", GetTickCount64() - g_ready,
                             static_cast<unsigned long long>(data->dwData));
                std::fflush(g_status);
            }
            return FALSE;  // refused
        }
        case WM_TIMER:
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc < 3) return 2;
    const long seconds = std::wcstol(argv[1], nullptr, 10);
    if (seconds <= 0) return 2;
    g_status = _wfopen(argv[2], L"w");
    if (!g_status) return 3;

    WNDCLASSW wc{};
    wc.lpfnWndProc = refuser_proc;
    wc.hInstance = instance;
    wc.lpszClassName = L"Shell_TrayWnd";
    if (!RegisterClassW(&wc)) return 4;
    // Topmost, and made after the real tray: first in the z-order, so found first.
    HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"Shell_TrayWnd", L"", WS_POPUP,
                                  0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    if (!window) return 5;
    if (FindWindowExW(nullptr, nullptr, L"Shell_TrayWnd", nullptr) != window) return 6;
    g_ready = GetTickCount64();
    note("ready ", 0);
    SetTimer(window, 1, static_cast<UINT>(seconds * 1000), nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    note("gone ", GetTickCount64() - g_ready);
    std::fclose(g_status);
    return 0;
}
