#pragma once
// The few file operations each system does its own way, under the portable rules of
// base/file.h. The POSIX half is base/file_posix.cpp; the Windows half lives with the
// rest of the Windows code in win32/file_win32.cpp and is built into this library.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace nivora::file_access {

// A file opened for reading that never stands in the way of a writer, a rename or a
// delete: a reader must not make a save fail. A folder does not open.
class ReadHandle {
  public:
    explicit ReadHandle(const std::filesystem::path& path);
    ~ReadHandle();
    ReadHandle(const ReadHandle&) = delete;
    ReadHandle& operator=(const ReadHandle&) = delete;

    bool ok() const { return native_ != kNone; }
    std::optional<std::uint64_t> size() const;
    bool seek(std::uint64_t offset);
    // Bytes read (0 at the end), or nullopt on an error.
    std::optional<std::size_t> read(char* buffer, std::size_t size);

  private:
    // A file descriptor or a Windows handle; both systems use −1 for "none"
    // (INVALID_HANDLE_VALUE is the handle −1).
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t native_ = kNone;
};

// A stream for writing `path` from its start (created or truncated), or null when the
// file cannot be opened; the name is taken as the system spells file names (UTF-16 on
// Windows), so any path opens.
std::FILE* open_for_writing(const std::filesystem::path& path);

// Writes `bytes` to `temp` (created or truncated) and forces them to the disk.
Result<> write_and_flush(const std::filesystem::path& temp, std::string_view bytes);

// Renames `temp` over `path`, forcing the rename itself to the disk where the system
// allows it.
Result<> rename_durably(const std::filesystem::path& temp, const std::filesystem::path& path);

}  // namespace nivora::file_access
