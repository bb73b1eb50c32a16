// nivora-fake-shell.exe STATUSFILE: plays the desktop shell's part for the live
// wallpaper's end-to-end check, where Wine has no shell of its own: a "Progman" window
// at the bottom of the z-order covering the screen, with a "WorkerW" child covering it
// (the layer the wallpaper is drawn into). It answers the shell's 0x052C request by
// doing nothing (the worker already exists). Each time the number of "NivoraWallpaper"
// windows inside the layer changes, it writes "children N" as the status file's only
// line. It stays until closed (WM_CLOSE, e.g. from taskkill); its windows go with it.
// Like the real shell, it announces itself with a "TaskbarCreated" broadcast once its
// windows exist, so that closing it and starting it again plays a shell restart.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>

namespace {

HWND g_worker = nullptr;
const wchar_t* g_status = nullptr;
int g_children = -1;

BOOL CALLBACK count_child(HWND child, LPARAM out) {
    wchar_t name[64] = {};
    GetClassNameW(child, name, 64);
    if (lstrcmpW(name, L"NivoraWallpaper") == 0) ++*reinterpret_cast<int*>(out);
    return TRUE;
}

// Where composition is missing the wallpaper is a popup owned by this shell window
// rather than a child of the layer; it counts the same.
BOOL CALLBACK count_owned(HWND top, LPARAM out) {
    if (GetWindow(top, GW_OWNER) == GetParent(g_worker)) count_child(top, out);
    return TRUE;
}

void report_children() {
    int n = 0;
    EnumChildWindows(g_worker, count_child, reinterpret_cast<LPARAM>(&n));
    EnumWindows(count_owned, reinterpret_cast<LPARAM>(&n));
    if (n == g_children || !g_status) return;
    g_children = n;
    if (FILE* f = _wfopen(g_status, L"w")) {
        std::fprintf(f, "children %d\n", n);
        std::fclose(f);
    }
}

LRESULT CALLBACK progman_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case 0x052C:
            return 0;
        case WM_TIMER:
            report_children();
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
    if (argc > 1) g_status = argv[1];
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);

    WNDCLASSW progman{};
    progman.lpfnWndProc = progman_proc;
    progman.hInstance = instance;
    progman.hbrBackground = CreateSolidBrush(RGB(0, 40, 0));
    progman.lpszClassName = L"Progman";
    RegisterClassW(&progman);
    WNDCLASSW worker{};
    worker.lpfnWndProc = DefWindowProcW;
    worker.hInstance = instance;
    worker.hbrBackground = CreateSolidBrush(RGB(0, 60, 0));  // the user's wallpaper: plain green
    worker.lpszClassName = L"WorkerW";
    RegisterClassW(&worker);

    const int x = GetSystemMetrics(SM_XVIRTUALSCREEN), y = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int w = GetSystemMetrics(SM_CXVIRTUALSCREEN), h = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    HWND shell =
        CreateWindowExW(WS_EX_TOOLWINDOW, L"Progman", L"Program Manager", WS_POPUP | WS_VISIBLE, x,
                        y, w, h, nullptr, nullptr, instance, nullptr);
    if (!shell) return 1;
    SetWindowPos(shell, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    g_worker = CreateWindowExW(0, L"WorkerW", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, w,
                               h, shell, nullptr, instance, nullptr);
    if (!g_worker) return 1;
    report_children();
    SendNotifyMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    SetTimer(shell, 1, 100, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
