// Which key lands in which field, a record far from the defaults, and saves that a
// kill cannot tear.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "app/settings.h"
#include "base/rng.h"
#include "settings_records.h"
#include "test_support/temp_dir.h"

extern char** environ;

namespace nivora {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SettingsKeys, EachKeyChangesExactlyItsOwnField) {
    struct Case {
        const char* member;  // one key and its value, as the store writes them
        void (*change)(Settings&);
    };
    const Case cases[] = {
        {R"("autostart": false)", [](Settings& s) { s.autostart = false; }},
        {R"("enabled": false)", [](Settings& s) { s.enabled = false; }},
        {R"("frost": false)", [](Settings& s) { s.frost = false; }},
        {R"("frost_after": 20)", [](Settings& s) { s.frost_after = 20; }},
        {R"("intensity": "low")", [](Settings& s) { s.intensity = Intensity::Low; }},
        {R"("intensity": "high")", [](Settings& s) { s.intensity = Intensity::High; }},
        {R"("over_windows": true)", [](Settings& s) { s.over_windows = true; }},
        {R"("salute_sound": false)", [](Settings& s) { s.salute_sound = false; }},
        {R"("screenshots": true)", [](Settings& s) { s.screenshots = true; }},
        {R"("wallpaper": true)", [](Settings& s) { s.wallpaper = true; }},
    };
    for (const auto& c : cases) {
        Settings expected;
        c.change(expected);
        ASSERT_NE(expected, Settings{}) << c.member << ": the case must change something";
        EXPECT_EQ(parse_settings(std::string("{") + c.member + "}"), expected) << c.member;
        // And the writer puts the field back under the same key.
        EXPECT_NE(serialize_settings(expected).find(std::string("  ") + c.member),
                  std::string::npos)
            << c.member;
    }
}

TEST(SettingsKeys, ARecordAwayFromEveryDefaultSurvivesTheRoundTrip) {
    const Settings record = test::settings_record_b();
    // Field by field, every one differs from its default.
    const Settings d;
    EXPECT_NE(record.frost_after, d.frost_after);
    EXPECT_NE(record.intensity, d.intensity);
    EXPECT_NE(record.enabled, d.enabled);
    EXPECT_NE(record.autostart, d.autostart);
    EXPECT_NE(record.over_windows, d.over_windows);
    EXPECT_NE(record.frost, d.frost);
    EXPECT_NE(record.wallpaper, d.wallpaper);
    EXPECT_NE(record.screenshots, d.screenshots);
    EXPECT_NE(record.salute_sound, d.salute_sound);

    TempDir dir;
    const fs::path path = dir.path() / "settings.json";
    ASSERT_TRUE(save_settings(path, record));
    EXPECT_EQ(read_file(path),
              "{\n"
              "  \"autostart\": false,\n"
              "  \"enabled\": false,\n"
              "  \"frost\": false,\n"
              "  \"frost_after\": 30,\n"
              "  \"intensity\": \"high\",\n"
              "  \"over_windows\": true,\n"
              "  \"salute_sound\": false,\n"
              "  \"screenshots\": true,\n"
              "  \"wallpaper\": true\n"
              "}");
    EXPECT_EQ(load_settings(path), record);
}

// A child saves the two records in turn, one byte on its standard output after each
// save; it is killed after a seeded number of saves, wherever the next save has got
// to. settings.json must then hold one record or the other, whole.
TEST(SettingsSave, AKilledSaverLeavesTheOldOrTheNewRecord) {
    TempDir dir;
    const fs::path path = dir.path() / "settings.json";
    const std::string a = serialize_settings(test::settings_record_a());
    const std::string b = serialize_settings(test::settings_record_b());
    ASSERT_TRUE(save_settings(path, test::settings_record_a()));

    XorShift64 rng(0x5eed5a7e1157ULL);
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string program = NIVORA_SETTINGS_SAVER;
        std::string target = path.string();
        char* argv[] = {program.data(), target.data(), nullptr};
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);

        const auto saves = static_cast<int>(rng.next() % 12);
        for (int i = 0; i < saves; ++i) {
            char byte = 0;
            ASSERT_EQ(::read(out[0], &byte, 1), 1) << "the saver ended early";
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(out[0]);
        EXPECT_TRUE(WIFSIGNALED(status));

        const std::string now = read_file(path);
        EXPECT_TRUE(now == a || now == b) << "torn settings.json: \"" << now << "\"";
    }
}

}  // namespace
}  // namespace nivora
