/*
 * Turns the autostart switch and the executable path into edits of the Run key, and tells
 * installed builds from development ones.
 */
#include "app/autostart.h"

namespace nivora {

AutostartPlan plan_autostart(bool enabled, const std::optional<std::string>& exe_path) {
    AutostartPlan plan;
    // Every plan deletes the legacy entry, whatever the switch and path.
    plan.delete_legacy = true;
    if (!enabled) {
        plan.delete_current = true;
    } else if (exe_path) {
        plan.set_value = "\"" + *exe_path + "\"";
    }
    return plan;
}

bool is_installed_build(const std::optional<std::string>& exe_path) {
    return exe_path && exe_path->find("\\target\\") == std::string::npos;
}

}  // namespace nivora
