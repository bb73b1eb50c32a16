#pragma once
// The process environment and a few facts about the running executable.
#include <filesystem>
#include <optional>
#include <string>

#include "app/settings.h"

namespace nivora {

// The variable's value; an empty string when it is set to nothing, nullopt when unset.
std::optional<std::string> read_env(const wchar_t* name);

// True when SNOW_DEV_PROFILE is set, to any value.
bool development_profile();

// The full path of nivora.exe, or nullopt when it cannot be determined.
std::optional<std::filesystem::path> executable_path();

// The base of the data folder: APPDATA when it is an absolute path, else the system's
// temporary folder (never a relative path), with a notice for the log when APPDATA was
// passed over.
BaseFolder data_base_folder();

// English unless the Windows display language is Russian (SNOW_LANG in development).
bool choose_ui_language();

}  // namespace nivora
