#include "base/file.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace nivora {

namespace {

#ifdef _WIN32

// A file opened for reading that never stands in the way of a writer, a rename or a
// delete: a reader must not make a save fail.
class ReadHandle {
  public:
    explicit ReadHandle(const std::filesystem::path& path)
        : file_(CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                            nullptr)) {}
    ~ReadHandle() {
        if (ok()) CloseHandle(file_);
    }
    ReadHandle(const ReadHandle&) = delete;
    ReadHandle& operator=(const ReadHandle&) = delete;

    bool ok() const { return file_ != INVALID_HANDLE_VALUE; }
    std::optional<std::uint64_t> size() const {
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(file_, &size) || size.QuadPart < 0) return std::nullopt;
        return static_cast<std::uint64_t>(size.QuadPart);
    }
    bool seek(std::uint64_t offset) {
        LARGE_INTEGER to{};
        to.QuadPart = static_cast<LONGLONG>(offset);
        return SetFilePointerEx(file_, to, nullptr, FILE_BEGIN) != FALSE;
    }
    // Bytes read (0 at the end), or nullopt on an error.
    std::optional<std::size_t> read(char* buffer, std::size_t size) {
        DWORD got = 0;
        const auto want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        if (!ReadFile(file_, buffer, want, &got, nullptr)) return std::nullopt;
        return got;
    }

  private:
    HANDLE file_;
};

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

class ReadHandle {
  public:
    explicit ReadHandle(const std::filesystem::path& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        // A folder opens but cannot be read as a file.
        struct stat st {};
        if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode))) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~ReadHandle() {
        if (ok()) ::close(fd_);
    }
    ReadHandle(const ReadHandle&) = delete;
    ReadHandle& operator=(const ReadHandle&) = delete;

    bool ok() const { return fd_ >= 0; }
    std::optional<std::uint64_t> size() const {
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || st.st_size < 0) return std::nullopt;
        return static_cast<std::uint64_t>(st.st_size);
    }
    bool seek(std::uint64_t offset) {
        return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0;
    }
    std::optional<std::size_t> read(char* buffer, std::size_t size) {
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, size);
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) return std::nullopt;
        }
    }

  private:
    int fd_;
};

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

// Reads from where the handle stands to the end.
std::optional<std::string> read_rest(ReadHandle& file, std::string bytes = {}) {
    char chunk[64 * 1024];
    for (;;) {
        const auto got = file.read(chunk, sizeof chunk);
        if (!got) return std::nullopt;
        if (*got == 0) return bytes;
        bytes.append(chunk, *got);
    }
}

}  // namespace

std::optional<std::string> read_file_bytes(const std::filesystem::path& path) {
    ReadHandle file(path);
    if (!file.ok()) return std::nullopt;
    return read_rest(file);
}

std::optional<std::string> read_file_at_most(const std::filesystem::path& path,
                                             std::uint64_t limit) {
    ReadHandle file(path);
    if (!file.ok()) return std::nullopt;
    std::string bytes;
    char chunk[64 * 1024];
    for (;;) {
        const auto got = file.read(chunk, sizeof chunk);
        if (!got) return std::nullopt;
        if (*got == 0) return bytes;
        bytes.append(chunk, *got);
        if (bytes.size() > limit) return std::nullopt;
    }
}

std::optional<std::string> read_file_tail(const std::filesystem::path& path,
                                          std::uint64_t max_bytes) {
    ReadHandle file(path);
    if (!file.ok()) return std::nullopt;
    const auto size = file.size();
    if (!size) return std::nullopt;
    if (*size > max_bytes && !file.seek(*size - max_bytes)) return std::nullopt;
    auto bytes = read_rest(file);
    // A file that grew while we read: still only its last bytes.
    if (bytes && bytes->size() > max_bytes) bytes->erase(0, bytes->size() - max_bytes);
    return bytes;
}

bool read_file_pieces(const std::filesystem::path& path,
                      const std::function<void(std::string_view)>& piece) {
    ReadHandle file(path);
    if (!file.ok()) return false;
    char chunk[64 * 1024];
    for (;;) {
        const auto got = file.read(chunk, sizeof chunk);
        if (!got) return false;
        if (*got == 0) return true;
        piece(std::string_view(chunk, *got));
    }
}

bool held_open_error(std::uint32_t code) {
#ifdef _WIN32
    return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED;
#else
    (void)code;
    return false;
#endif
}

Result<> retry_while_busy(const std::function<Result<>()>& attempt,
                          const std::function<bool(std::uint32_t)>& busy,
                          const std::function<Instant()>& now,
                          const std::function<void(Duration)>& pause) {
    const Instant first = now();
    Result<> result = attempt();
    while (!result && busy(result.error().code)) {
        const Duration spent = now() - first;
        if (spent >= kReplaceRetryBudget) break;
        pause(std::min(kReplaceRetryPause, kReplaceRetryBudget - spent));
        result = attempt();
    }
    return result;
}

Result<> replace_file_durably(const std::filesystem::path& path, const std::filesystem::path& temp,
                              std::string_view bytes) {
    if (auto written = write_and_flush(temp, bytes); !written) {
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        return written;
    }
    // Whoever holds the old file open usually lets go within moments.
    const auto rename = [&] { return rename_durably(temp, path); };
    const auto now = [] {
        return Instant(std::chrono::duration_cast<Duration>(
            std::chrono::steady_clock::now().time_since_epoch()));
    };
    const auto pause = [](Duration d) { std::this_thread::sleep_for(d); };
    if (auto renamed = retry_while_busy(rename, held_open_error, now, pause); !renamed) {
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        return renamed;
    }
    return {};
}

}  // namespace nivora
