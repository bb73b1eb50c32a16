#pragma once
// Starting the update installer: opened and held so that nobody can change, rename or
// delete it between its last digest and the creation of its process.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "maintenance/update.h"

namespace nivora {

// Opens the installer for reading with read sharing only (no write or delete sharing),
// so while the result lives the file is exactly what its digest says. InUse when
// another process's open keeps ours out (a sharing or lock violation: a virus scanner,
// a backup, a writer); Missing for every other failure.
std::expected<std::unique_ptr<HeldInstaller>, InstallerOpenFailure> open_installer_held(
    const std::filesystem::path& installer);

// Quotes one argument the way the C runtime's command-line parser splits it back.
std::wstring quote_argument(const std::wstring& arg);

}  // namespace nivora
