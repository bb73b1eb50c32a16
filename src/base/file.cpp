#include "base/file.h"

#include <fstream>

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

}  // namespace nivora
