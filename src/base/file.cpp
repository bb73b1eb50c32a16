#include "base/file.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace nivora {

std::optional<std::string> read_file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes;
    char chunk[64 * 1024];
    // istream::read turns a failing read (for example on a folder) into badbit
    // instead of letting the buffer's exception escape.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
        if (!in) break;
    }
    if (in.bad()) return std::nullopt;
    return bytes;
}

namespace {

#ifdef _WIN32

Result<> write_and_flush(const std::filesystem::path& temp, std::string_view bytes) {
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return fail("cannot create the temporary file", GetLastError());
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        DWORD wrote = 0;
        const auto want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        ok = WriteFile(file, bytes.data() + done, want, &wrote, nullptr) && wrote > 0;
        done += wrote;
    }
    ok = ok && FlushFileBuffers(file);
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!ok) return fail("cannot write the temporary file", static_cast<std::uint32_t>(error));
    return {};
}

Result<> rename_durably(const std::filesystem::path& temp, const std::filesystem::path& path) {
    if (!MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail("cannot replace the file", GetLastError());
    return {};
}

#else

Result<> write_and_flush(const std::filesystem::path& temp, std::string_view bytes) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail("cannot create the temporary file", static_cast<std::uint32_t>(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            const int error = errno;
            ::close(fd);
            return fail("cannot write the temporary file", static_cast<std::uint32_t>(error));
        }
        done += static_cast<std::size_t>(wrote);
    }
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return fail("cannot flush the temporary file", static_cast<std::uint32_t>(error));
    }
    if (::close(fd) != 0) return fail("cannot close the temporary file", static_cast<std::uint32_t>(errno));
    return {};
}

Result<> rename_durably(const std::filesystem::path& temp, const std::filesystem::path& path) {
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail("cannot replace the file", static_cast<std::uint32_t>(errno));
    // The new name lives in the folder; flushing it makes the rename itself survive.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

#endif

}  // namespace

Result<> replace_file_durably(const std::filesystem::path& path, const std::filesystem::path& temp,
                              std::string_view bytes) {
    if (auto written = write_and_flush(temp, bytes); !written) {
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        return written;
    }
    if (auto renamed = rename_durably(temp, path); !renamed) {
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        return renamed;
    }
    return {};
}

}  // namespace nivora
