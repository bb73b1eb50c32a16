// The Windows half of the file operations (base/file_access.h). It is built into
// nivora_base (see CMakeLists.txt here), so that the portable core reads and saves files
// on Windows while only this folder includes Windows headers.
#include <windows.h>

#include <algorithm>

#include "base/file.h"
#include "base/file_access.h"

namespace nivora {

namespace file_access {

namespace {

// ReadHandle stores its handle as a std::intptr_t, and this turns it back into a Windows HANDLE.
// The static_assert in the constructor makes sure both types are the same size, so the round trip
// keeps every bit.
HANDLE handle_of(std::intptr_t native) {
    return reinterpret_cast<HANDLE>(native);
}

}  // namespace

// All three sharing modes: a reader never makes a save, a rename or a delete fail.
ReadHandle::ReadHandle(const std::filesystem::path& path)
    : native_(reinterpret_cast<std::intptr_t>(CreateFileW(
          path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr))) {
    static_assert(sizeof(HANDLE) == sizeof(std::intptr_t));
}

ReadHandle::~ReadHandle() {
    if (ok()) CloseHandle(handle_of(native_));
}

// GetFileSizeEx gives a signed 64-bit size. A failed call or a negative value gives nullopt, never
// a huge wrapped-around unsigned size.
std::optional<std::uint64_t> ReadHandle::size() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_of(native_), &size) || size.QuadPart < 0) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
}

// Moves to an absolute offset counted from the start of the file; the new position is not reported
// back.
bool ReadHandle::seek(std::uint64_t offset) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(handle_of(native_), to, nullptr, FILE_BEGIN) != FALSE;
}

std::optional<std::size_t> ReadHandle::read(char* buffer, std::size_t size) {
    DWORD got = 0;
    // ReadFile takes a DWORD count, so one call asks for at most 1 GiB (1u << 30). A 3 GiB buffer
    // takes several calls, and a short count does not by itself mean end of file; zero bytes with
    // success does.
    const auto want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!ReadFile(handle_of(native_), buffer, want, &got, nullptr)) return std::nullopt;
    return got;
}

std::FILE* open_for_writing(const std::filesystem::path& path) {
    return _wfopen(path.c_str(), L"wb");
}

Result<> write_and_flush(const std::filesystem::path& temp, std::string_view bytes) {
    // Share mode 0 with CREATE_ALWAYS truncates any old temporary file and keeps every other open
    // out while it is written.
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return fail("cannot create the temporary file", GetLastError());
    std::size_t done = 0;
    bool ok = true;
    // A write that succeeds with 0 bytes counts as a failure, so the loop cannot spin forever. A 3
    // GiB body goes out as three writes of 1 GiB each.
    while (ok && done < bytes.size()) {
        DWORD wrote = 0;
        const auto want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        ok = WriteFile(file, bytes.data() + done, want, &wrote, nullptr) && wrote > 0;
        done += wrote;
    }
    // The data reaches the disk before the rename can replace the real file. The error code is
    // taken before CloseHandle, which could overwrite it.
    ok = ok && FlushFileBuffers(file);
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!ok) return fail("cannot write the temporary file", static_cast<std::uint32_t>(error));
    return {};
}

Result<> rename_durably(const std::filesystem::path& temp, const std::filesystem::path& path) {
    // MOVEFILE_WRITE_THROUGH makes the call return only after the move is flushed;
    // MOVEFILE_REPLACE_EXISTING lets it take the place of the old file.
    if (!MoveFileExW(temp.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail("cannot replace the file", GetLastError());
    return {};
}

}  // namespace file_access

// These two codes are the ones treated as the file being held open elsewhere, not as a missing or
// broken file.
bool held_open_error(std::uint32_t code) {
    return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED;
}

}  // namespace nivora
