#pragma once
// Where the program keeps its files on a Linux desktop, from the XDG base directory
// variables with their documented fallbacks under $HOME.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nivora {

// The environment as read at start-up (unset variables are nullopt).
struct XdgEnvironment {
    std::optional<std::string> home;
    std::optional<std::string> config_home;  // XDG_CONFIG_HOME
    std::optional<std::string> state_home;   // XDG_STATE_HOME
    std::optional<std::string> runtime_dir;  // XDG_RUNTIME_DIR
    std::optional<std::string> display;      // DISPLAY
};

struct LinuxPaths {
    std::filesystem::path settings_file;  // <config>/nivora/settings.json
    std::filesystem::path data_folder;    // <state>/nivora: the log and the program's files
    std::filesystem::path lock_file;      // one per user and display
    // Where a second start asks the running copy for its menu: next to the lock, and
    // only in the user's runtime folder (nothing when there is none).
    std::optional<std::filesystem::path> menu_socket;
    std::filesystem::path autostart_file;  // <config>/autostart/nivora.desktop
};

// The program's paths; the development profile uses "nivora-dev" folders. A variable
// counts only when it holds an absolute path (as the XDG rules say); otherwise
// ~/.config and ~/.local/state. Without a runtime folder the lock lives in the data
// folder, which belongs to the user. nullopt when neither the variables nor $HOME give
// an absolute path.
std::optional<LinuxPaths> linux_paths(const XdgEnvironment& env, bool development);

// A development build runs from the build tree, whose path contains "/target/"; only
// other builds count as installed and keep an autostart entry. No path: false.
bool is_installed_linux_build(const std::optional<std::string>& exe_path);

// The display name as a file name part: ":0" gives "0", "host:10.0" gives "host_10.0";
// anything but letters, digits, '.', '-' and '_' becomes '_', and an empty result "0".
std::string display_file_part(std::string_view display);

// The interface language as a Windows language id for the shared rule: Russian (0x0419)
// when the first set and non-empty of LC_ALL, LC_MESSAGES and LANG names Russian
// ("ru", "ru_RU.UTF-8"), English (0x0409) otherwise.
std::uint16_t ui_language_id(const std::optional<std::string>& lc_all,
                             const std::optional<std::string>& lc_messages,
                             const std::optional<std::string>& lang);

}  // namespace nivora
