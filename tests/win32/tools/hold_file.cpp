// nivora-hold-file.exe PATH MILLISECONDS EVENT: opens PATH for reading the way a backup
// tool or a virus scanner might, sharing reading and writing but not deletion (so the
// file cannot be replaced meanwhile), sets the named event once it holds the file, keeps
// it open for the given time and closes it. Exit code 1 when the file cannot be opened.
#include <windows.h>

#include <shellapi.h>

#include <cwchar>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc < 4) return 2;
    HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    HANDLE held = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3]);
    if (held) SetEvent(held);
    Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    CloseHandle(file);
    if (held) CloseHandle(held);
    return 0;
}
