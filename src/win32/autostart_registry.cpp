/*
 * Applies the autostart setting to the current user's Run key, doing whatever plan_autostart
 * decides from the setting and the executable's path, which stays empty when the path cannot be
 * read.
 */
#include "win32/autostart_registry.h"

#include <windows.h>

#include "app/autostart.h"
#include "win32/environment.h"
#include "win32/wide.h"

namespace nivora {

void write_autostart(bool enabled) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                      KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;

    std::optional<std::string> path;
    if (auto exe = executable_path()) path = narrow(exe->wstring());
    const AutostartPlan plan = plan_autostart(enabled, path);

    if (plan.set_value) {
        const std::wstring data = widen(*plan.set_value);
        // REG_SZ data is sized in bytes and includes the terminating null, so a 10-character path
        // is written as 22 bytes.
        RegSetValueExW(key, L"Nivora", 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    }
    if (plan.delete_legacy) RegDeleteValueW(key, L"Snowquill");
    if (plan.delete_current) RegDeleteValueW(key, L"Nivora");
    RegCloseKey(key);
}

}  // namespace nivora
