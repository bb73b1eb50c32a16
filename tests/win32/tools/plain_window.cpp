// nivora-test-window.exe LEFT TOP WIDTH HEIGHT: one ordinary titled window at a known
// place, for the end-to-end checks of snow settling on window edges. It stays until
// closed (WM_CLOSE, e.g. from taskkill).
#include <windows.h>

#include <shellapi.h>

#include <cwchar>

namespace {

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    int r[4] = {300, 500, 900, 400};
    for (int i = 0; i < 4 && i + 1 < argc; ++i)
        r[i] = static_cast<int>(std::wcstol(argv[i + 1], nullptr, 10));

    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
    WNDCLASSW wc{};
    wc.lpfnWndProc = window_proc;
    wc.hInstance = instance;
    wc.hbrBackground = CreateSolidBrush(RGB(90, 100, 120));
    wc.lpszClassName = L"NivoraTestWindow";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"Nivora test window", WS_POPUP | WS_VISIBLE,
                                  r[0], r[1], r[2], r[3], nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
