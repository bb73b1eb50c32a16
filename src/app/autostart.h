#pragma once
// What writing the autostart entry does to the user's Run key. The decision is kept
// apart from the registry calls so its exact rules can be checked anywhere.
#include <optional>
#include <string>
#include <string_view>

namespace nivora {

inline constexpr std::string_view kAutostartValue = "Nivora";
inline constexpr std::string_view kLegacyAutostartValue = "Snowquill";

struct AutostartPlan {
    std::optional<std::string> set_value;  // data for "Nivora": the quoted path
    bool delete_current = false;           // delete "Nivora"
    bool delete_legacy = false;            // delete "Snowquill"
};

// enabled with a path → set "Nivora" to "\"path\"" and delete "Snowquill";
// enabled without a path → delete "Snowquill" only; disabled → delete both.
AutostartPlan plan_autostart(bool enabled, const std::optional<std::string>& exe_path);

// A development build runs from the build tree, whose path contains "\target\"
// (exact, case-sensitive); only other builds count as installed. No path: false.
bool is_installed_build(const std::optional<std::string>& exe_path);

}  // namespace nivora
