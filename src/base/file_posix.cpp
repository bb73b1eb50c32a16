// The POSIX half of the file operations (base/file_access.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file.h"
#include "base/file_access.h"

namespace nivora {

namespace file_access {

namespace {

// The descriptor is stored as intptr_t so one handle type serves both systems; it is narrowed back
// to int for each call.
int fd_of(std::intptr_t native) {
    return static_cast<int>(native);
}

}  // namespace

// On POSIX, path.c_str() is already the narrow native name, so no conversion happens.
std::FILE* open_for_writing(const std::filesystem::path& path) {
    return std::fopen(path.c_str(), "wb");
}

// O_CLOEXEC keeps the descriptor out of programs that this process starts.
ReadHandle::ReadHandle(const std::filesystem::path& path)
    : native_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    // A folder opens but cannot be read as a file.
    struct stat st {};
    // A failed fstat is treated like a folder: the descriptor is closed and ok() becomes false.
    if (ok() && (::fstat(fd_of(native_), &st) != 0 || S_ISDIR(st.st_mode))) {
        ::close(fd_of(native_));
        native_ = kNone;
    }
}

ReadHandle::~ReadHandle() {
    if (ok()) ::close(fd_of(native_));
}

std::optional<std::uint64_t> ReadHandle::size() const {
    struct stat st {};
    // A negative st_size cannot become the unsigned size, so it fails.
    if (::fstat(fd_of(native_), &st) != 0 || st.st_size < 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

bool ReadHandle::seek(std::uint64_t offset) {
    return ::lseek(fd_of(native_), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

std::optional<std::size_t> ReadHandle::read(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd_of(native_), buffer, size);
        if (got >= 0) return static_cast<std::size_t>(got);
        // A read cut short by a signal is simply repeated; any other error ends the read.
        if (errno != EINTR) return std::nullopt;
    }
}

Result<> write_and_flush(const std::filesystem::path& temp, std::string_view bytes) {
    // Mode 0644 applies only when the file is created. O_TRUNC empties an existing temporary file,
    // so no older bytes remain past the new ones.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail("cannot create the temporary file", static_cast<std::uint32_t>(errno));
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the loop carries on from `done` until every byte
    // is written.
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            // errno is saved before close, which may overwrite it.
            const int error = errno;
            ::close(fd);
            return fail("cannot write the temporary file", static_cast<std::uint32_t>(error));
        }
        done += static_cast<std::size_t>(wrote);
    }
    // fsync runs before the caller's rename, so the new bytes are on disk before any name points
    // at them.
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return fail("cannot flush the temporary file", static_cast<std::uint32_t>(error));
    }
    if (::close(fd) != 0)
        return fail("cannot close the temporary file", static_cast<std::uint32_t>(errno));
    return {};
}

Result<> rename_durably(const std::filesystem::path& temp, const std::filesystem::path& path) {
    if (::rename(temp.c_str(), path.c_str()) != 0)
        return fail("cannot replace the file", static_cast<std::uint32_t>(errno));
    // The new name lives in the folder; flushing it makes the rename itself survive.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Flushing the folder is best effort. If the folder cannot be opened or its fsync fails, the
    // rename has still happened and the call succeeds.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace file_access

// Renaming over a file that someone holds open succeeds here.
bool held_open_error(std::uint32_t) {
    // Because this always returns false, retry_while_busy makes one rename attempt and returns its
    // result.
    return false;
}

}  // namespace nivora
