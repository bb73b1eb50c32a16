/*
 * Tests the accessibility view of the menu panel: `accessible_elements` turns a `MenuPanel` into a
 * list of elements with role, name, toggle state, bounds in DIPs and focus index, and
 * `invoke_element`, `focus_element` and `set_density` act on that list. The main page and the
 * sub-pages are checked in English and Russian. Each element must carry the panel's focus only
 * where its focus index matches `p.focus`. Invoking an element must queue the same `PanelRequest`,
 * page change or closing that a click on it would.
 */
#include "menu/menu_accessible.h"

#include <gtest/gtest.h>

#include "menu/menu_keyboard.h"

namespace nivora {
namespace {

using R = AccessRole;

// One element as `accessible_elements` should report it; a `focus_index` of none marks an element
// that cannot take focus, such as a text card.
struct Expected {
    R role;
    const char* name;
    std::optional<bool> toggled;
    DipRect bounds;
    std::optional<std::uint32_t> focus_index;
};

// The sizes are asserted equal first, so a missing or extra element stops the comparison before it
// indexes past either vector. x and w get a 1e-4 tolerance, while y and h must match as floats.
void expect_elements(const MenuPanel& p, const std::vector<Expected>& expected) {
    const std::vector<AccessibleElement> got = accessible_elements(p);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].role, expected[i].role);
        EXPECT_EQ(got[i].name, expected[i].name);
        EXPECT_EQ(got[i].toggled, expected[i].toggled);
        EXPECT_NEAR(got[i].bounds.x, expected[i].bounds.x, 1e-4);
        EXPECT_FLOAT_EQ(got[i].bounds.y, expected[i].bounds.y);
        EXPECT_NEAR(got[i].bounds.w, expected[i].bounds.w, 1e-4);
        EXPECT_FLOAT_EQ(got[i].bounds.h, expected[i].bounds.h);
        EXPECT_EQ(got[i].focus_index, expected[i].focus_index);
        // With no panel focus nothing may be focused, and an element with no focus index is never
        // focused even when the panel has focus.
        EXPECT_EQ(got[i].focused, p.focus && got[i].focus_index == p.focus);
    }
}

constexpr std::nullopt_t none = std::nullopt;
// List rows start 248 DIPs below the top of 46, so y = 294. Each row is 34 tall, so row n sits at
// 294 + 34n; Quit, the seventh row, is at 294 + 204. The footer buttons start at 294 + 252, which
// is 14 DIPs below the last row's bottom at 294 + 238.
constexpr float kListTop = 46 + 248;

// The main page as the default settings show it: snow on, frost after 5 minutes,
// wallpaper off, sound on, medium density, over windows and screenshots off.
TEST(MenuAccessible, MainPageInBothLanguages) {
    MenuPanel p;
    // The density slider's bounds are its whole card, 64 tall at y = 222, not the row of stops.
    const DipRect density{12, 46 + 176, 296, 64};
    expect_elements(
        p, {
               {R::CheckBox, "Snow, falling", true, {12, 46, 144, 80}, 0},
               {R::CheckBox, "Frost, after 5 min", true, {164, 46, 144, 80}, 1},
               {R::CheckBox, "Live wallpaper, off", false, {12, 134, 144, 80}, 2},
               {R::Button, "Fireworks, launch", none, {164, 134, 144, 80}, 3},
               {R::CheckBox, "Fireworks sound", true, {235, 144, 68, 26}, 4},
               {R::Slider, "Snow density, Medium", none, density, 5},
               {R::Button, "Frost after, 5 min", none, {8, kListTop, 304, 34}, 6},
               {R::Button, "Freeze now", none, {8, kListTop + 34, 304, 34}, 7},
               {R::Button, "Clear snowdrifts", none, {8, kListTop + 68, 304, 34}, 8},
               {R::CheckBox, "Over windows", false, {8, kListTop + 102, 304, 34}, 9},
               {R::CheckBox, "Show in screenshots", false, {8, kListTop + 136, 304, 34}, 10},
               {R::CheckBox, "Start with Windows", true, {8, kListTop + 170, 304, 34}, 11},
               {R::Button, "Quit", none, {8, kListTop + 204, 304, 34}, 12},
               {R::Button, "About", none, {12, kListTop + 252, 148, 30}, 13},
               {R::Button, "Support", none, {160, kListTop + 252, 148, 30}, 14},
           });

    // With autostart unavailable, that row becomes a Text element with no focus index. Every later
    // focus index drops by one, so Quit is 11 here instead of 12.
    MenuPanel ru;
    ru.english = false;
    ru.autostart_available = false;
    ru.view.snow_on = false;
    ru.view.wallpaper_on = true;
    ru.view.intensity = 2;
    ru.focus = 5;
    expect_elements(
        ru, {
                {R::CheckBox, "Снег, выкл.", false, {12, 46, 144, 80}, 0},
                {R::CheckBox, "Иней, через 5 мин", true, {164, 46, 144, 80}, 1},
                {R::CheckBox, "Живые обои, включены", true, {12, 134, 144, 80}, 2},
                {R::Button, "Салют, запустить", none, {164, 134, 144, 80}, 3},
                {R::CheckBox, "Звук салюта", true, {235, 144, 68, 26}, 4},
                {R::Slider, "Плотность снега, Сильный", none, density, 5},
                {R::Button, "Иней через, 5 мин", none, {8, kListTop, 304, 34}, 6},
                {R::Button, "Заморозить сейчас", none, {8, kListTop + 34, 304, 34}, 7},
                {R::Button, "Убрать сугробы", none, {8, kListTop + 68, 304, 34}, 8},
                {R::CheckBox, "Поверх окон", false, {8, kListTop + 102, 304, 34}, 9},
                {R::CheckBox, "Видно на скриншотах", false, {8, kListTop + 136, 304, 34}, 10},
                {R::Text, "Запуск с Windows, недоступно", none, {8, kListTop + 170, 304, 34}, none},
                {R::Button, "Выйти", none, {8, kListTop + 204, 304, 34}, 11},
                {R::Button, "О Nivora", none, {12, kListTop + 252, 148, 30}, 12},
                {R::Button, "Поддержка", none, {160, kListTop + 252, 148, 30}, 13},
            });
    // The slider's value is the raw intensity level. Only element 11, the unavailable autostart
    // text, is disabled. Focus 5 lands on the slider because its focus index is 5, not because of
    // its list position.
    const std::vector<AccessibleElement> e = accessible_elements(ru);
    EXPECT_EQ(e[5].value, 2);
    for (std::size_t i = 0; i < e.size(); ++i) EXPECT_EQ(e[i].enabled, i != 11) << i;
    EXPECT_TRUE(e[5].focused);
    EXPECT_FALSE(e[4].focused);
}

TEST(MenuAccessible, SubPagesInBothLanguages) {
    MenuPanel p;
    // The sub-page starts with Back at y = 46. The loop assumes nine delay choices, each 34 tall
    // from y = 86, so choice i = 2 is at 154. Only the choice equal to `frost_after_minutes`, 10,
    // is toggled.
    p.page = MenuPage::FrostAfter;
    p.view.frost_after_minutes = 10;
    std::vector<Expected> frost = {{R::Button, "Back", none, {8, 46, 304, 34}, 0}};
    // The names are built in full before any `c_str()` is taken, so no reallocation can move the
    // strings the Expected entries point to.
    std::vector<std::string> names;
    for (std::uint32_t m : kFrostDelayChoices) names.push_back(std::to_string(m) + " min");
    for (std::uint32_t i = 0; i < 9; ++i)
        frost.push_back({R::CheckBox,
                         names[i].c_str(),
                         kFrostDelayChoices[i] == 10,
                         {8, 86.0f + 34 * i, 304, 34},
                         i + 1});
    expect_elements(p, frost);

    MenuPanel about;
    about.page = MenuPage::About;
    PanelFacts facts;
    facts.update_check = 2;
    facts.report = 1;
    // The callback receives the language flag and picks the website by it. The expected English
    // names below show the `update_check` and `report` values as "up to date" and "sending…".
    about.facts = [&facts](bool english) {
        PanelFacts f = facts;
        f.website = english ? "nivora.app" : "nivora.ru";
        return f;
    };
    expect_elements(about,
                    {
                        {R::Button, "Back", none, {8, 46, 304, 34}, 0},
                        {R::Text,
                         "Nivora 1.0.4, Snow and winter atmosphere for Windows",
                         none,
                         {12, 86, 296, 118},
                         none},
                        {R::Hyperlink, "Website, nivora.app", none, {8, 212, 304, 34}, 1},
                        {R::Button, "Check for updates, up to date", none, {8, 246, 304, 34}, 2},
                        {R::Button, "Send a problem report, sending…", none, {8, 280, 304, 34}, 3},
                    });
    // In Russian, a Telegram channel link becomes focus index 2 and pushes the later rows down by
    // 34. With `update_version` set, the update button names that version instead of offering a
    // check.
    about.english = false;
    about.update_version = "1.0.5";
    expect_elements(
        about,
        {
            {R::Button, "Назад", none, {8, 46, 304, 34}, 0},
            {R::Text,
             "Nivora 1.0.4, Снег и зимняя атмосфера для Windows",
             none,
             {12, 86, 296, 118},
             none},
            {R::Hyperlink, "Сайт, nivora.ru", none, {8, 212, 304, 34}, 1},
            {R::Hyperlink, "Канал в Telegram, новости", none, {8, 246, 304, 34}, 2},
            {R::Button, "Обновить до версии 1.0.5", none, {8, 280, 304, 34}, 3},
            {R::Button, "Отправить отчёт о проблеме, отправляю…", none, {8, 314, 304, 34}, 4},
        });
}

TEST(MenuAccessible, PatternsRunTheSameCommandsAsClicks) {
    MenuPanel p;
    std::vector<AccessibleElement> e = accessible_elements(p);
    // A switch: its command, the panel stays open.
    EXPECT_EQ(invoke_element(p, e[9]), PanelReaction::Repaint);
    EXPECT_EQ(p.pending_command, (PanelRequest{PanelCommand::OverWindows, 0}));
    EXPECT_FALSE(p.closed);
    // The slider neither clicks nor takes a level past its ends.
    p.pending_command.reset();
    EXPECT_EQ(invoke_element(p, e[5]), PanelReaction::None);
    EXPECT_FALSE(p.pending_command);
    // Level 3 lies past the slider's end: `set_density` refuses it and queues nothing, while level
    // 0 queues an Intensity request.
    EXPECT_FALSE(set_density(p, 3));
    EXPECT_FALSE(p.pending_command);
    EXPECT_TRUE(set_density(p, 0));
    EXPECT_EQ(p.pending_command, (PanelRequest{PanelCommand::Intensity, 0}));
    // Focus goes to elements that take it, and only to them.
    EXPECT_TRUE(focus_element(p, e[10]));
    EXPECT_EQ(p.focus, std::optional<std::uint32_t>(10));
    // A page opens as its click opens it.
    EXPECT_EQ(invoke_element(p, e[13]), PanelReaction::Repaint);
    EXPECT_EQ(p.page, MenuPage::About);
    e = accessible_elements(p);
    // The About card has no focus index, so it takes no focus and invoking it does nothing.
    EXPECT_FALSE(focus_element(p, e[1]));  // the About card
    EXPECT_EQ(invoke_element(p, e[1]), PanelReaction::None);
    // A link closes the panel with its command.
    EXPECT_EQ(invoke_element(p, e[2]), PanelReaction::Close);
    EXPECT_EQ(p.pending_command, (PanelRequest{PanelCommand::About, 0}));
    EXPECT_TRUE(p.closed);
}

}  // namespace
}  // namespace nivora
