// nivora-hold-file.exe [--exclusive] PATH MILLISECONDS EVENT [HELD_FILE]: opens PATH
// for reading the way a backup tool or a virus scanner might, sharing reading and
// writing but not deletion (so the file cannot be replaced meanwhile), sets the named
// event once it holds the file, keeps it open for the given time and closes it.
// With --exclusive it shares nothing, as a program that runs from the file or a
// scanner that locks it outright, so the file can be neither read, written nor
// replaced meanwhile. HELD_FILE, when given, is created once the file is held, for a
// caller outside Windows that cannot wait on an event ("-" for EVENT: no event). Exit
// code 1 when the file cannot be opened, 2 for wrong arguments.
#include <windows.h>

#include <shellapi.h>

#include <cwchar>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return 2;
    int first = 1;
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    if (argc > 1 && std::wcscmp(argv[1], L"--exclusive") == 0) {
        share = 0;
        first = 2;
    }
    if (argc < first + 3) return 2;
    const wchar_t* path = argv[first];
    const DWORD milliseconds = static_cast<DWORD>(std::wcstoul(argv[first + 1], nullptr, 10));
    const wchar_t* event = argv[first + 2];
    const wchar_t* held_file = argc > first + 3 ? argv[first + 3] : nullptr;

    HANDLE file = CreateFileW(path, GENERIC_READ, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    HANDLE held =
        std::wcscmp(event, L"-") == 0 ? nullptr : OpenEventW(EVENT_MODIFY_STATE, FALSE, event);
    if (held) SetEvent(held);
    if (held_file) {
        HANDLE marker = CreateFileW(held_file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    }
    Sleep(milliseconds);
    CloseHandle(file);
    if (held) CloseHandle(held);
    return 0;
}
