/*
 * Decides where the settings file lives and reads and writes it. choose_base_folder and
 * settings_path settle the location, including a one-time copy from the older "Snowquill" folder.
 * first_run_of judges first start from the file's status. parse_settings reads each key on its own
 * with its own default, so one bad key never resets the others. save_settings writes the fixed
 * text of serialize_settings through replace_file_durably.
 */
#include "app/settings.h"

#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/file.h"

namespace nivora {

namespace fs = std::filesystem;

// Medium, and any value outside the three enumerators, gives 1.0.
float density_factor(Intensity intensity) {
    switch (intensity) {
        case Intensity::Low:
            return 0.5f;
        case Intensity::High:
            return 1.8f;
        case Intensity::Medium:
            break;
    }
    return 1.0f;
}

std::string_view intensity_name(Intensity intensity) {
    switch (intensity) {
        case Intensity::Low:
            return "low";
        case Intensity::High:
            return "high";
        case Intensity::Medium:
            break;
    }
    return "medium";
}

fs::path base_folder(const std::optional<fs::path>& appdata, const fs::path& temp_folder) {
    return appdata ? *appdata : temp_folder;
}

namespace {

std::string utf8_of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

BaseFolder choose_base_folder(const std::optional<fs::path>& appdata, const fs::path& temp_folder) {
    // A set but relative APPDATA is rejected, not resolved against the current folder.
    if (appdata && appdata->is_absolute()) return {*appdata, std::nullopt};
    std::string why;
    if (appdata) {
        why = appdata->empty() ? "APPDATA is empty"
                               : "APPDATA is not an absolute path (\"" + utf8_of(*appdata) + "\")";
    }
    if (temp_folder.is_absolute()) {
        // An unset APPDATA with an absolute temporary folder produces no notice.
        if (why.empty()) return {temp_folder, std::nullopt};  // APPDATA unset: the usual fallback
        return {temp_folder,
                "settings: " + why + "; using the temporary folder " + utf8_of(temp_folder)};
    }
    std::error_code ec;
    // An empty temporary folder becomes ".", which resolves to the current folder; if resolving
    // fails, current_path is asked directly.
    fs::path made = fs::absolute(temp_folder.empty() ? fs::path(".") : temp_folder, ec);
    if (ec || !made.is_absolute()) made = fs::current_path(ec);
    // With both inputs bad, the two reasons are joined by ", and " into one notice.
    if (!why.empty()) why += ", and ";
    why += temp_folder.empty()
               ? "the temporary folder is unknown"
               : "the temporary folder is not an absolute path (\"" + utf8_of(temp_folder) + "\")";
    return {made, "settings: " + why + "; using " + utf8_of(made)};
}

FirstRun first_run_from_status(std::error_code error, fs::file_type type) {
    // not_found is checked before the error, so a missing file counts as a first start.
    if (type == fs::file_type::not_found) return {true, std::nullopt};
    if (!error) return {false, std::nullopt};
    return {false, "settings: cannot tell whether settings.json exists (error " +
                       std::to_string(error.value()) + "); not treated as a first start"};
}

FirstRun first_run_of(const fs::path& settings_file) {
    std::error_code ec;
    const fs::file_status status = fs::status(settings_file, ec);
    return first_run_from_status(ec, status.type());
}

fs::path data_folder(const fs::path& base, bool development) {
    return base / (development ? "Snowquill-dev" : "Nivora");
}

fs::path settings_path(const fs::path& base, bool development) {
    const fs::path folder = data_folder(base, development);
    const fs::path target = folder / "settings.json";
    if (!development) {
        const fs::path old_file = base / "Snowquill" / "settings.json";
        std::error_code ec;
        // The copy happens only when the old file exists, the new one does not and the checks
        // raised no error. copy_options::none never overwrites an existing target.
        if (fs::exists(old_file, ec) && !fs::exists(target, ec) && !ec) {
            fs::create_directories(folder, ec);
            if (!ec) fs::copy_file(old_file, target, fs::copy_options::none, ec);
        }
    }
    return target;
}

namespace {

using nlohmann::json;

const json* find(const json& doc, const char* key) {
    // A document that is not an object, such as the null left by failed parsing, makes every key
    // read as missing.
    if (!doc.is_object()) return nullptr;
    auto it = doc.find(key);
    return it == doc.end() ? nullptr : &*it;
}

bool read_bool(const json& doc, const char* key, bool fallback) {
    const json* v = find(doc, key);
    // A key with the wrong type, such as "enabled": 1, falls back to the default.
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

Intensity read_intensity(const json& doc) {
    const json* v = find(doc, "intensity");
    if (!v || !v->is_string()) return Intensity::Medium;
    const auto& s = v->get_ref<const std::string&>();
    if (s == "low") return Intensity::Low;
    if (s == "high") return Intensity::High;
    // Any other string, such as "extreme", reads as Medium.
    return Intensity::Medium;
}

std::uint32_t read_frost_after(const json& doc) {
    const json* v = find(doc, "frost_after");
    // The parser stores integers written without a sign as unsigned; signed
    // integers, fractions and exponents are not a valid count of minutes.
    if (!v || !v->is_number_unsigned()) return 5;
    const auto n = static_cast<std::uint32_t>(v->get<std::uint64_t>());
    // Only menu choices are accepted: 7 is not one and reads as 5.
    for (std::uint32_t allowed : kFrostAfterChoices)
        if (n == allowed) return n;
    return 5;
}

}  // namespace

Settings parse_settings(std::string_view bytes) {
    // Any number of leading UTF-8 byte order marks are stripped before parsing.
    static constexpr std::string_view kBom = "\xEF\xBB\xBF";
    while (bytes.starts_with(kBom)) bytes.remove_prefix(kBom.size());

    // With exceptions off, invalid JSON yields a discarded value; replacing it with null makes
    // every key take its default.
    json doc = json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) doc = nullptr;

    Settings s;
    s.frost_after = read_frost_after(doc);
    s.intensity = read_intensity(doc);
    s.enabled = read_bool(doc, "enabled", true);
    s.autostart = read_bool(doc, "autostart", true);
    s.over_windows = read_bool(doc, "over_windows", false);
    s.frost = read_bool(doc, "frost", true);
    s.wallpaper = read_bool(doc, "wallpaper", false);
    s.screenshots = read_bool(doc, "screenshots", false);
    s.salute_sound = read_bool(doc, "salute_sound", true);
    return s;
}

// The text is built by hand, not dumped, so the bytes and the alphabetical key order stay fixed
// from one save to the next.
std::string serialize_settings(const Settings& s) {
    auto b = [](bool v) { return v ? "true" : "false"; };
    std::string out = "{\n";
    out += "  \"autostart\": ";
    out += b(s.autostart);
    out += ",\n  \"enabled\": ";
    out += b(s.enabled);
    out += ",\n  \"frost\": ";
    out += b(s.frost);
    out += ",\n  \"frost_after\": ";
    out += std::to_string(s.frost_after);
    out += ",\n  \"intensity\": \"";
    out += intensity_name(s.intensity);
    out += "\",\n  \"over_windows\": ";
    out += b(s.over_windows);
    out += ",\n  \"salute_sound\": ";
    out += b(s.salute_sound);
    out += ",\n  \"screenshots\": ";
    out += b(s.screenshots);
    out += ",\n  \"wallpaper\": ";
    out += b(s.wallpaper);
    out += "\n}";
    return out;
}

Settings load_settings(const fs::path& path) {
    // A missing or unreadable file gives empty bytes, which parse to all defaults.
    return parse_settings(read_file_bytes(path).value_or(std::string{}));
}

Result<> save_settings(const fs::path& path, const Settings& settings) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    // A folder that cannot be created stops the save before any file is written.
    if (ec) return fail("settings: cannot create the folder: " + ec.message(), ec.value());

    fs::path temp = path;
    // "settings.json" becomes "settings.json.tmp", next to the target.
    temp.replace_extension(".json.tmp");
    // Forced to the disk before the rename: a power cut right after a save must not
    // leave an empty settings.json behind the new name.
    if (auto replaced = replace_file_durably(path, temp, serialize_settings(settings)); !replaced)
        return fail("settings: " + replaced.error().message, replaced.error().code);
    return {};
}

}  // namespace nivora
