#include "menu/menu_keyboard.h"

#include <gtest/gtest.h>

namespace nivora {
namespace {

// What a focus stop is, told by its row: a row kind and what the row does.
struct Stop {
    RowKind kind;
    RowAction::Kind action;
    PanelCommand command;  // for Command
    std::uint32_t argument;
    MenuPage target;  // for OpenPage
};

constexpr auto C = RowAction::Kind::Command;
constexpr auto O = RowAction::Kind::OpenPage;
constexpr auto B = RowAction::Kind::Back;

void expect_order(const MenuPanel& p, const std::vector<Stop>& expected) {
    const PanelLayout l = layout(p);
    const std::vector<FocusStop> order = focus_order(p, l);
    ASSERT_EQ(order.size(), expected.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(i);
        const MenuRow& row = l.rows[order[i].row];
        EXPECT_EQ(row.kind, expected[i].kind);
        EXPECT_EQ(row.action.kind, expected[i].action);
        if (expected[i].action == C) {
            EXPECT_EQ(row.action.request.command, expected[i].command);
            if (row.kind != RowKind::DensityStop) {
                EXPECT_EQ(row.action.request.argument, expected[i].argument);
            }
        }
        if (expected[i].action == O) {
            EXPECT_EQ(row.action.target, expected[i].target);
        }
    }
}

const std::vector<Stop> kMainOrder = {
    {RowKind::Tile, C, PanelCommand::Toggle, 0, {}},
    {RowKind::Tile, C, PanelCommand::Frost, 0, {}},
    {RowKind::Tile, C, PanelCommand::Wallpaper, 0, {}},
    {RowKind::Tile, C, PanelCommand::Salute, 0, {}},
    {RowKind::TileSound, C, PanelCommand::SaluteSound, 0, {}},
    {RowKind::DensityStop, C, PanelCommand::Intensity, 0, {}},
    {RowKind::Row, O, {}, 0, MenuPage::FrostAfter},
    {RowKind::Row, C, PanelCommand::FreezeNow, 0, {}},
    {RowKind::Row, C, PanelCommand::Clear, 0, {}},
    {RowKind::Row, C, PanelCommand::OverWindows, 0, {}},
    {RowKind::Row, C, PanelCommand::Screenshots, 0, {}},
    {RowKind::Row, C, PanelCommand::Autostart, 0, {}},
    {RowKind::Row, C, PanelCommand::Quit, 0, {}},
    {RowKind::FooterButton, O, {}, 0, MenuPage::About},
    {RowKind::FooterButton, C, PanelCommand::Support, 0, {}},
};

TEST(MenuFocusOrder, MainPageInReadingOrderWithOneDensityStop) {
    MenuPanel p;
    expect_order(p, kMainOrder);
    EXPECT_EQ(initial_focus(p), 0u);

    // The update row comes first, but the ring still starts on the first tile.
    p.update_version = "1.0.5";
    std::vector<Stop> with_update = kMainOrder;
    with_update.insert(with_update.begin(), {RowKind::Row, C, PanelCommand::Update, 0, {}});
    expect_order(p, with_update);
    EXPECT_EQ(initial_focus(p), 1u);
    show_focus(p);
    EXPECT_EQ(p.focus, std::optional<std::uint32_t>(1));
    EXPECT_EQ(focused_row(p), std::optional<std::uint32_t>(1));
    // A focus past the order's end (a stale index) names no row; the next key shows the
    // ring at the start again.
    p.focus = static_cast<std::uint32_t>(with_update.size());
    EXPECT_FALSE(focused_row(p));
    key_down(p, PanelKey::Tab);
    EXPECT_EQ(p.focus, std::optional<std::uint32_t>(1));

    // A developer build's "Start with Windows" row does nothing and takes no focus.
    MenuPanel dev;
    dev.autostart_available = false;
    std::vector<Stop> without_autostart = kMainOrder;
    without_autostart.erase(without_autostart.begin() + 11);
    expect_order(dev, without_autostart);
}

TEST(MenuFocusOrder, SubPages) {
    MenuPanel p;
    p.page = MenuPage::FrostAfter;
    std::vector<Stop> frost = {{RowKind::Row, B, {}, 0, {}}};
    for (std::uint32_t m : kFrostDelayChoices)
        frost.push_back({RowKind::Row, C, PanelCommand::FrostAfter, m, {}});
    expect_order(p, frost);
    EXPECT_EQ(initial_focus(p), 0u);

    // The About card is inert; the Russian page has the channel row.
    p.page = MenuPage::About;
    const std::vector<Stop> about_en = {
        {RowKind::Row, B, {}, 0, {}},
        {RowKind::Row, C, PanelCommand::About, 0, {}},
        {RowKind::Row, C, PanelCommand::CheckUpdates, 0, {}},
        {RowKind::Row, C, PanelCommand::SendReport, 0, {}},
    };
    expect_order(p, about_en);
    p.english = false;
    std::vector<Stop> about_ru = about_en;
    about_ru.insert(about_ru.begin() + 2, {RowKind::Row, C, PanelCommand::Channel, 0, {}});
    expect_order(p, about_ru);
}

TEST(MenuFocusOrder, RingRectanglesAreTheElementsAndTheDensityCard) {
    MenuPanel p;
    const PanelLayout l = layout(p);
    const std::vector<FocusStop> order = focus_order(p, l);
    for (const FocusStop& s : order) {
        const MenuRow& row = l.rows[s.row];
        SCOPED_TRACE(s.row);
        if (row.kind == RowKind::DensityStop) {
            // The card of the density control: 12..308 wide, 32 above and below the stops.
            EXPECT_FLOAT_EQ(s.rect.x, 12.0f);
            EXPECT_FLOAT_EQ(s.rect.y, row.rect.y - 32.0f);
            EXPECT_FLOAT_EQ(s.rect.w, 296.0f);
            EXPECT_FLOAT_EQ(s.rect.h, 64.0f);
            EXPECT_FLOAT_EQ(s.radius, 12.0f);
            EXPECT_TRUE(s.density);
        } else {
            EXPECT_FLOAT_EQ(s.rect.x, row.rect.x);
            EXPECT_FLOAT_EQ(s.rect.y, row.rect.y);
            EXPECT_FLOAT_EQ(s.rect.w, row.rect.w);
            EXPECT_FLOAT_EQ(s.rect.h, row.rect.h);
            EXPECT_FLOAT_EQ(s.radius, row.kind == RowKind::Tile ? 12.0f : 8.0f);
            EXPECT_FALSE(s.density);
        }
    }
}

// One key press: where it starts and what it leads to.
struct KeyCase {
    const char* what;
    MenuPage page;
    std::optional<std::uint32_t> focus;
    PanelKey key;
    std::uint8_t intensity;
    bool english;
    // expected
    std::optional<std::uint32_t> new_focus;
    std::optional<PanelRequest> command;
    bool closed;
    MenuPage new_page;
};

constexpr auto M = MenuPage::Main;
constexpr auto F = MenuPage::FrostAfter;
constexpr auto A = MenuPage::About;
using K = PanelKey;
constexpr std::nullopt_t none = std::nullopt;
std::optional<PanelRequest> cmd(PanelCommand c, std::uint32_t arg = 0) {
    return PanelRequest{c, arg};
}

// Main page stops: 0 snow, 1 frost, 2 wallpaper, 3 fireworks, 4 sound, 5 density,
// 6 "Frost after", 7 freeze, 8 clear, 9 over windows, 10 screenshots, 11 autostart,
// 12 quit, 13 About, 14 Support.
const KeyCase kKeyCases[] = {
    // The first key only shows the ring; Home and End jump at once.
    {"tab shows", M, none, K::Tab, 1, true, 0, none, false, M},
    {"up shows", M, none, K::Up, 1, true, 0, none, false, M},
    {"enter shows", M, none, K::Enter, 1, true, 0, none, false, M},
    {"right shows", M, none, K::Right, 1, true, 0, none, false, M},
    {"home jumps", M, none, K::Home, 1, true, 0, none, false, M},
    {"end jumps", M, none, K::End, 1, true, 14, none, false, M},
    {"sub-page shows", F, none, K::Down, 1, true, 0, none, false, F},
    // Moving through the order, wrapping at both ends.
    {"tab", M, 0, K::Tab, 1, true, 1, none, false, M},
    {"down", M, 5, K::Down, 1, true, 6, none, false, M},
    {"tab wraps", M, 14, K::Tab, 1, true, 0, none, false, M},
    {"down wraps", M, 14, K::Down, 1, true, 0, none, false, M},
    {"shift-tab", M, 7, K::ShiftTab, 1, true, 6, none, false, M},
    {"up", M, 6, K::Up, 1, true, 5, none, false, M},
    {"shift-tab wraps", M, 0, K::ShiftTab, 1, true, 14, none, false, M},
    {"up wraps", M, 0, K::Up, 1, true, 14, none, false, M},
    {"home", M, 9, K::Home, 1, true, 0, none, false, M},
    {"end", M, 3, K::End, 1, true, 14, none, false, M},
    {"frost page wraps", F, 9, K::Tab, 1, true, 0, none, false, F},
    // Left and right within a row of tiles, the sound button beside the fireworks.
    {"right to frost", M, 0, K::Right, 1, true, 1, none, false, M},
    {"right at row end", M, 1, K::Right, 1, true, 1, none, false, M},
    {"left to snow", M, 1, K::Left, 1, true, 0, none, false, M},
    {"left at first", M, 0, K::Left, 1, true, 0, none, false, M},
    {"left at row start", M, 2, K::Left, 1, true, 2, none, false, M},
    {"right to fireworks", M, 2, K::Right, 1, true, 3, none, false, M},
    {"right to sound", M, 3, K::Right, 1, true, 4, none, false, M},
    {"right past sound", M, 4, K::Right, 1, true, 4, none, false, M},
    {"left from sound", M, 4, K::Left, 1, true, 3, none, false, M},
    {"right on a row", M, 9, K::Right, 1, true, 9, none, false, M},
    {"left on a footer", M, 14, K::Left, 1, true, 14, none, false, M},
    // The density control: one stop per key, stopping at the ends.
    {"density up", M, 5, K::Right, 1, true, 5, cmd(PanelCommand::Intensity, 2), false, M},
    {"density down", M, 5, K::Left, 1, true, 5, cmd(PanelCommand::Intensity, 0), false, M},
    {"density top", M, 5, K::Right, 2, true, 5, none, false, M},
    {"density bottom", M, 5, K::Left, 0, true, 5, none, false, M},
    {"density enter", M, 5, K::Enter, 1, true, 5, none, false, M},
    // A level past Heavy is shown as Heavy; one stop down is Medium.
    {"density beyond", M, 5, K::Left, 7, true, 5, cmd(PanelCommand::Intensity, 1), false, M},
    // Enter and Space act as a click, with the same closing rules.
    {"enter snow", M, 0, K::Enter, 1, true, 0, cmd(PanelCommand::Toggle), false, M},
    {"space frost", M, 1, K::Space, 1, true, 1, cmd(PanelCommand::Frost), false, M},
    {"enter fireworks", M, 3, K::Enter, 1, true, 3, cmd(PanelCommand::Salute), true, M},
    {"space sound", M, 4, K::Space, 1, true, 4, cmd(PanelCommand::SaluteSound), false, M},
    {"space over windows", M, 9, K::Space, 1, true, 9, cmd(PanelCommand::OverWindows), false, M},
    {"enter freeze", M, 7, K::Enter, 1, true, 7, cmd(PanelCommand::FreezeNow), true, M},
    {"enter quit", M, 12, K::Enter, 1, true, 12, cmd(PanelCommand::Quit), true, M},
    {"enter support", M, 14, K::Enter, 1, true, 14, cmd(PanelCommand::Support), true, M},
    {"enter frost page", M, 6, K::Enter, 1, true, 0, none, false, F},
    {"space about page", M, 13, K::Space, 1, true, 0, none, false, A},
    {"enter a delay", F, 4, K::Enter, 1, true, 4, cmd(PanelCommand::FrostAfter, 5), false, F},
    {"enter back", F, 0, K::Enter, 1, true, 6, none, false, M},
    {"enter website", A, 1, K::Enter, 1, true, 1, cmd(PanelCommand::About), true, A},
    {"enter channel", A, 2, K::Enter, 1, false, 2, cmd(PanelCommand::Channel), true, A},
    {"enter check", A, 2, K::Enter, 1, true, 2, cmd(PanelCommand::CheckUpdates), false, A},
    // Going back: the ring returns to the element that opened the page.
    {"escape frost", F, 3, K::Escape, 1, true, 6, none, false, M},
    {"backspace frost", F, 3, K::Backspace, 1, true, 6, none, false, M},
    {"alt-left frost", F, 3, K::AltLeft, 1, true, 6, none, false, M},
    {"escape about", A, 2, K::Escape, 1, true, 13, none, false, M},
    {"backspace about", A, 0, K::Backspace, 1, false, 13, none, false, M},
    {"escape without ring", A, none, K::Escape, 1, true, none, none, false, M},
    {"backspace main", M, 4, K::Backspace, 1, true, 4, none, false, M},
    {"alt-left main", M, 4, K::AltLeft, 1, true, 4, none, false, M},
    {"escape main", M, 4, K::Escape, 1, true, 4, none, true, M},
};

TEST(MenuKeys, PageFocusAndKeyGiveFocusCommandAndClosing) {
    for (const KeyCase& c : kKeyCases) {
        SCOPED_TRACE(c.what);
        MenuPanel p;
        p.page = c.page;
        p.focus = c.focus;
        p.english = c.english;
        p.view.intensity = c.intensity;
        const PanelReaction r = key_down(p, c.key);
        EXPECT_EQ(p.focus, c.new_focus);
        EXPECT_EQ(p.pending_command, c.command);
        EXPECT_EQ(p.closed, c.closed);
        EXPECT_EQ(p.page, c.new_page);
        if (c.closed) {
            EXPECT_EQ(r, PanelReaction::Close);
        } else if (p.focus != c.focus || p.page != c.page || p.pending_command) {
            EXPECT_EQ(r, PanelReaction::Repaint);
        } else {
            EXPECT_EQ(r, PanelReaction::None);
        }
    }
}

TEST(MenuKeys, HoverAndFocusAreIndependent) {
    MenuPanel p;
    show_focus(p);
    // The pointer over "Clear snowdrifts" leaves the ring on the snow tile.
    EXPECT_EQ(mouse_move(p, 100, 46 + 248 + 68 + 17), PanelReaction::Repaint);
    EXPECT_EQ(p.hover, std::optional<std::uint32_t>(10));
    EXPECT_EQ(p.focus, std::optional<std::uint32_t>(0));
    // A key moves the ring and leaves the hover.
    key_down(p, PanelKey::Tab);
    EXPECT_EQ(p.focus, std::optional<std::uint32_t>(1));
    EXPECT_EQ(p.hover, std::optional<std::uint32_t>(10));
    // A click on a switch acts on what it hits, not on the focused element.
    click(p, 100, 46 + 248 + 102 + 17);
    EXPECT_EQ(p.pending_command, cmd(PanelCommand::OverWindows));
    EXPECT_EQ(p.focus, std::optional<std::uint32_t>(1));
    mouse_leave(p);
    EXPECT_EQ(p.focus, std::optional<std::uint32_t>(1));

    // A page opened with the pointer while the ring shows starts at its first element;
    // without a ring none appears.
    click(p, 100, 46 + 248 + 17);  // "Frost after"
    EXPECT_EQ(p.page, MenuPage::FrostAfter);
    EXPECT_EQ(p.focus, std::optional<std::uint32_t>(0));
    MenuPanel q;
    click(q, 100, 46 + 248 + 17);
    EXPECT_EQ(q.page, MenuPage::FrostAfter);
    EXPECT_FALSE(q.focus);
}

TEST(MenuKeys, RefreshKeepsTheFocusOnItsElement) {
    MenuPanel p;
    show_focus(p);
    key_down(p, PanelKey::Tab);  // the frost tile
    ASSERT_EQ(p.focus, std::optional<std::uint32_t>(1));
    // An update row appears above: the ring stays on the frost tile, one stop later.
    ASSERT_TRUE(refresh(p, p.view, std::string("1.0.5")));
    EXPECT_EQ(p.focus, std::optional<std::uint32_t>(2));
    // The frost tile switching off changes its subtitle, not its place.
    PanelView v = p.view;
    v.frost_on = false;
    refresh(p, v, std::string("1.0.5"));
    EXPECT_EQ(p.focus, std::optional<std::uint32_t>(2));
    // On the update row when it goes away: the ring stays in range.
    key_down(p, PanelKey::Home);
    ASSERT_EQ(p.focus, std::optional<std::uint32_t>(0));
    refresh(p, v, std::nullopt);
    EXPECT_EQ(p.focus, std::optional<std::uint32_t>(0));
    // The density control is one element whatever the level.
    p.focus = 5;
    v.intensity = 2;
    refresh(p, v, std::string("1.0.5"));
    EXPECT_EQ(p.focus, std::optional<std::uint32_t>(6));
    // A row that opens a page is known by the page it opens, not mistaken for the other.
    p.focus = 7;  // "Frost after" with the update row present
    refresh(p, v, std::nullopt);
    EXPECT_EQ(p.focus, std::optional<std::uint32_t>(6));
    refresh(p, v, std::string("1.0.5"));
    EXPECT_EQ(p.focus, std::optional<std::uint32_t>(7));
    // Without a ring nothing appears.
    MenuPanel q;
    refresh(q, q.view, std::string("1.0.5"));
    EXPECT_FALSE(q.focus);
}

}  // namespace
}  // namespace nivora
