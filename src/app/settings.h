#pragma once
// The user's choices and the one JSON file that keeps them. Loading never fails
// (anything missing or damaged falls back to its default); saving goes through a
// temporary file and an atomic replace, so a crash never leaves half a file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.h"

namespace nivora {

enum class Intensity : std::uint8_t { Low = 0, Medium = 1, High = 2 };

// Flake-count factor of a density level.
float density_factor(Intensity intensity);
std::string_view intensity_name(Intensity intensity);  // "low", "medium", "high"

struct Settings {
    std::uint32_t frost_after = 5;  // idle minutes before frost grows
    Intensity intensity = Intensity::Medium;
    bool enabled = true;
    bool autostart = true;
    bool over_windows = false;
    bool frost = true;
    bool wallpaper = false;
    bool screenshots = false;
    bool salute_sound = true;

    bool operator==(const Settings&) const = default;
};

// The minutes the menu offers; any other stored value reads as 5.
inline constexpr std::uint32_t kFrostAfterChoices[] = {1, 2, 3, 5, 10, 15, 20, 30, 60};

// Where the data folder lives: the APPDATA folder when the variable is set, else the
// system's temporary folder. Both come from the caller (the environment is an input).
std::filesystem::path base_folder(const std::optional<std::filesystem::path>& appdata,
                                  const std::filesystem::path& temp_folder);

// The base folder with what is worth a log line about it. An APPDATA that is empty or
// not an absolute path would put the settings wherever the program happened to be
// started; it is passed over for the temporary folder. Should that not be absolute
// either, its absolute form (against the current folder) is used: the data folder is
// never a relative path. The notice is for the log, which does not exist yet when this
// is decided.
struct BaseFolder {
    std::filesystem::path path;
    std::optional<std::string> notice;
};
BaseFolder choose_base_folder(const std::optional<std::filesystem::path>& appdata,
                              const std::filesystem::path& temp_folder);

// Whether this is the first start: settings.json is known to be missing. When its
// existence cannot be read (no access to the folder, a failing disk) it is not taken as
// a first start, since the first-start save would overwrite a file we could not see;
// the notice says so.
struct FirstRun {
    bool first_run = false;
    std::optional<std::string> notice;
};
FirstRun first_run_of(const std::filesystem::path& settings_file);
// The same decision from a status query's outcome.
FirstRun first_run_from_status(std::error_code error, std::filesystem::file_type type);

// The data folder for the profile: "Nivora", or "Snowquill-dev" for development.
std::filesystem::path data_folder(const std::filesystem::path& base, bool development);

// Path of settings.json. In the normal profile it first carries the settings of the
// older "Snowquill" folder over once (when the new file does not exist yet); every
// failure there is ignored and the old file is never touched.
std::filesystem::path settings_path(const std::filesystem::path& base, bool development);

// The settings as they would be read from these bytes.
Settings parse_settings(std::string_view bytes);
// The exact bytes the store writes: nine keys in byte order, two-space indent, no
// trailing newline.
std::string serialize_settings(const Settings& settings);

Settings load_settings(const std::filesystem::path& path);
Result<> save_settings(const std::filesystem::path& path, const Settings& settings);

}  // namespace nivora
