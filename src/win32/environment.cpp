/*
 * Reads what the process environment tells: environment variables as UTF-8, the executable's path,
 * the folder for data, and whether the development language choice applies.
 */
#include "win32/environment.h"

#include <windows.h>

#include <vector>

#include "app/settings.h"
#include "menu/texts.h"
#include "win32/wide.h"

namespace nivora {

// Three outcomes: nullopt when unset, an empty string when set but empty, else the value. Clearing
// the last error first keeps a stale code from being read after a zero return. A value of 300
// characters returns 301 on the first call; the buffer grows to 301 and the second call returns
// 300.
std::optional<std::string> read_env(const wchar_t* name) {
    std::vector<wchar_t> buffer(256);
    for (;;) {
        SetLastError(0);
        const DWORD n =
            GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();  // set, but empty
        }
        if (n < buffer.size()) return narrow(std::wstring_view(buffer.data(), n));
        buffer.resize(n);  // n is the size needed, terminator included
    }
}

// Only presence counts; an empty value still turns the profile on.
bool development_profile() {
    return read_env(L"SNOW_DEV_PROFILE").has_value();
}

// Eight attempts, doubling from MAX_PATH, reach 33280 characters; a result equal to the buffer
// size means truncation.
std::optional<std::filesystem::path> executable_path() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const DWORD n =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::nullopt;
        if (n < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), n));
        buffer.resize(buffer.size() * 2);  // truncated: try a bigger buffer
    }
    return std::nullopt;
}

namespace {

std::filesystem::path temp_folder() {
    wchar_t buffer[MAX_PATH + 1];
    // GetTempPath2W exists from Windows 11 (and late Windows 10 updates) on.
    using TempPath2 = DWORD(WINAPI*)(DWORD, LPWSTR);
    static const auto temp_path2 = reinterpret_cast<TempPath2>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
    // The lookup happens once, on the first call; a result above MAX_PATH is the size needed, so
    // the older GetTempPathW is tried.
    DWORD n = temp_path2 ? temp_path2(MAX_PATH + 1, buffer) : 0;
    if (n == 0 || n > MAX_PATH) n = GetTempPathW(MAX_PATH + 1, buffer);
    if (n == 0 || n > MAX_PATH) return {};  // unknown: choose_base_folder decides
    return std::filesystem::path(std::wstring(buffer, n));
}

}  // namespace

BaseFolder data_base_folder() {
    std::optional<std::filesystem::path> appdata;
    // APPDATA set but empty yields an empty path rather than nullopt.
    if (auto value = read_env(L"APPDATA")) appdata = std::filesystem::path(widen(*value));
    return choose_base_folder(appdata, temp_folder());
}

bool choose_ui_language() {
    const auto dev = read_env(L"SNOW_DEV_PROFILE");
    // SNOW_LANG is read only under the development profile.
    const auto lang = dev ? read_env(L"SNOW_LANG") : std::nullopt;
    return ui_language(dev, lang, GetUserDefaultUILanguage());
}

}  // namespace nivora
