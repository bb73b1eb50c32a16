#pragma once
// Whole-file reading that never throws: a missing file, a folder in its place or a
// read error all come back as nullopt.
#include <filesystem>
#include <optional>
#include <string>

namespace nivora {

std::optional<std::string> read_file_bytes(const std::filesystem::path& path);

}  // namespace nivora
