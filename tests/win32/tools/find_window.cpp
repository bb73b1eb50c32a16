// nivora-find-window.exe CLASS: prints where the visible top-level window of that class
// is, and the work area of its monitor, as "left top right bottom work_left work_top
// work_right work_bottom"; exit code 1 when there is none. The end-to-end checks use it
// to find the menu panel by its class, which X11 does not show.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc < 2) return 2;
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
    HWND window = FindWindowW(argv[1], nullptr);
    if (!window || !IsWindowVisible(window)) return 1;
    RECT r{};
    GetWindowRect(window, &r);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
    std::printf("%ld %ld %ld %ld %ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom,
                info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom);
    std::fflush(stdout);
    return 0;
}
