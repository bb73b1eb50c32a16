/*
 * Tests for the menu panel's geometry and input: `layout` turns a `MenuPanel` into an ordered list
 * of rows with rectangles, texts, states and actions, and the input functions (`hit_test`,
 * `mouse_move`, `click`, `escape`, `mouse_leave`, `refresh`) read that same layout to change the
 * panel's hover, page, pending command and closed flag. Each test builds a panel, changes only the
 * fields it checks, and compares against rectangles and strings in DIPs. The last tests cover the
 * pure helpers that decode message coordinates, convert DIPs to pixels, pick the anchor point and
 * place the window inside the work area.
 */
#include "menu/menu_panel.h"

#include <gtest/gtest.h>

namespace nivora {
namespace {

// Tests that compare English strings start from this panel, so their expected texts come from the
// explicit flag on `english`.
MenuPanel english_panel() {
    MenuPanel p;
    p.english = true;
    return p;
}

// The centre of a row's rectangle.
PointF centre(const MenuRow& r) {
    // Clicks and moves aim at the centre, well away from the half-open right and bottom edges that
    // `hit_test` excludes.
    return {r.rect.x + r.rect.w / 2, r.rect.y + r.rect.h / 2};
}

// The index of the first row with this action, or -1.
int find_command(const PanelLayout& l, PanelCommand c) {
    // Only rows whose action kind is Command are compared, so OpenPage, Back and Inert rows never
    // match through their unused request. The first match wins; -1 lets callers assert that a
    // command is present or absent.
    for (std::size_t i = 0; i < l.rows.size(); ++i)
        if (l.rows[i].action.kind == RowAction::Kind::Command &&
            l.rows[i].action.request.command == c)
            return static_cast<int>(i);
    return -1;
}

// The main page without an update offer: 4 tiles, the sound switch, 3 density stops, 7 plain rows
// and 2 footer buttons make 17 rows in this fixed order, 588 DIPs tall.
TEST(MenuLayout, MainPageRowsAndRectangles) {
    MenuPanel p = english_panel();
    // 10 minutes feeds both "after 10 min" on the frost tile and "10 min" on the chevron row;
    // intensity 2 selects the stop whose argument is 2, which is the third stop.
    p.view.frost_after_minutes = 10;
    p.view.intensity = 2;
    const PanelLayout l = layout(p);
    ASSERT_EQ(l.rows.size(), 17u);
    EXPECT_FLOAT_EQ(l.content_height, 588.0f);

    // y0 = 46 without an update, y1 = y0 + 248.
    const float y0 = 46, y1 = y0 + 248;
    // One row's expected kind, rectangle and action; command and argument are only checked when
    // the action is a Command.
    struct Expect {
        RowKind kind;
        float x, y, w, h;
        RowAction::Kind action;
        PanelCommand command;
        std::uint32_t argument;
    } expected[] = {
        {RowKind::Tile, 12, y0, 144, 80, RowAction::Kind::Command, PanelCommand::Toggle, 0},
        {RowKind::Tile, 164, y0, 144, 80, RowAction::Kind::Command, PanelCommand::Frost, 0},
        {RowKind::Tile, 12, y0 + 88, 144, 80, RowAction::Kind::Command, PanelCommand::Wallpaper, 0},
        {RowKind::Tile, 164, y0 + 88, 144, 80, RowAction::Kind::Command, PanelCommand::Salute, 0},
        {RowKind::TileSound, 235, y0 + 98, 68, 26, RowAction::Kind::Command,
         PanelCommand::SaluteSound, 0},
        {RowKind::DensityStop, 12, y0 + 208, 296.0f / 3, 28, RowAction::Kind::Command,
         PanelCommand::Intensity, 0},
        {RowKind::DensityStop, 12 + 296.0f / 3, y0 + 208, 296.0f / 3, 28, RowAction::Kind::Command,
         PanelCommand::Intensity, 1},
        {RowKind::DensityStop, 12 + 2 * 296.0f / 3, y0 + 208, 296.0f / 3, 28,
         RowAction::Kind::Command, PanelCommand::Intensity, 2},
        {RowKind::Row, 8, y1, 304, 34, RowAction::Kind::OpenPage, {}, 0},
        {RowKind::Row, 8, y1 + 34, 304, 34, RowAction::Kind::Command, PanelCommand::FreezeNow, 0},
        {RowKind::Row, 8, y1 + 68, 304, 34, RowAction::Kind::Command, PanelCommand::Clear, 0},
        {RowKind::Row, 8, y1 + 102, 304, 34, RowAction::Kind::Command, PanelCommand::OverWindows,
         0},
        {RowKind::Row, 8, y1 + 136, 304, 34, RowAction::Kind::Command, PanelCommand::Screenshots,
         0},
        {RowKind::Row, 8, y1 + 170, 304, 34, RowAction::Kind::Command, PanelCommand::Autostart, 0},
        {RowKind::Row, 8, y1 + 204, 304, 34, RowAction::Kind::Command, PanelCommand::Quit, 0},
        {RowKind::FooterButton, 12, y1 + 252, 148, 30, RowAction::Kind::OpenPage, {}, 0},
        {RowKind::FooterButton, 160, y1 + 252, 148, 30, RowAction::Kind::Command,
         PanelCommand::Support, 0},
    };
    // Indexed by row, so the size assertion of 17 above keeps this loop inside the 17-entry table.
    for (std::size_t i = 0; i < l.rows.size(); ++i) {
        const MenuRow& r = l.rows[i];
        const Expect& e = expected[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(r.kind, e.kind);
        // The density stops are 296 / 3 ≈ 98.667 wide, a value that is not exact in float, so x
        // and w are compared with a tolerance.
        EXPECT_NEAR(r.rect.x, e.x, 1e-4);
        EXPECT_FLOAT_EQ(r.rect.y, e.y);
        EXPECT_NEAR(r.rect.w, e.w, 1e-4);
        EXPECT_FLOAT_EQ(r.rect.h, e.h);
        EXPECT_EQ(r.action.kind, e.action);
        if (e.action == RowAction::Kind::Command) {
            EXPECT_EQ(r.action.request.command, e.command);
            EXPECT_EQ(r.action.request.argument, e.argument);
        }
    }
    // OpenPage rows carry their destination in `target` rather than in a request.
    EXPECT_EQ(l.rows[8].action.target, MenuPage::FrostAfter);
    EXPECT_EQ(l.rows[15].action.target, MenuPage::About);

    // Texts and states.
    EXPECT_EQ(l.rows[0].value, "falling");
    EXPECT_EQ(l.rows[1].value, "after 10 min");
    EXPECT_EQ(l.rows[2].value, "off");
    EXPECT_EQ(l.rows[3].value, "launch");
    // The fireworks tile reads "launch" and is never shown as on in the default state.
    EXPECT_FALSE(l.rows[3].on);
    EXPECT_EQ(l.rows[8].value, "10 min");
    EXPECT_EQ(l.rows[8].style, RowStyle::ValueChevron);
    EXPECT_EQ(l.rows[10].label, "Clear snowdrifts");
    EXPECT_EQ(l.rows[11].style, RowStyle::Switch);
    EXPECT_EQ(l.rows[15].label, "About");
    // All three stops report the same current stop, numbered from 1 (intensity 2 gives 3); only
    // the stop at index 7 carries `on`.
    for (int k = 5; k <= 7; ++k) EXPECT_EQ(l.rows[k].current_stop, 3);
    EXPECT_TRUE(l.rows[7].on);
    EXPECT_FALSE(l.rows[6].on);
}

// The wallpaper tile: on shows "on"; a wallpaper that is on but blocked reads as off with
// the reason; off stays "off" whatever blocked it before. A click always sends the switch.
TEST(MenuLayout, WallpaperTileSaysWhyItIsNotShown) {
    // One language and wallpaper state, with the subtitle and the on flag the tile must show.
    struct Case {
        bool on;
        WallpaperBlock block;
        bool english;
        const char* subtitle;
        bool tile_on;
    } cases[] = {
        {true, WallpaperBlock::None, true, "on", true},
        {true, WallpaperBlock::None, false, "включены", true},
        {false, WallpaperBlock::None, true, "off", false},
        {true, WallpaperBlock::OtherDesktop, true, "icons in the way", false},
        {true, WallpaperBlock::OtherDesktop, false, "мешают значки", false},
        {false, WallpaperBlock::OtherDesktop, true, "off", false},
        {false, WallpaperBlock::OtherDesktop, false, "выкл.", false},
    };
    // Each case uses a fresh panel so that no earlier click or state leaks into the next.
    for (const Case& c : cases) {
        MenuPanel p;
        p.english = c.english;
        p.view.wallpaper_on = c.on;
        p.view.wallpaper_block = c.block;
        const PanelLayout l = layout(p);
        const int i = find_command(l, PanelCommand::Wallpaper);
        ASSERT_GE(i, 0);
        const MenuRow& tile = l.rows[static_cast<std::size_t>(i)];
        SCOPED_TRACE(c.subtitle);
        EXPECT_EQ(tile.tile, TileKind::Wallpaper);
        EXPECT_EQ(tile.value, c.subtitle);
        EXPECT_EQ(tile.on, c.tile_on);
        const PointF at = centre(tile);
        // Wallpaper is not a closing command, so the click repaints and leaves the switch queued
        // in `pending_command`.
        EXPECT_EQ(click(p, at.x, at.y), PanelReaction::Repaint);
        ASSERT_TRUE(p.pending_command);
        EXPECT_EQ(p.pending_command->command, PanelCommand::Wallpaper);
    }
}

// An update offer adds one row at the top: 626 − 588 = 38 DIPs, so the snow tile moves from 46 to
// 84 and everything below shifts by the same 38.
TEST(MenuLayout, UpdateRowShiftsTheMainPage) {
    MenuPanel p = english_panel();
    p.update_version = "1.0.5";
    const PanelLayout l = layout(p);
    ASSERT_EQ(l.rows.size(), 18u);
    EXPECT_FLOAT_EQ(l.content_height, 626.0f);
    // The free `content_height` agrees with the layout's own height on the main page.
    EXPECT_FLOAT_EQ(content_height(p), 626.0f);
    const MenuRow& u = l.rows[0];
    EXPECT_FLOAT_EQ(u.rect.y, 46.0f);
    EXPECT_EQ(u.label, "Update to version 1.0.5");
    EXPECT_TRUE(u.emphasis);
    EXPECT_EQ(u.style, RowStyle::ValueChevron);
    // The offer keeps the chevron style but shows no value text next to its label.
    EXPECT_TRUE(u.value.empty());
    EXPECT_EQ(u.action.request.command, PanelCommand::Update);
    EXPECT_FLOAT_EQ(l.rows[1].rect.y, 84.0f);                  // snow tile at y0
    EXPECT_FLOAT_EQ(l.rows.back().rect.y, 84.0f + 248 + 252);  // footer
}

// The frost page is Back plus the nine minute choices, 34 DIPs apart from y 86; the last choice
// ends at 86 + 9 × 34 = 392.
TEST(MenuLayout, FrostPageChoicesAndCheck) {
    MenuPanel p = english_panel();
    p.page = MenuPage::FrostAfter;
    p.view.frost_after_minutes = 15;
    const PanelLayout l = layout(p);
    EXPECT_FLOAT_EQ(l.content_height, 404.0f);
    ASSERT_EQ(l.rows.size(), 10u);
    EXPECT_EQ(l.rows[0].action.kind, RowAction::Kind::Back);
    EXPECT_EQ(l.rows[0].label, "Back");
    const std::uint32_t minutes[] = {1, 2, 3, 5, 10, 15, 20, 30, 60};
    for (std::size_t i = 0; i < 9; ++i) {
        const MenuRow& r = l.rows[i + 1];
        EXPECT_FLOAT_EQ(r.rect.y, 86.0f + 34.0f * i);
        EXPECT_EQ(r.style, RowStyle::Check);
        // Only the choice equal to the view's 15 minutes is checked.
        EXPECT_EQ(r.on, minutes[i] == 15) << i;
        EXPECT_EQ(r.action.request.command, PanelCommand::FrostAfter);
        EXPECT_EQ(r.action.request.argument, minutes[i]);
        EXPECT_EQ(r.label, std::to_string(minutes[i]) + " min");
    }
    // The window keeps the main page's height.
    EXPECT_FLOAT_EQ(content_height(p), 588.0f);
}

// The Russian About page adds the Channel row, so it has one more row and its update and report
// rows, as well as its height, sit 34 DIPs lower (246 → 280, 326 → 360).
TEST(MenuLayout, AboutPageByLanguage) {
    struct Case {
        bool english;
        std::size_t rows;
        float update_y;
        float height;
    } cases[] = {{true, 5, 246, 326}, {false, 6, 280, 360}};
    for (const Case& c : cases) {
        MenuPanel p;
        p.english = c.english;
        p.page = MenuPage::About;
        // Status 2 for both the update check and the report; "NV-42" becomes the report row's
        // value and "example.org" the site row's value.
        p.facts = [](bool) { return PanelFacts{2, 2, "NV-42", "example.org"}; };
        const PanelLayout l = layout(p);
        SCOPED_TRACE(c.english);
        ASSERT_EQ(l.rows.size(), c.rows);
        EXPECT_FLOAT_EQ(l.content_height, c.height);
        EXPECT_EQ(l.rows[1].kind, RowKind::AboutCard);
        EXPECT_EQ(l.rows[1].action.kind, RowAction::Kind::Inert);
        EXPECT_EQ(l.rows[1].label, "Nivora 1.0.4");
        EXPECT_EQ(l.rows[2].value, "example.org");
        EXPECT_EQ(l.rows[2].action.request.command, PanelCommand::About);
        const int channel = find_command(l, PanelCommand::Channel);
        EXPECT_EQ(channel >= 0, !c.english);
        // The update row and the report row are always the last two, in that order, whatever rows
        // come before them.
        const MenuRow& update = l.rows[c.rows - 2];
        EXPECT_FLOAT_EQ(update.rect.y, c.update_y);
        EXPECT_EQ(update.action.request.command, PanelCommand::CheckUpdates);
        EXPECT_EQ(update.value, c.english ? "up to date" : "последняя версия");
        const MenuRow& report = l.rows[c.rows - 1];
        EXPECT_FLOAT_EQ(report.rect.y, c.update_y + 34);
        EXPECT_EQ(report.value, "NV-42");
    }
}

// Status codes map to texts: 1 is in progress, 3 is "no connection", and both 0 and the
// out-of-range 9 give an empty value.
TEST(MenuLayout, AboutPageStatusesAndUpdateOffer) {
    MenuPanel p = english_panel();
    p.page = MenuPage::About;
    struct Case {
        std::uint8_t check, report;
        const char* check_text;
        const char* report_text;
    } cases[] = {{1, 1, "checking…", "sending…"},
                 {3, 3, "no connection", "no connection"},
                 {0, 0, "", ""},
                 {9, 9, "", ""}};
    for (const Case& c : cases) {
        // Captured by value, so each layout sees only its own case; the bool argument is ignored
        // here.
        p.facts = [c](bool) { return PanelFacts{c.check, c.report, "NV-1", "x"}; };
        const PanelLayout l = layout(p);
        EXPECT_EQ(l.rows[3].value, c.check_text);
        EXPECT_EQ(l.rows[4].value, c.report_text);
    }
    // With a version offered, the update row at index 3 turns into the emphasised offer instead of
    // the check row.
    p.update_version = "2.0.0";
    const PanelLayout l = layout(p);
    EXPECT_EQ(l.rows[3].label, "Update to version 2.0.0");
    EXPECT_EQ(l.rows[3].action.request.command, PanelCommand::Update);
    EXPECT_TRUE(l.rows[3].emphasis);
}

// The autostart label follows the desktop and the language; whether autostart is available only
// decides between a Command and an Inert action.
TEST(MenuLayout, TheDesktopNamesTheAutostartRow) {
    struct Case {
        PanelDesktop desktop;
        bool english;
        const char* label;
    } cases[] = {{PanelDesktop::Windows, true, "Start with Windows"},
                 {PanelDesktop::Windows, false, "Запуск с Windows"},
                 {PanelDesktop::Linux, true, "Start at login"},
                 {PanelDesktop::Linux, false, "Запуск при входе"}};
    for (const Case& c : cases) {
        for (const bool available : {true, false}) {
            MenuPanel p;
            p.desktop = c.desktop;
            p.english = c.english;
            p.autostart_available = available;
            const PanelLayout l = layout(p);
            // The autostart row sits between the screenshots row and Quit either way.
            const int quit = find_command(l, PanelCommand::Quit);
            // Quit must be found and must not be the first row, so `quit - 1` is a valid index.
            ASSERT_GT(quit, 0);
            EXPECT_EQ(l.rows[quit - 1].label, c.label) << available;
            EXPECT_EQ(l.rows[quit - 1].action.kind,
                      available ? RowAction::Kind::Command : RowAction::Kind::Inert);
        }
    }
}

// The About card's value names the system the desktop setting selects.
TEST(MenuLayout, TheDesktopNamesTheSystemOnTheAboutCard) {
    struct Case {
        PanelDesktop desktop;
        bool english;
        const char* description;
    } cases[] = {{PanelDesktop::Windows, true, "Snow and winter atmosphere for Windows"},
                 {PanelDesktop::Windows, false, "Снег и зимняя атмосфера для Windows"},
                 {PanelDesktop::Linux, true, "Snow and winter atmosphere for Linux"},
                 {PanelDesktop::Linux, false, "Снег и зимняя атмосфера для Linux"}};
    for (const Case& c : cases) {
        MenuPanel p;
        p.desktop = c.desktop;
        p.english = c.english;
        p.page = MenuPage::About;
        const PanelLayout l = layout(p);
        ASSERT_GT(l.rows.size(), 1u);
        ASSERT_EQ(l.rows[1].kind, RowKind::AboutCard);
        EXPECT_EQ(l.rows[1].value, c.description);
    }
}

// Without updates the check row disappears: one row fewer and 34 DIPs less than with it (326 →
// 292, 360 → 326), and the report row moves up into its place.
TEST(MenuLayout, AboutPageWithoutUpdatesHasNoUpdateRow) {
    struct Case {
        bool english;
        std::size_t rows;
        float report_y;
        float height;
    } cases[] = {{true, 4, 246, 292}, {false, 5, 280, 326}};
    for (const Case& c : cases) {
        MenuPanel p;
        p.english = c.english;
        p.updates_available = false;
        p.page = MenuPage::About;
        p.facts = [](bool) { return PanelFacts{2, 2, "NV-42", "example.org"}; };
        const PanelLayout l = layout(p);
        SCOPED_TRACE(c.english);
        ASSERT_EQ(l.rows.size(), c.rows);
        EXPECT_EQ(find_command(l, PanelCommand::CheckUpdates), -1);
        EXPECT_EQ(find_command(l, PanelCommand::Update), -1);
        const MenuRow& report = l.rows.back();
        EXPECT_EQ(report.action.request.command, PanelCommand::SendReport);
        EXPECT_FLOAT_EQ(report.rect.y, c.report_y);
        EXPECT_FLOAT_EQ(l.content_height, c.height);
        // The panel keeps the main page's size, which has no update row either.
        EXPECT_FLOAT_EQ(content_height(p), content_height(MenuPanel{}));
    }
}

TEST(MenuHitTest, LastRowWinsAndEdgesAreHalfOpen) {
    MenuPanel p = english_panel();
    const PanelLayout l = layout(p);
    // Inside the sound switch, which lies inside the fireworks tile.
    EXPECT_EQ(hit_test(p, 240, 46 + 100), 4u);
    // In the fireworks tile outside the switch.
    EXPECT_EQ(hit_test(p, 170, 46 + 150), 3u);
    // Left and top edges belong to the row, right and bottom edges do not.
    const MenuRow& quit = l.rows[14];
    // The top-left corner is inside the rectangle.
    EXPECT_EQ(hit_test(p, quit.rect.x, quit.rect.y), 14u);
    EXPECT_EQ(hit_test(p, quit.rect.x + quit.rect.w - 0.01f, quit.rect.y + quit.rect.h - 0.01f),
              14u);
    // The right edge and anything left of x belong to no row.
    EXPECT_EQ(hit_test(p, quit.rect.x + quit.rect.w, quit.rect.y + 5), std::nullopt);
    EXPECT_EQ(hit_test(p, quit.rect.x - 0.01f, quit.rect.y + 5), std::nullopt);
    // The header and the gap between tiles hit nothing.
    EXPECT_EQ(hit_test(p, 100, 20), std::nullopt);
    // x 160 falls in the gap between the first tile, which ends at 156, and the second, which
    // starts at 164.
    EXPECT_EQ(hit_test(p, 160, 60), std::nullopt);
}

// An unavailable autostart row shows "unavailable" as a plain value and is skipped by hit testing.
// Hover therefore does not change, a click queues nothing, and the About card is skipped in the
// same way.
TEST(MenuHitTest, InertRowsAreNeverHoveredOrClicked) {
    MenuPanel p = english_panel();
    p.autostart_available = false;
    const PanelLayout l = layout(p);
    const MenuRow& autostart = l.rows[13];
    EXPECT_EQ(autostart.value, "unavailable");
    EXPECT_EQ(autostart.style, RowStyle::Value);
    const PointF c = centre(autostart);
    EXPECT_EQ(hit_test(p, c.x, c.y), std::nullopt);
    EXPECT_EQ(mouse_move(p, c.x, c.y), PanelReaction::None);
    EXPECT_EQ(click(p, c.x, c.y), PanelReaction::None);
    EXPECT_FALSE(p.pending_command);

    MenuPanel about = english_panel();
    about.page = MenuPage::About;
    EXPECT_EQ(hit_test(about, 160, 140), std::nullopt);  // the card
}

// Eight commands close the panel, and every other command in 0..kPanelCommandCount−1 keeps it
// open; the loop checks `closes_panel` against that set for each value.
TEST(MenuClick, CommandsAndWhetherThePanelCloses) {
    const PanelCommand closing[] = {
        PanelCommand::Clear,   PanelCommand::FreezeNow, PanelCommand::Salute,  PanelCommand::About,
        PanelCommand::Channel, PanelCommand::Update,    PanelCommand::Support, PanelCommand::Quit};
    for (std::uint8_t i = 0; i < kPanelCommandCount; ++i) {
        const auto c = static_cast<PanelCommand>(i);
        bool expected = false;
        for (PanelCommand x : closing) expected = expected || x == c;
        EXPECT_EQ(closes_panel(c), expected) << int(i);
    }

    // A click on every command row of every page: the request and the reaction.
    for (MenuPage page : {MenuPage::Main, MenuPage::FrostAfter, MenuPage::About}) {
        for (bool update : {false, true}) {
            MenuPanel base = english_panel();
            // The About page is laid out in Russian so that its Channel row is clicked too.
            base.english = page != MenuPage::About;  // Russian About has the channel row
            base.page = page;
            if (update) base.update_version = "1.0.9";
            const PanelLayout l = layout(base);
            for (std::size_t i = 0; i < l.rows.size(); ++i) {
                const MenuRow& row = l.rows[i];
                if (row.action.kind != RowAction::Kind::Command) continue;
                // A fresh copy for each click, so page, hover, closed and pending state from one
                // click cannot affect the next.
                MenuPanel p = base;
                const PointF c = centre(row);
                const PanelReaction r = click(p, c.x, c.y);
                SCOPED_TRACE(i);
                ASSERT_TRUE(p.pending_command);
                EXPECT_EQ(*p.pending_command, row.action.request);
                const bool closes = closes_panel(row.action.request.command);
                EXPECT_EQ(p.closed, closes);
                EXPECT_EQ(r, closes ? PanelReaction::Close : PanelReaction::Repaint);
                if (!closes) {
                    // `hover` is only compared when the panel stays open.
                    EXPECT_EQ(p.hover, i);  // hover recomputed at the click point
                }
            }
        }
    }
}

// (265, 157) is inside the sound switch, which lies over the fireworks tile; it queues SaluteSound
// and, unlike Salute, keeps the panel open.
TEST(MenuClick, SoundSwitchIsNotAShowAndPagesOpenAndGoBack) {
    MenuPanel p = english_panel();
    EXPECT_EQ(click(p, 235 + 30, 46 + 98 + 13), PanelReaction::Repaint);
    ASSERT_TRUE(p.pending_command);
    EXPECT_EQ(p.pending_command->command, PanelCommand::SaluteSound);
    EXPECT_FALSE(p.closed);

    // A later click overwrites a command not yet taken.
    EXPECT_EQ(click(p, 50, 60), PanelReaction::Repaint);
    // (50, 60) hits the snow tile and replaces the pending SaluteSound with Toggle.
    EXPECT_EQ(p.pending_command->command, PanelCommand::Toggle);
    p.pending_command.reset();

    // "Frost after" opens its page; a choice keeps the panel open on that page.
    EXPECT_EQ(click(p, 100, 294 + 10), PanelReaction::Repaint);
    EXPECT_EQ(p.page, MenuPage::FrostAfter);
    EXPECT_FALSE(p.pending_command);
    // 86 + 34 × 4 + 10 lands on the fifth choice, which is 10 minutes.
    EXPECT_EQ(click(p, 100, 86 + 34 * 4 + 10), PanelReaction::Repaint);
    EXPECT_EQ(p.pending_command, (PanelRequest{PanelCommand::FrostAfter, 10}));
    EXPECT_EQ(p.page, MenuPage::FrostAfter);
    EXPECT_FALSE(p.closed);
    // Back.
    EXPECT_EQ(click(p, 100, 50), PanelReaction::Repaint);
    EXPECT_EQ(p.page, MenuPage::Main);
    // The About footer button.
    EXPECT_EQ(click(p, 50, 294 + 252 + 5), PanelReaction::Repaint);
    EXPECT_EQ(p.page, MenuPage::About);
    // A click on nothing changes nothing.
    const MenuPanel before = p;
    // (5, 5) is in the header margin, so the click returns None and the page stays the same.
    EXPECT_EQ(click(p, 5, 5), PanelReaction::None);
    EXPECT_EQ(p.page, before.page);
}

// `refresh` returns true while the panel is open and replaces both the view and the version. The
// height in pixels follows the version: 626 with an offer and 588 without, at the default scale.
TEST(MenuRefresh, AnOpenPanelTakesTheNewViewAndVersion) {
    MenuPanel p = english_panel();
    PanelView v;
    v.snow_on = false;
    v.frost_after_minutes = 30;
    EXPECT_TRUE(refresh(p, v, std::string("1.2.3")));
    EXPECT_EQ(p.view, v);
    EXPECT_EQ(p.update_version, std::optional<std::string>("1.2.3"));
    EXPECT_EQ(panel_height_pixels(p), 626);
    EXPECT_TRUE(refresh(p, v, std::nullopt));
    EXPECT_FALSE(p.update_version);
    EXPECT_EQ(panel_height_pixels(p), 588);
}

// On a sub-page, Escape returns to Main and repaints; on Main it closes the panel.
TEST(MenuKeys, EscapeGoesBackThenCloses) {
    MenuPanel p = english_panel();
    p.page = MenuPage::About;
    EXPECT_EQ(escape(p), PanelReaction::Repaint);
    EXPECT_EQ(p.page, MenuPage::Main);
    EXPECT_FALSE(p.closed);
    EXPECT_EQ(escape(p), PanelReaction::Close);
    EXPECT_TRUE(p.closed);
    // A closed panel ignores refreshes.
    PanelView v;
    v.snow_on = false;
    // Once closed, `refresh` returns false and leaves both the view and the version untouched.
    EXPECT_FALSE(refresh(p, v, std::string("9.9.9")));
    EXPECT_TRUE(p.view.snow_on);
    EXPECT_FALSE(p.update_version);
}

// `mouse_move` repaints only when the hovered row index changes. (50, 60) and (60, 70) are both in
// the snow tile, (170, 60) is in the frost tile, and (5, 5) and (5, 6) hit nothing.
TEST(MenuHover, ChangesOnlyWhenTheRowChanges) {
    MenuPanel p = english_panel();
    EXPECT_EQ(mouse_move(p, 50, 60), PanelReaction::Repaint);
    EXPECT_EQ(p.hover, 0u);
    EXPECT_EQ(mouse_move(p, 60, 70), PanelReaction::None);
    EXPECT_EQ(mouse_move(p, 170, 60), PanelReaction::Repaint);
    EXPECT_EQ(p.hover, 1u);
    EXPECT_EQ(mouse_move(p, 5, 5), PanelReaction::Repaint);
    EXPECT_EQ(p.hover, std::nullopt);
    EXPECT_EQ(mouse_move(p, 5, 6), PanelReaction::None);
    p.hover = 3;
    EXPECT_EQ(mouse_leave(p), PanelReaction::Repaint);
    EXPECT_EQ(p.hover, std::nullopt);
}

// x sits in the low 16 bits and y in the high 16, both signed, and each is divided by the scale.
// 0x0032, 0x0064 gives 50, 100; 0x0096, 0x012C gives 150, 300, which becomes 100, 200 at 1.5.
TEST(MenuInput, MessageCoordinatesAreSigned16BitOverScale) {
    EXPECT_EQ(dips_from_message(0x00640032u, 1.0f), (PointF{50, 100}));
    EXPECT_EQ(dips_from_message(0x012C0096u, 1.5f), (PointF{100, 200}));
    // Negative x (left of the window) stays negative.
    EXPECT_EQ(dips_from_message(0x000AFFFEu, 2.0f), (PointF{-1, 5}));
}

// The scale is dpi / 96 with a floor of 1, so 72 gives 1 and 144 gives 1.5.
TEST(MenuPlacement, ScaleAndPixelSizes) {
    EXPECT_FLOAT_EQ(panel_scale(96), 1.0f);
    EXPECT_FLOAT_EQ(panel_scale(72), 1.0f);
    EXPECT_FLOAT_EQ(panel_scale(144), 1.5f);
    EXPECT_EQ(to_pixels(320, 1.5f), 480);
    EXPECT_EQ(to_pixels(588, 1.25f), 735);
    // `to_pixels` rounds halves away from zero and clamps results too large for int32 to
    // INT32_MAX.
    EXPECT_EQ(to_pixels(626, 1.25f), 783);  // 782.5 rounds away from zero
    EXPECT_EQ(to_pixels(1e30f, 1.0f), INT32_MAX);
    MenuPanel p = english_panel();
    p.scale = 1.75f;
    // 588 × 1.75 = 1029, so the pixel height uses the panel's own scale.
    EXPECT_EQ(panel_height_pixels(p), 1029);
}

// The panel is centred on the cursor's x with its bottom 12 px above the cursor, then kept 8 px
// inside the work area. A cursor at y 1060 would put the bottom at 1048, which is clamped to 1032;
// if the panel is taller than the work area, the top margin wins.
TEST(MenuPlacement, AboveTheCursorAndInsideTheWorkArea) {
    const RectI work{0, 0, 1920, 1040};
    struct Case {
        PointI cursor;
        std::int32_t w, h;
        RectI expected;
    } cases[] = {
        // Centred on the cursor, 12 px above it.
        {{1000, 1060}, 320, 588, {840, 1040 - 8 - 588, 1160, 1040 - 8}},
        {{1000, 900}, 320, 588, {840, 900 - 12 - 588, 1160, 900 - 12}},
        // Near the right edge: 8 px from it.
        {{1915, 1060}, 320, 588, {1920 - 8 - 320, 444, 1920 - 8, 1032}},
        // Near the left edge and the top.
        {{10, 100}, 320, 588, {8, 8, 328, 596}},
        // 150 %: 480 px wide, odd half width by integer division.
        {{1001, 1000}, 480, 882, {1001 - 240, 1000 - 12 - 882, 1001 + 240, 1000 - 12}},
        // Taller than the work area: the top edge stays on screen.
        {{500, 1030}, 320, 1200, {340, 8, 660, 1208}},
    };
    for (const Case& c : cases) {
        const RectI r = place_panel(c.cursor, work, c.w, c.h);
        EXPECT_EQ(r.left, c.expected.left) << c.cursor.x << "," << c.cursor.y;
        EXPECT_EQ(r.top, c.expected.top) << c.cursor.x << "," << c.cursor.y;
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
    // A secondary monitor with a negative origin.
    const RectI left_work{-1280, 0, 0, 984};
    // Right edge −5 + 160 is past 0 − 8, so the panel shifts left to end at −8; the bottom 988 is
    // past 976, so the top becomes 984 − 8 − 588.
    const RectI r = place_panel({-5, 1000}, left_work, 320, 588);
    EXPECT_EQ(r.left, -8 - 320);
    EXPECT_EQ(r.top, 984 - 8 - 588);
    // Extreme values must not overflow.
    const RectI huge = place_panel({INT32_MIN, INT32_MAX}, work, INT32_MAX, INT32_MAX);
    EXPECT_EQ(huge.top, 8);
    EXPECT_EQ(huge.left, 8);
}

// `panel_anchor` keeps the cursor when it lies inside the icon's half-open rectangle. Otherwise it
// uses the middle of the icon's top edge, with the midpoint rounded toward zero. A missing icon or
// an empty rectangle leaves the cursor as the anchor.
TEST(MenuPanelPlacement, OpenedFromTheKeyboardThePanelStandsByTheIcon) {
    const RectI icon{1200, 1044, 1224, 1080};  // on a 40 px bottom taskbar
    const PointI top_middle{1212, 1044};
    struct Case {
        PointI cursor;
        std::optional<RectI> icon;
        PointI expected;
    };
    const Case cases[] = {
        {{1210, 1050}, icon, {1210, 1050}},  // clicked: the pointer is on the icon
        {{1200, 1044}, icon, {1200, 1044}},  // its top left corner belongs to it
        {{1223, 1079}, icon, {1223, 1079}},  // so does its last pixel
        {{1224, 1050}, icon, top_middle},    // the right edge does not
        {{1210, 1080}, icon, top_middle},    // nor the bottom edge
        {{1199, 1050}, icon, top_middle},
        {{1210, 1043}, icon, top_middle},
        {{300, 400}, icon, top_middle},               // Win+B, arrows, Enter: anywhere
        {{300, 400}, std::nullopt, {300, 400}},       // the shell does not tell
        {{300, 400}, RectI{5, 5, 5, 9}, {300, 400}},  // an empty rectangle tells nothing
        // An icon on a display left of the primary one: the middle rounds toward zero.
        {{0, 0}, RectI{-41, 10, -17, 34}, {-29, 10}},
        {{0, 0}, RectI{-41, 10, -18, 34}, {-29, 10}},
    };
    // For (−41 + −18) / 2 = −29.5 the anchor is −29, the same as for the exact −29.
    for (const Case& c : cases) {
        const PointI p = panel_anchor(c.cursor, c.icon);
        EXPECT_EQ(p, c.expected) << c.cursor.x << "," << c.cursor.y;
    }
    // Extreme edges do not wrap.
    EXPECT_EQ(panel_anchor({0, 0}, RectI{INT32_MAX - 2, 0, INT32_MAX, 4}),
              (PointI{INT32_MAX - 1, 0}));

    // The whole placement: above the icon and inside the work area, where the pointer
    // far away would have put it elsewhere.
    const RectI work{0, 0, 1280, 1040};
    // The anchor replaces a cursor far from the icon before placement.
    const RectI by_icon = place_panel(panel_anchor({300, 400}, icon), work, 320, 588);
    // y = 1044 − 588 − 12 = 444 = the bottom limit 1040 − 588 − 8; x = min(1212 − 160,
    // 1280 − 320 − 8) = 952.
    EXPECT_EQ(by_icon, (RectI{952, 444, 1272, 1032}));
    // Placed by the cursor alone: 300 − 160 = 140, and the top 400 − 600 is raised to the 8 px
    // margin.
    EXPECT_EQ(place_panel({300, 400}, work, 320, 588), (RectI{140, 8, 460, 596}));
}

}  // namespace
}  // namespace nivora
