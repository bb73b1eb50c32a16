#include "linux/tray_choice.h"

#include <gtest/gtest.h>

#include <string>

namespace nivora {
namespace {

TEST(TrayChoice, WatcherFirstThenSystemTrayThenNone) {
    struct Case {
        bool watcher, manager;
        TrayKind kind;
        const char* log_part;  // nullptr: nothing to log
    };
    const Case cases[] = {
        {true, true, TrayKind::StatusNotifier, nullptr},  // both: the watcher wins
        {true, false, TrayKind::StatusNotifier, nullptr},
        {false, true, TrayKind::XEmbed, "docks in the system tray"},
        {false, false, TrayKind::None, "no system tray"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.watcher) + " " + std::to_string(c.manager));
        const TrayChoice choice = choose_tray(c.watcher, c.manager);
        EXPECT_EQ(choice.kind, c.kind);
        if (c.log_part == nullptr) {
            EXPECT_TRUE(choice.log.empty());
        } else {
            // Every fallback starts as the log line the desktop checks look for.
            EXPECT_TRUE(choice.log.starts_with("tray: no status notifier watcher"));
            EXPECT_NE(choice.log.find(c.log_part), std::string_view::npos);
        }
    }
    // With neither, the log tells that a second start still opens the menu.
    EXPECT_NE(choose_tray(false, false).log.find("a second start opens the menu"),
              std::string_view::npos);
}

}  // namespace
}  // namespace nivora
