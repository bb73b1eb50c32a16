/*
 * Derives each per-user file location from the XDG environment values and the display name, and
 * picks the UI language from the locale variables. linux_paths uses folders under $HOME when an
 * XDG folder variable is unset or not absolute. The lock and socket names carry both the profile
 * and the display, so each profile on each display gets its own.
 */
#include "linux/paths.h"

namespace nivora {
namespace {

std::optional<std::filesystem::path> absolute_dir(const std::optional<std::string>& value) {
    // An empty or relative value counts the same as an unset one.
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    return std::filesystem::path(*value);
}

}  // namespace

std::string display_file_part(std::string_view display) {
    if (display.starts_with(':')) display.remove_prefix(1);
    std::string out;
    out.reserve(display.size());
    for (const char c : display) {
        // Example: ":0.1" gives "0.1", "localhost:10.0" gives "localhost_10.0", and an empty
        // display gives "0".
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        out.push_back(plain ? c : '_');
    }
    if (out.empty()) out = "0";
    return out;
}

std::optional<LinuxPaths> linux_paths(const XdgEnvironment& env, bool development) {
    const auto home = absolute_dir(env.home);
    auto config = absolute_dir(env.config_home);
    auto state = absolute_dir(env.state_home);
    if (!config && home) config = *home / ".config";
    if (!state && home) state = *home / ".local" / "state";
    // $HOME is only a fallback: when both XDG folders are absolute, a missing $HOME does not
    // matter.
    if (!config || !state) return std::nullopt;
    const std::string name = development ? "nivora-dev" : "nivora";
    LinuxPaths paths;
    paths.settings_file = *config / name / "settings.json";
    paths.data_folder = *state / name;
    const std::string stem = name + "-" + display_file_part(env.display.value_or(""));
    const auto runtime = absolute_dir(env.runtime_dir);
    // Without a runtime folder the lock moves into the data folder, but menu_socket is never
    // assigned, so a second start cannot reach the menu.
    paths.lock_file = runtime ? *runtime / (stem + ".lock") : paths.data_folder / (stem + ".lock");
    // The runtime folder belongs to the user alone and goes at logout; a socket in the
    // data folder could outlive the session or sit on a disk without sockets.
    if (runtime) paths.menu_socket = *runtime / (stem + ".sock");
    // The desktop's autostart folder is the same for both profiles; only an installed
    // build writes there.
    paths.autostart_file = *config / "autostart" / "nivora.desktop";
    return paths;
}

bool is_installed_linux_build(const std::optional<std::string>& exe_path) {
    // A missing path, or any path containing "/target/", counts as not installed.
    return exe_path && exe_path->find("/target/") == std::string::npos;
}

std::uint16_t ui_language_id(const std::optional<std::string>& lc_all,
                             const std::optional<std::string>& lc_messages,
                             const std::optional<std::string>& lang) {
    // The first non-empty variable decides, even when it is not Russian. Example: "ru_RU.UTF-8"
    // gives 0x0419, while "rus" and "C" give 0x0409.
    for (const auto* value : {&lc_all, &lc_messages, &lang}) {
        if (!*value || (*value)->empty()) continue;
        const std::string_view v = **value;
        const bool russian =
            v.starts_with("ru") && (v.size() == 2 || v[2] == '_' || v[2] == '.' || v[2] == '@');
        return russian ? 0x0419 : 0x0409;
    }
    return 0x0409;
}

}  // namespace nivora
