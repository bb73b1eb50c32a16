#pragma once
// Whole-file reading that never throws: a missing file, a folder in its place or a
// read error all come back as nullopt.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace nivora {

std::optional<std::string> read_file_bytes(const std::filesystem::path& path);

// Replaces `path` with `bytes` so that after a crash or a power cut it holds either
// its old bytes or the new ones: the bytes go to `temp`, are forced to the disk, and
// only then is `temp` renamed over `path` (and, where the system allows, the rename
// itself is forced to the disk). On failure `path` is untouched.
Result<> replace_file_durably(const std::filesystem::path& path,
                              const std::filesystem::path& temp, std::string_view bytes);

}  // namespace nivora
