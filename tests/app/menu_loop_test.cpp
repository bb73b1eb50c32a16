#include "app/menu_loop.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/loop.h"
#include "app/signal_flags.h"
#include "loop_harness.h"
#include "maintenance/deployment.h"
#include "maintenance/log.h"

namespace nivora {
namespace {

// The program on a small simulated desktop, with the menu driven like a user would.
class MenuLoopTest : public ::testing::Test, public testing::LoopHarness {
  protected:
    MenuLoopTest() {
        desk.monitors = {SimDesktop::make_monitor({0, 0, 640, 480})};
        desk.menu.work = {0, 0, 1280, 984};
        desk.menu.cursor = {1250, 1000};  // on the taskbar, near the clock
        config.installed = true;
        config.first_run = false;  // not the first start: no welcome balloon, no settings written
        set_log_path_for_testing(dir.path() / "nivora.log");
        start();
    }
    ~MenuLoopTest() override { set_log_path_for_testing({}); }

    // The "menu: …" lines of the log, in order.
    std::vector<std::string> menu_log() const {
        std::vector<std::string> out;
        std::ifstream in(dir.path() / "nivora.log");
        for (std::string line; std::getline(in, line);) {
            const std::size_t at = line.find("menu: ");
            if (at != std::string::npos) out.push_back(line.substr(at));
        }
        return out;
    }

    PassOutcome pass() { return run_pass(*state, ports); }

    SimMenuWindow& open_panel() {
        raise_flag(signal_flags().menu_requested);
        EXPECT_EQ(pass(), PassOutcome::Continue);
        EXPECT_NE(desk.menu.current(), nullptr);
        return *desk.menu.current();
    }

    // Clicks the centre of the first row of the current page with this command.
    static void click_command(SimMenuWindow& w, PanelCommand c) {
        const PanelLayout l = layout(w.panel());
        for (const MenuRow& row : l.rows) {
            if (row.action.kind == RowAction::Kind::Command && row.action.request.command == c) {
                // The sound switch lies inside the fireworks tile: aim at its right part.
                const float x = row.kind == RowKind::TileSound ? row.rect.x + row.rect.w - 10
                                                               : row.rect.x + row.rect.w / 2;
                w.click(x, row.rect.y + row.rect.h / 2);
                return;
            }
        }
        ADD_FAILURE() << "no row for command " << int(c);
    }
};

TEST(MenuCommands, EveryRequestBecomesItsCommand) {
    // The request's discriminant follows the program's command list one to one.
    for (std::uint8_t i = 0; i < kPanelCommandCount; ++i) {
        const TrayCommand c = tray_command({static_cast<PanelCommand>(i), 0});
        EXPECT_EQ(c.index(), i);
    }
    EXPECT_EQ(command_name(tray_command({PanelCommand::Intensity, 2})), "Intensity(High)");
    EXPECT_EQ(command_name(tray_command({PanelCommand::FrostAfter, 30})), "FrostAfter(30)");
}

TEST(MenuCommands, ViewMirrorsTheSettings) {
    Settings s;
    s.enabled = false;
    s.intensity = Intensity::High;
    s.over_windows = true;
    s.frost = false;
    s.frost_after = 20;
    s.wallpaper = true;
    s.screenshots = true;
    s.salute_sound = false;
    s.autostart = false;
    const PanelView v = panel_view(s, WallpaperBlock::OtherDesktop);
    EXPECT_EQ(v.frost_after_minutes, 20u);
    EXPECT_EQ(v.intensity, 2);
    EXPECT_FALSE(v.snow_on);
    EXPECT_TRUE(v.over_windows_on);
    EXPECT_FALSE(v.frost_on);
    EXPECT_TRUE(v.wallpaper_on);
    EXPECT_TRUE(v.show_in_screenshots_on);
    EXPECT_FALSE(v.fireworks_sound_on);
    EXPECT_FALSE(v.autostart_on);
    EXPECT_EQ(v.wallpaper_block, WallpaperBlock::OtherDesktop);
}

TEST_F(MenuLoopTest, OpensAboveTheCursorAndReopensFresh) {
    SimMenuWindow& first = open_panel();
    EXPECT_EQ(first.rect().width(), 320);
    EXPECT_EQ(first.rect().height(), 588);
    EXPECT_EQ(first.rect().bottom, 984 - 8);  // 12 above the cursor would leave the work area
    EXPECT_EQ(first.rect().right, 1280 - 8);
    EXPECT_TRUE(first.panel().autostart_available);
    EXPECT_EQ(first.panel().view, panel_view(state->settings, WallpaperBlock::None));

    // A second request destroys the open panel and opens a new one on the main page.
    first.click(100, 294 + 10);  // "Frost after" page
    raise_flag(signal_flags().menu_requested);
    pass();
    EXPECT_EQ(desk.menu.opened, 2u);
    EXPECT_EQ(desk.menu.destroyed, 1u);
    EXPECT_EQ(desk.menu.current()->panel().page, MenuPage::Main);
}

TEST_F(MenuLoopTest, SwitchesKeepThePanelOpenAndRefreshIt) {
    SimMenuWindow& w = open_panel();
    const bool over = state->settings.over_windows;
    click_command(w, PanelCommand::OverWindows);
    EXPECT_FALSE(w.panel().closed);
    pass();
    EXPECT_EQ(state->settings.over_windows, !over);
    EXPECT_EQ(load_settings(config.settings_path).over_windows, !over);
    ASSERT_TRUE(state->menu);
    EXPECT_EQ(w.panel().view.over_windows_on, !over);  // refreshed after the command
    EXPECT_FALSE(w.panel().pending_command);

    // The fireworks tile's sound switch flips the sound setting and starts no show.
    const bool sound = state->settings.salute_sound;
    click_command(w, PanelCommand::SaluteSound);
    EXPECT_EQ(w.panel().pending_command->command, PanelCommand::SaluteSound);
    pass();
    EXPECT_EQ(state->settings.salute_sound, !sound);
    EXPECT_EQ(w.panel().view.fireworks_sound_on, !sound);
    EXPECT_TRUE(state->menu);

    // A frost delay chosen on its page: the panel stays there and the check moves.
    w.click(100, 294 + 10);
    ASSERT_EQ(w.panel().page, MenuPage::FrostAfter);
    w.click(100, 86 + 34 * 6 + 10);  // 20 min
    pass();
    EXPECT_EQ(state->settings.frost_after, 20u);
    EXPECT_EQ(w.panel().page, MenuPage::FrostAfter);
    EXPECT_TRUE(layout(w.panel()).rows[7].on);
}

TEST_F(MenuLoopTest, ClosingDropsThePanelAfterTakingItsCommand) {
    SimMenuWindow* w = &open_panel();
    click_command(*w, PanelCommand::Clear);
    EXPECT_FALSE(w->window_exists());
    pass();
    EXPECT_FALSE(state->menu);
    EXPECT_EQ(desk.menu.current(), nullptr);
    // The command was still taken from the closed panel and run.
    EXPECT_EQ(menu_log(), (std::vector<std::string>{"menu: open", "menu: closed", "menu: Clear"}));

    // Escape on the main page, and loss of focus, close it too.
    w = &open_panel();
    w->press_escape();
    pass();
    EXPECT_FALSE(state->menu);
    w = &open_panel();
    w->lose_focus();
    pass();
    EXPECT_FALSE(state->menu);

    // Input while the panel is open does not count as new input.
    w = &open_panel();
    desk.last_input = 777;
    pass();
    EXPECT_EQ(state->frost_rules.last_input, 777u);
}

TEST_F(MenuLoopTest, QuitFromThePanelEndsTheProgram) {
    SimMenuWindow& w = open_panel();
    click_command(w, PanelCommand::Quit);
    EXPECT_EQ(pass(), PassOutcome::Shutdown);
    EXPECT_FALSE(desk.tray_icon);
    shut_down(*state);
    EXPECT_FALSE(state->menu);
}

TEST_F(MenuLoopTest, SignalsRefreshTheOpenPanel) {
    SimMenuWindow& w = open_panel();
    const auto before = w.repaints();
    state->settings.enabled = !state->settings.enabled;
    raise_flag(signal_flags().update_state_changed);
    pass();
    EXPECT_EQ(w.repaints(), before + 1);
    EXPECT_EQ(w.panel().view.snow_on, state->settings.enabled);
    raise_flag(signal_flags().report_finished);
    pass();
    EXPECT_EQ(w.repaints(), before + 2);
}

TEST_F(MenuLoopTest, AboutPageFactsComeFromTheServices) {
    SimMenuWindow& w = open_panel();
    for (bool english : {true, false}) {
        const PanelFacts f = w.panel().facts(english);
        std::string domain(site_origin(english));
        domain.erase(0, std::string("https://").size());
        EXPECT_EQ(f.website, domain);
        EXPECT_EQ(f.update_check, 0);  // no updater in the development profile
        EXPECT_EQ(f.report, 0);
    }
}

TEST_F(MenuLoopTest, NoWindowNoPanel) {
    desk.menu.fail = true;
    raise_flag(signal_flags().menu_requested);
    EXPECT_EQ(pass(), PassOutcome::Continue);
    EXPECT_FALSE(state->menu);
    EXPECT_EQ(pass(), PassOutcome::Continue);
}

TEST_F(MenuLoopTest, DevelopmentBuildOffersNoAutostart) {
    state->config.installed = false;
    SimMenuWindow& w = open_panel();
    EXPECT_FALSE(w.panel().autostart_available);
    const MenuRow row = layout(w.panel()).rows[13];
    w.click(row.rect.x + 20, row.rect.y + 10);
    EXPECT_FALSE(w.panel().pending_command);
}

}  // namespace
}  // namespace nivora
