/*
 * Tests the settings store. parse_settings turns JSON text into a Settings record and falls back
 * to the default for each field it cannot take. serialize_settings and save_settings write a fixed
 * byte layout, which load_settings reads back. The SettingsPath tests cover choosing an absolute
 * base folder, telling a first start apart from a file whose existence cannot be checked, and the
 * per-profile settings path with its one-time copy from the older folder.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "test_support/temp_dir.h"

namespace nivora {
namespace {

namespace fs = std::filesystem;

// The exact bytes Settings{} serializes to: keys in alphabetical order, two spaces of indent, one
// key per line and no newline after the closing brace.
const char* const kDefaultsFile =
    "{\n"
    "  \"autostart\": true,\n"
    "  \"enabled\": true,\n"
    "  \"frost\": true,\n"
    "  \"frost_after\": 5,\n"
    "  \"intensity\": \"medium\",\n"
    "  \"over_windows\": false,\n"
    "  \"salute_sound\": true,\n"
    "  \"screenshots\": false,\n"
    "  \"wallpaper\": false\n"
    "}";

// Binary mode, so the comparisons see the file's bytes unchanged.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates missing parent folders first, so nested paths can be written.
void write_file(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

TEST(Settings, DefaultsAreWrittenExactly) {
    EXPECT_EQ(serialize_settings(Settings{}), kDefaultsFile);
    EXPECT_EQ(parse_settings(kDefaultsFile), Settings{});
}

// The inputs are empty, not an object, a truncated object or an empty object; every one of them,
// including the well-formed ones, gives the default record.
TEST(Settings, AnythingButAnObjectGivesDefaults) {
    for (const char* content : {"", "{}", "[]", "null", "{\"enabled\": false", "42", "\"x\""})
        EXPECT_EQ(parse_settings(content), Settings{}) << content;
}

// Only integers from an allowed set are taken; anything else leaves the default 5. Here 1, 30 and
// 60 are taken while 7, 0 and 61 are not, and 10.0, 1e1, -10, a string and true are rejected by
// their type or form.
TEST(Settings, FrostAfterOnlyTakesAllowedNonNegativeIntegers) {
    struct Case {
        const char* value;
        std::uint32_t expected;
    } cases[] = {
        {"7", 5},
        {"30", 30},
        {"0", 5},
        {"10.0", 5},
        {"-10", 5},
        {"1e1", 5},
        {"60", 60},
        {"1", 1},
        {"\"10\"", 5},
        {"61", 5},
        {"true", 5},
        // only the low 32 bits count: 2^32 + 15 reads as 15
        {"4294967311", 15},
    };
    for (const auto& c : cases) {
        const std::string json = std::string("{\"frost_after\": ") + c.value + "}";
        EXPECT_EQ(parse_settings(json).frost_after, c.expected) << json;
    }
}

// A field of the wrong type falls back on its own while the other fields are still read: HIGH and
// the number 2 are rejected for intensity while high is taken, booleans given as strings, numbers
// or null are rejected, and an unknown key is ignored.
TEST(Settings, FieldsOfTheWrongTypeTakeTheirDefaultAlone) {
    struct Case {
        const char* json;
        Settings expected;
    };
    Settings high;
    high.intensity = Intensity::High;
    Settings low_no_frost;
    low_no_frost.intensity = Intensity::Low;
    low_no_frost.frost = false;
    const Case cases[] = {
        {R"({"intensity": "HIGH"})", Settings{}},
        {R"({"intensity": 2})", Settings{}},
        {R"({"intensity": "high"})", high},
        {R"({"enabled": "false"})", Settings{}},
        {R"({"enabled": 0, "autostart": null, "wallpaper": 1})", Settings{}},
        {R"({"frost": false, "intensity": "low", "unknown": [1, 2]})", low_no_frost},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_settings(c.json), c.expected) << c.json;
}

// Both byte order marks are skipped before the object is read.
TEST(Settings, LeadingByteOrderMarksAreSkipped) {
    const std::string two_boms = "\xEF\xBB\xBF\xEF\xBB\xBF{\"over_windows\": true}";
    EXPECT_TRUE(parse_settings(two_boms).over_windows);
}

// Loading a file with an unknown key and keys out of order, then saving, writes the fixed layout:
// the unknown key is dropped, autostart comes before wallpaper, a second load and save gives the
// same bytes, and no temporary file remains beside settings.json. The missing deep folder is
// created by write_file, not by the save.
TEST(Settings, SaveIsByteIdenticalAndKeyOrderIndependentOfInput) {
    TempDir dir;
    const fs::path path = dir.path() / "deep" / "settings.json";
    write_file(path, R"({"wallpaper": true, "frost_after": 15, "autostart": false, "x": 1})");
    const Settings loaded = load_settings(path);
    ASSERT_TRUE(save_settings(path, loaded));
    const std::string first = read_file(path);
    ASSERT_TRUE(save_settings(path, load_settings(path)));
    EXPECT_EQ(read_file(path), first);
    EXPECT_EQ(first.find("\"x\""), std::string::npos);
    EXPECT_LT(first.find("autostart"), first.find("wallpaper"));
    EXPECT_FALSE(fs::exists(dir.path() / "deep" / "settings.json.tmp"));
}

TEST(Settings, MissingOrUnreadableFileGivesDefaults) {
    TempDir dir;
    EXPECT_EQ(load_settings(dir.path() / "nothing.json"), Settings{});
    // a folder where the file should be cannot be read as a file
    fs::create_directories(dir.path() / "settings.json");
    EXPECT_EQ(load_settings(dir.path() / "settings.json"), Settings{});
}

TEST(Settings, FailedSaveLeavesThePreviousFileUntouched) {
    TempDir dir;
    const fs::path path = dir.path() / "settings.json";
    Settings s;
    s.frost = false;
    ASSERT_TRUE(save_settings(path, s));
    const std::string before = read_file(path);
    // A folder in the way of the temporary file makes the write fail.
    fs::create_directories(dir.path() / "settings.json.tmp");
    // The save fails instead of writing elsewhere, and the old contents stay.
    EXPECT_FALSE(save_settings(path, Settings{}));
    EXPECT_EQ(read_file(path), before);
}

// choose_base_folder keeps an absolute APPDATA and otherwise uses the temporary folder. If that
// folder is not absolute either, it is resolved against the current folder, and an empty temporary
// folder gives the current folder itself.
TEST(SettingsPath, AnEmptyOrRelativeAppDataGivesWayToAnAbsoluteFolder) {
    const fs::path temp = "/tmp-folder";
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    ASSERT_FALSE(ec);
    struct Case {
        const char* name;
        std::optional<fs::path> appdata;
        fs::path temp;
        fs::path expected;
        const char* notice;  // nullptr: nothing to log
    } cases[] = {
        {"absolute APPDATA", fs::path("/appdata"), temp, "/appdata", nullptr},
        {"no APPDATA", std::nullopt, temp, temp, nullptr},
        {"empty APPDATA", fs::path(""), temp, temp,
         "settings: APPDATA is empty; using the temporary folder /tmp-folder"},
        {"relative APPDATA", fs::path("roaming"), temp, temp,
         "settings: APPDATA is not an absolute path (\"roaming\"); using the temporary folder "
         "/tmp-folder"},
        {"relative temporary folder too", fs::path("roaming"), "tmp", here / "tmp", nullptr},
        {"no temporary folder", std::nullopt, "", here, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BaseFolder chosen = choose_base_folder(c.appdata, c.temp);
        EXPECT_TRUE(chosen.path.is_absolute()) << chosen.path;
        EXPECT_EQ(fs::weakly_canonical(chosen.path), fs::weakly_canonical(c.expected));
        if (c.notice) {
            EXPECT_EQ(chosen.notice, std::optional<std::string>(c.notice));
        }
        // Whenever APPDATA or the temporary folder was passed over, the log hears of it.
        const bool passed_over = (c.appdata && !c.appdata->is_absolute()) || !c.temp.is_absolute();
        EXPECT_EQ(chosen.notice.has_value(), passed_over);
    }
}

// A start counts as the first only when the status reports the file as not found; a readable
// regular file is not a first start, and neither of these cases logs a notice.
TEST(SettingsPath, AFirstRunOnlyWhenTheFileIsKnownToBeMissing) {
    const auto denied = std::make_error_code(std::errc::permission_denied);
    const auto missing = std::make_error_code(std::errc::no_such_file_or_directory);
    EXPECT_FALSE(first_run_from_status({}, fs::file_type::regular).first_run);
    EXPECT_FALSE(first_run_from_status({}, fs::file_type::regular).notice);
    EXPECT_TRUE(first_run_from_status(missing, fs::file_type::not_found).first_run);
    EXPECT_FALSE(first_run_from_status(missing, fs::file_type::not_found).notice);
    // Existence that cannot be read: not a first start (the first-start save would
    // overwrite the file), and said so.
    const FirstRun unknown = first_run_from_status(denied, fs::file_type::none);
    EXPECT_FALSE(unknown.first_run);
    EXPECT_EQ(unknown.notice, "settings: cannot tell whether settings.json exists (error " +
                                  std::to_string(denied.value()) +
                                  "); not treated as a first start");

    // On the real file system.
    TempDir dir;
    EXPECT_TRUE(first_run_of(dir.path() / "settings.json").first_run);
    std::ofstream(dir.path() / "settings.json") << "{}";
    EXPECT_FALSE(first_run_of(dir.path() / "settings.json").first_run);
    // A file where a folder should be: the path cannot exist.
    EXPECT_TRUE(first_run_of(dir.path() / "settings.json" / "settings.json").first_run);
}

// The development profile keeps its settings under Snowquill-dev and the other profile under
// Nivora, both inside the base folder.
TEST(SettingsPath, ProfilesAndTemporaryFolderFallback) {
    const fs::path temp = "/tmp-folder";
    EXPECT_EQ(base_folder(std::nullopt, temp), temp);
    EXPECT_EQ(base_folder(fs::path("/appdata"), temp), fs::path("/appdata"));
    TempDir dir;
    EXPECT_EQ(settings_path(dir.path(), true), dir.path() / "Snowquill-dev" / "settings.json");
    EXPECT_EQ(settings_path(dir.path(), false), dir.path() / "Nivora" / "settings.json");
    // computing the path creates nothing
    EXPECT_FALSE(fs::exists(dir.path() / "Nivora"));
}

// When only the older Snowquill file exists, settings_path copies it to the new place and keeps
// the original; later calls leave an existing new file alone.
TEST(SettingsPath, OlderFolderIsCarriedOverOnceAndKept) {
    TempDir dir;
    const fs::path old_file = dir.path() / "Snowquill" / "settings.json";
    write_file(old_file, R"({"intensity": "low"})");

    const fs::path path = settings_path(dir.path(), false);
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(load_settings(path).intensity, Intensity::Low);
    EXPECT_TRUE(fs::exists(old_file));

    // Once the new file exists, the old one is never copied again.
    write_file(path, R"({"intensity": "high"})");
    settings_path(dir.path(), false);
    EXPECT_EQ(load_settings(path).intensity, Intensity::High);

    // The development profile never carries anything over.
    TempDir other;
    write_file(other.path() / "Snowquill" / "settings.json", "{}");
    // In the development profile the Snowquill file is not copied, so the path stays missing.
    EXPECT_FALSE(fs::exists(settings_path(other.path(), true)));
}

}  // namespace
}  // namespace nivora
