/*
 * Tests of the autostart plan, of what counts as an installed build, and of the signal flags that
 * the loop reads once or as levels.
 */
#include "app/autostart.h"

#include <gtest/gtest.h>

#include "app/signal_flags.h"

namespace nivora {
namespace {

// Every case deletes the legacy entry; only switching off deletes the current one, and only a
// known path sets a value, quoted in double quotes.
TEST(Autostart, PlanFollowsTheThreeCases) {
    const std::string path = R"(C:\Program Files\Nivora\nivora.exe)";
    const AutostartPlan on = plan_autostart(true, path);
    EXPECT_EQ(on.set_value, "\"" + path + "\"");
    EXPECT_TRUE(on.delete_legacy);
    EXPECT_FALSE(on.delete_current);

    const AutostartPlan no_path = plan_autostart(true, std::nullopt);
    EXPECT_FALSE(no_path.set_value);
    EXPECT_TRUE(no_path.delete_legacy);
    EXPECT_FALSE(no_path.delete_current);

    const AutostartPlan off = plan_autostart(false, path);
    EXPECT_FALSE(off.set_value);
    EXPECT_TRUE(off.delete_legacy);
    EXPECT_TRUE(off.delete_current);
}

TEST(Autostart, InstalledMeansOutsideTheBuildTree) {
    struct Case {
        std::optional<std::string> path;
        bool installed;
    } cases[] = {
        {R"(C:\Program Files\Nivora\nivora.exe)", true},
        {R"(Z:\work\main\target\windows\src\win32\nivora.exe)", false},
        {R"(C:\src\Target\nivora.exe)", true},  // the rule is case-sensitive
        {R"(C:\target.exe)", true},
        {std::nullopt, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_installed_build(c.path), c.installed) << c.path.value_or("<none>");
}

TEST(SignalFlags, OneShotFlagsAreConsumedOnce) {
    SignalFlags flags;
    EXPECT_FALSE(take_flag(flags.menu_requested));
    // Two raises before a take still yield a single true, while a level stays set however often it
    // is read.
    raise_flag(flags.menu_requested);
    raise_flag(flags.menu_requested);
    EXPECT_TRUE(take_flag(flags.menu_requested));
    EXPECT_FALSE(take_flag(flags.menu_requested));
    set_level(flags.locked, true);
    EXPECT_TRUE(level(flags.locked));
    EXPECT_TRUE(level(flags.locked));
}

}  // namespace
}  // namespace nivora
