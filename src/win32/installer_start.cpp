/*
 * Holds the update installer open with read-only sharing, from the read of its bytes until its
 * process is created. open_installer_held opens the file and sorts a failed open into InUse or
 * Missing. The Win32HeldInstaller it returns reads through the held handle and starts the
 * installer from the same path. The hold ends only when that object is destroyed, so reading and
 * start() must both happen while it lives. quote_argument builds the command line that start()
 * passes.
 */
#include "win32/installer_start.h"

#include <windows.h>

#include "win32/wide.h"

namespace nivora {

namespace {

class Win32HeldInstaller final : public HeldInstaller {
  public:
    Win32HeldInstaller(HANDLE file, std::wstring path) : file_(file), path_(std::move(path)) {}
    // Closing the handle releases the hold; from then on other processes may write, rename or
    // delete the installer.
    ~Win32HeldInstaller() override { CloseHandle(file_); }
    Win32HeldInstaller(const Win32HeldInstaller&) = delete;
    Win32HeldInstaller& operator=(const Win32HeldInstaller&) = delete;

    std::optional<std::size_t> read(std::span<std::uint8_t> buffer) override {
        DWORD got = 0;
        // One call reads at most 1 GiB, because ReadFile takes a DWORD count.
        const auto want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
        if (!ReadFile(file_, buffer.data(), want, &got, nullptr)) return std::nullopt;
        return got;
    }

    bool start(const std::vector<std::string>& args) override {
        // The quoted path goes first, as the program's own first argument. Each argument follows
        // after a space, e.g. {"--a b"} becomes "C:\x\setup.exe" "--a b" when the path is
        // C:\x\setup.exe.
        std::wstring command_line = quote_argument(path_);
        for (const auto& arg : args) command_line += L" " + quote_argument(widen(arg));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        // The application name is passed as well, so the search path never picks the
        // file. The loader opens the image with read and delete sharing; our handle
        // only reads, so both opens coexist, and ours still keeps writers out.
        if (!CreateProcessW(path_.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &startup, &process))
            return false;
        // Neither handle is needed; closing them does not stop the new process, and start() never
        // waits for it.
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return true;
    }

  private:
    HANDLE file_;
    std::wstring path_;
};

}  // namespace

std::wstring quote_argument(const std::wstring& arg) {
    // An argument with no whitespace and no quote is returned unchanged. An empty one still gets
    // quoted (as ""), so it stays a separate argument.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are counted until the next character. Before a quote they double, plus one
        // more to escape it: a\"b becomes "a\\\"b".
        if (c == L'"') backslashes = backslashes * 2 + 1;
        out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

std::expected<std::unique_ptr<HeldInstaller>, InstallerOpenFailure> open_installer_held(
    const std::filesystem::path& installer) {
    std::wstring path = installer.wstring();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Only a sharing or lock violation means another open is in the way. Access denied, a
        // missing path and every other error give Missing.
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
            return std::unexpected(InstallerOpenFailure::InUse);
        return std::unexpected(InstallerOpenFailure::Missing);
    }
    return std::make_unique<Win32HeldInstaller>(file, std::move(path));
}

}  // namespace nivora
