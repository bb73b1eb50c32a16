#pragma once
// Starting another program without waiting for it: the update installer.
#include <filesystem>
#include <string>
#include <vector>

namespace nivora {

// CreateProcessW with the program quoted and each argument quoted where needed; both
// handles of the new process are closed at once. True when the process was created.
bool start_process_detached(const std::filesystem::path& program,
                            const std::vector<std::string>& args);

// Quotes one argument the way the C runtime's command-line parser splits it back.
std::wstring quote_argument(const std::wstring& arg);

}  // namespace nivora
