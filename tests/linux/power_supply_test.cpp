/*
 * Checks how the power-supply reader turns a folder of supply folders, laid out as the kernel
 * does, into an on-battery answer. Each case builds its folders under a temporary directory with
 * make_supply, then passes the root to on_battery_in or read_power_supplies. Where nothing can be
 * told, the answer is nullopt.
 */
#include "linux/power_supply.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "test_support/temp_dir.h"

namespace nivora {
namespace {

// One supply folder: attribute name → contents as the kernel writes them (with a
// newline); a value of nullptr makes the attribute a folder, which cannot be read as a
// file whoever runs the test.
using Attributes = std::map<std::string, const char*>;

void make_supply(const std::filesystem::path& root, const std::string& name,
                 const Attributes& attributes) {
    const auto folder = root / name;
    std::filesystem::create_directories(folder);
    for (const auto& [file, text] : attributes) {
        if (text == nullptr) {
            std::filesystem::create_directory(folder / file);
        } else {
            std::ofstream(folder / file) << text;
        }
    }
}

TEST(PowerSupply, OnBatteryFromTheSupplyFolder) {
    struct Supply {
        const char* name;
        Attributes attributes;
    };
    struct Case {
        const char* name;
        std::vector<Supply> supplies;
        std::optional<bool> on_battery;
    };
    const Attributes mains_on{{"type", "Mains\n"}, {"online", "1\n"}};
    const Attributes mains_off{{"type", "Mains\n"}, {"online", "0\n"}};
    const Attributes discharging{{"type", "Battery\n"}, {"status", "Discharging\n"}};
    const Attributes charging{{"type", "Battery\n"}, {"status", "Charging\n"}};
    const Attributes full{{"type", "Battery\n"}, {"status", "Full\n"}};
    const Attributes unknown{{"type", "Battery\n"}, {"status", "Unknown\n"}};
    const Attributes mouse{
        {"type", "Battery\n"}, {"status", "Discharging\n"}, {"scope", "Device\n"}};
    // Any supply with online 1, whether Mains, USB or UPS, means not on battery. Otherwise a
    // discharging system battery means on battery, and so does an offline supply next to a battery
    // of unknown state. A charging, full or not-charging battery alone means not on battery.
    // Batteries with scope Device are left out, values are trimmed of spaces and newlines, and an
    // online value other than 0 or 1 tells nothing.
    const Case cases[] = {
        {"no supply at all (a desktop)", {}, std::nullopt},
        {"laptop on mains", {{"AC", mains_on}, {"BAT0", charging}}, false},
        {"laptop on battery", {{"AC", mains_off}, {"BAT0", discharging}}, true},
        {"mains online wins over a draining battery",
         {{"AC", mains_on}, {"BAT0", discharging}},
         false},
        {"full battery, no mains folder", {{"BAT0", full}}, false},
        {"battery held at its limit",
         {{"BAT0", {{"type", "Battery\n"}, {"status", "Not charging\n"}}}},
         false},
        {"one battery full, the other giving power", {{"BAT0", full}, {"BAT1", discharging}}, true},
        {"mains offline, battery state unknown", {{"AC", mains_off}, {"BAT0", unknown}}, true},
        {"mains offline and no battery", {{"AC", mains_off}}, std::nullopt},
        {"USB-C charger online",
         {{"ucsi-0", {{"type", "USB\n"}, {"online", "1\n"}}}, {"BAT0", unknown}},
         false},
        {"only a mouse's battery, draining", {{"hid-mouse", mouse}}, std::nullopt},
        {"a mouse's draining battery on a laptop on mains",
         {{"AC", mains_on}, {"hid-mouse", mouse}},
         false},
        {"a UPS on the line",
         {{"ups", {{"type", "UPS\n"}, {"online", "1\n"}, {"status", "Full\n"}}}},
         false},
        {"a UPS giving power",
         {{"ups", {{"type", "UPS\n"}, {"online", "0\n"}, {"status", "Discharging\n"}}}},
         true},
        {"unreadable online and status",
         {{"AC", {{"type", "Mains\n"}, {"online", nullptr}}},
          {"BAT0", {{"type", "Battery\n"}, {"status", nullptr}}}},
         std::nullopt},
        {"unreadable type: the supply is left out",
         {{"AC", {{"type", nullptr}, {"online", "1\n"}}}, {"BAT0", discharging}},
         true},
        {"values without a newline, with spaces around",
         {{"AC", {{"type", "Mains"}, {"online", " 0 "}}},
          {"BAT0", {{"type", "Battery"}, {"status", "Unknown"}}}},
         true},
        {"charging battery, no mains folder", {{"BAT0", charging}}, false},
        {"an online value that is not 0 or 1",
         {{"AC", {{"type", "Mains\n"}, {"online", "2\n"}}}, {"BAT0", unknown}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // A fresh temporary folder for each case keeps one case's supplies out of the next.
        for (const Supply& s : c.supplies) make_supply(dir.path(), s.name, s.attributes);
        EXPECT_EQ(on_battery_in(dir.path()), c.on_battery) << c.name;
    }
}

TEST(PowerSupply, MissingFolderTellsNothing) {
    TempDir dir;
    EXPECT_EQ(on_battery_in(dir.path() / "absent"), std::nullopt);
    // A missing root gives an empty list rather than an error.
    EXPECT_TRUE(read_power_supplies(dir.path() / "absent").empty());
    // A plain file where the folder should be.
    std::ofstream(dir.path() / "file") << "Mains\n";
    EXPECT_EQ(on_battery_in(dir.path() / "file"), std::nullopt);
}

TEST(PowerSupply, ReadsEachSupplysAttributes) {
    TempDir dir;
    make_supply(dir.path(), "BAT0",
                {{"type", "Battery\n"}, {"status", "Not charging\n"}, {"scope", "System\n"}});
    make_supply(dir.path(), "AC", {{"type", "Mains\n"}, {"online", "1\n"}});
    std::vector<PowerSupply> s = read_power_supplies(dir.path());
    ASSERT_EQ(s.size(), 2u);
    if (s[0].type != "Mains") std::swap(s[0], s[1]);  // in the folder's own order
    EXPECT_EQ(s[0].type, "Mains");
    // An absent attribute reads as nullopt for online and as an empty string for status, and the
    // kernel's trailing newline is stripped from values that are present.
    EXPECT_EQ(s[0].online, true);
    EXPECT_EQ(s[0].status, "");
    EXPECT_EQ(s[1].type, "Battery");
    EXPECT_EQ(s[1].online, std::nullopt);
    EXPECT_EQ(s[1].status, "Not charging");
    EXPECT_EQ(s[1].scope, "System");
}

}  // namespace
}  // namespace nivora
