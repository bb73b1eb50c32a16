/*
 * Builds each page of the menu panel as a list of rows with DIP rectangles and actions, and
 * answers pointer, Escape and refresh events against those rows. No layout is kept: `hit_test`,
 * `activate_row`, `go_to_page` and `refresh` each rebuild it from the panel's current state, so
 * `hover` and a row index are only meaningful for the layout of the state they were taken from.
 * The window is sized by the main page's height whatever page shows. `panel_anchor` and
 * `place_panel` then turn a cursor or tray icon position into the window's rectangle in pixels,
 * using 64-bit arithmetic so that extreme sizes cannot wrap.
 */
#include "menu/menu_panel.h"

#include <algorithm>

#include "base/numeric.h"
#include "menu/menu_keyboard.h"
#include "menu/texts.h"

namespace nivora {

namespace {

constexpr float kRowX = 8.0f;
constexpr float kRowW = 304.0f;
constexpr float kRowH = 34.0f;
constexpr float kStopW = 98.666664f;

// A full-width row, 34 DIPs high, whose top edge is at `y`; the style stays `Plain` unless a
// caller sets it.
MenuRow plain_row(float y, std::string label, RowAction action) {
    MenuRow r;
    r.kind = RowKind::Row;
    r.rect = {kRowX, y, kRowW, kRowH};
    r.label = std::move(label);
    r.action = action;
    return r;
}

MenuRow styled_row(float y, std::string label, RowStyle style, bool on, RowAction action) {
    MenuRow r = plain_row(y, std::move(label), action);
    r.style = style;
    r.on = on;
    return r;
}

MenuRow value_row(float y, std::string label, RowStyle style, std::string value, RowAction action) {
    MenuRow r = plain_row(y, std::move(label), action);
    r.style = style;
    r.value = std::move(value);
    return r;
}

// The update row has an empty value, so only its chevron and emphasis set it apart. The main page
// puts it under the header, and the About page puts it in its list.
MenuRow update_row_at(float y, std::string_view version, bool english) {
    MenuRow r = value_row(y, update_row(version, english), RowStyle::ValueChevron, {},
                          RowAction::command(PanelCommand::Update));
    r.emphasis = true;
    return r;
}

MenuRow tile(DipRect rect, TileKind kind, std::string_view title, std::string subtitle, bool on,
             PanelCommand command) {
    MenuRow r;
    r.kind = RowKind::Tile;
    r.rect = rect;
    r.tile = kind;
    r.label = std::string(title);
    r.value = std::move(subtitle);
    r.on = on;
    r.action = RowAction::command(command);
    return r;
}

// Always directly under the header, at 46..80, so sub-page content starts at 86.
MenuRow back_row(bool english) {
    return plain_row(kHeaderHeight, std::string(texts::kBack.pick(english)), RowAction::back());
}

// Switched on but blocked, the tile reads as off and says why. A click switches the
// setting off, and the next one on again has the desktop looked at once more.
std::string_view wallpaper_subtitle(const PanelView& v, bool en) {
    // When the setting is off, the block is not consulted; it only changes the subtitle of a
    // setting that is on.
    if (!v.wallpaper_on) return texts::kTileOff.pick(en);
    switch (v.wallpaper_block) {
        case WallpaperBlock::OtherDesktop:
            return texts::kWallpaperOtherDesktop.pick(en);
        case WallpaperBlock::None:
            break;
    }
    return texts::kWallpaperOn.pick(en);
}

// With an update row the content moves down 38 DIPs (y0 goes from 46 to 84). y1 = y0 + 248 leaves
// room for two tile rows (y0..y0+168), the density control (y0+208..y0+236) and a 12-DIP gap.
// Without an update row, y1 = 294.
void main_page(const MenuPanel& p, PanelLayout& out) {
    const bool en = p.english;
    const PanelView& v = p.view;
    auto& rows = out.rows;
    float y0 = kHeaderHeight;
    if (p.update_version) {
        rows.push_back(update_row_at(kHeaderHeight, *p.update_version, en));
        y0 = 84.0f;
    }
    const float y1 = y0 + 248.0f;
    const std::string_view off = texts::kTileOff.pick(en);

    rows.push_back(tile({12, y0, 144, 80}, TileKind::Snow, texts::kSnow.pick(en),
                        std::string(v.snow_on ? texts::kSnowOn.pick(en) : off), v.snow_on,
                        PanelCommand::Toggle));
    rows.push_back(tile({164, y0, 144, 80}, TileKind::Frost, texts::kFrost.pick(en),
                        v.frost_on ? frost_subtitle(v.frost_after_minutes, en) : std::string(off),
                        v.frost_on, PanelCommand::Frost));
    rows.push_back(tile({12, y0 + 88, 144, 80}, TileKind::Wallpaper, texts::kWallpaper.pick(en),
                        std::string(wallpaper_subtitle(v, en)),
                        v.wallpaper_on && v.wallpaper_block == WallpaperBlock::None,
                        PanelCommand::Wallpaper));
    rows.push_back(tile({164, y0 + 88, 144, 80}, TileKind::Fireworks, texts::kFireworks.pick(en),
                        std::string(texts::kFireworksLaunch.pick(en)), false,
                        PanelCommand::Salute));

    // The sound chip sits inside the fireworks tile (235..303 within 164..308). It is pushed after
    // the tile, and `hit_test` searches from the last row, so a click on the chip reaches the chip
    // and not the tile.
    MenuRow sound;
    sound.kind = RowKind::TileSound;
    sound.rect = {235, y0 + 98, 68, 26};
    sound.on = v.fireworks_sound_on;
    sound.action = RowAction::command(PanelCommand::SaluteSound);
    rows.push_back(sound);

    // Out-of-range intensities show as Heavy. For example, intensity 5 gives level 2, and only
    // stop 3 is on.
    const std::uint8_t level = std::min<std::uint8_t>(v.intensity, 2);
    for (std::uint8_t k = 1; k <= 3; ++k) {
        MenuRow stop;
        stop.kind = RowKind::DensityStop;
        // Stop k starts at 12 + (k−1) × 98.67; k = 2 gives x ≈ 110.67. Its command argument is
        // k−1, the level 0..2.
        stop.rect = {12.0f + (k - 1) * kStopW, y0 + 208, kStopW, 28};
        stop.stop = k;
        stop.current_stop = static_cast<std::uint8_t>(level + 1);
        stop.on = k == level + 1;
        stop.action = RowAction::command(PanelCommand::Intensity, k - 1u);
        rows.push_back(stop);
    }

    rows.push_back(value_row(y1, std::string(texts::kFrostAfter.pick(en)), RowStyle::ValueChevron,
                             minutes_value(v.frost_after_minutes, en),
                             RowAction::open(MenuPage::FrostAfter)));
    rows.push_back(plain_row(y1 + 34, std::string(texts::kFreezeNow.pick(en)),
                             RowAction::command(PanelCommand::FreezeNow)));
    rows.push_back(plain_row(y1 + 68, std::string(texts::kClearDrifts.pick(en)),
                             RowAction::command(PanelCommand::Clear)));
    rows.push_back(styled_row(y1 + 102, std::string(texts::kOverWindows.pick(en)), RowStyle::Switch,
                              v.over_windows_on, RowAction::command(PanelCommand::OverWindows)));
    rows.push_back(styled_row(y1 + 136, std::string(texts::kScreenshots.pick(en)), RowStyle::Switch,
                              v.show_in_screenshots_on,
                              RowAction::command(PanelCommand::Screenshots)));
    const TextPair& autostart =
        p.desktop == PanelDesktop::Linux ? texts::kAutostartAtLogin : texts::kAutostart;
    // When autostart cannot be offered, the row stays as an inert value row. `hit_test` skips it,
    // so it cannot be hovered or clicked.
    if (p.autostart_available) {
        rows.push_back(styled_row(y1 + 170, std::string(autostart.pick(en)), RowStyle::Switch,
                                  v.autostart_on, RowAction::command(PanelCommand::Autostart)));
    } else {
        rows.push_back(value_row(y1 + 170, std::string(autostart.pick(en)), RowStyle::Value,
                                 std::string(texts::kUnavailable.pick(en)), RowAction::inert()));
    }
    rows.push_back(plain_row(y1 + 204, std::string(texts::kQuit.pick(en)),
                             RowAction::command(PanelCommand::Quit)));

    MenuRow about;
    about.kind = RowKind::FooterButton;
    about.rect = {12, y1 + 252, 148, 30};
    about.label = std::string(texts::kAboutButton.pick(en));
    about.action = RowAction::open(MenuPage::About);
    rows.push_back(about);
    // The Support button starts as a copy of About and keeps its kind. Its rectangle, label and
    // action are replaced; the two 148-wide buttons meet at x = 160.
    MenuRow support = about;
    support.rect = {160, y1 + 252, 148, 30};
    support.label = std::string(texts::kSupport.pick(en));
    support.action = RowAction::command(PanelCommand::Support);
    rows.push_back(support);

    // The footer ends at y1 + 282, plus a 12-DIP margin. Without an update row this is 294 + 294 =
    // 588, and with one it is 626.
    out.content_height = y1 + 294.0f;
}

// The choices start at 86 and are 34 apart, so the last one ends at 86 + 8 × 34 + 34 = 392, plus
// 12 for the height of 404. When the stored minutes match none of `kFrostDelayChoices`, no row is
// checked.
void frost_page(const MenuPanel& p, PanelLayout& out) {
    out.rows.push_back(back_row(p.english));
    for (std::uint32_t i = 0; i < 9; ++i) {
        const std::uint32_t m = kFrostDelayChoices[i];
        out.rows.push_back(styled_row(
            86.0f + 34.0f * static_cast<float>(i), minutes_value(m, p.english), RowStyle::Check,
            p.view.frost_after_minutes == m, RowAction::command(PanelCommand::FrostAfter, m)));
    }
    out.content_height = 404.0f;
}

// The codes follow `PanelFacts::update_check`. Zero or an unknown code gives an empty value text.
std::string_view update_status_text(std::uint8_t status, bool en) {
    switch (status) {
        case 1:
            return texts::kUpdateChecking.pick(en);
        case 2:
            return texts::kUpdateUpToDate.pick(en);
        case 3:
            return texts::kUpdateNoConnection.pick(en);
        default:
            return {};
    }
}

// Status 2 shows the report code itself as the row's value, not a fixed text.
std::string report_status_text(const PanelFacts& f, bool en) {
    switch (f.report) {
        case 1:
            return std::string(texts::kReportSending.pick(en));
        case 2:
            return f.report_code;
        case 3:
            return std::string(texts::kReportNoConnection.pick(en));
        default:
            return {};
    }
}

// Without a `facts` callback, every fact is empty, including the website value. The optional rows
// shift everything below them by 34. For example, English with no update version but updates
// available gives: check row at 246, report row at 280, height 280 + 46 = 326.
void about_page(const MenuPanel& p, PanelLayout& out) {
    const bool en = p.english;
    const PanelFacts facts = p.facts ? p.facts(en) : PanelFacts{};
    auto& rows = out.rows;
    rows.push_back(back_row(en));

    MenuRow card;
    card.kind = RowKind::AboutCard;
    card.rect = {12, 86, 296, 118};
    card.label = about_card_title();
    const TextPair& description =
        p.desktop == PanelDesktop::Linux ? texts::kAboutDescriptionLinux : texts::kAboutDescription;
    card.value = std::string(description.pick(en));
    card.action = RowAction::inert();
    rows.push_back(card);

    rows.push_back(value_row(212, std::string(texts::kWebsite.pick(en)), RowStyle::Value,
                             facts.website, RowAction::command(PanelCommand::About)));
    float y = 246.0f;
    // The channel row exists only in the non-English panel, and it moves the rows after it from
    // 246 to 280.
    if (!en) {
        rows.push_back(value_row(246, std::string(texts::kTelegramChannelRu), RowStyle::Value,
                                 std::string(texts::kTelegramValueRu),
                                 RowAction::command(PanelCommand::Channel)));
        y = 280.0f;
    }
    if (p.update_version) {
        rows.push_back(update_row_at(y, *p.update_version, en));
        y += 34.0f;
    } else if (p.updates_available) {
        rows.push_back(value_row(y, std::string(texts::kCheckUpdates.pick(en)), RowStyle::Value,
                                 std::string(update_status_text(facts.update_check, en)),
                                 RowAction::command(PanelCommand::CheckUpdates)));
        y += 34.0f;
    }
    rows.push_back(value_row(y, std::string(texts::kSendReport.pick(en)), RowStyle::Value,
                             report_status_text(facts, en),
                             RowAction::command(PanelCommand::SendReport)));
    out.content_height = y + 46.0f;
}

// Whether two rows, perhaps of two layouts of the same page, are the same element:
// the same kind doing the same thing. The density stops count as one element.
bool same_element(const MenuRow& a, const MenuRow& b) {
    // All density stops share the kind and a Command action but differ in argument. Without the
    // early `true`, focus on one stop would not be found again after a refresh that changed the
    // level. Back and Inert rows match on kind alone.
    if (a.kind != b.kind || a.action.kind != b.action.kind) return false;
    if (a.kind == RowKind::DensityStop) return true;
    switch (a.action.kind) {
        case RowAction::Kind::Command:
            return a.action.request == b.action.request;
        case RowAction::Kind::OpenPage:
            return a.action.target == b.action.target;
        default:
            return true;
    }
}

}  // namespace

ContrastColors default_dark_contrast() {
    ContrastColors c;
    c.window = {0, 0, 0};
    c.window_text = {255, 255, 255};
    c.highlight = {26, 235, 255};
    c.highlight_text = {0, 0, 0};
    c.gray_text = {63, 242, 63};
    c.hot_track = {255, 255, 0};
    return c;
}

// Commands not listed here (the switches, tiles, density, the frost delay choice, update check and
// report) leave the panel open, so their new state can be seen.
bool closes_panel(PanelCommand command) {
    switch (command) {
        case PanelCommand::Clear:
        case PanelCommand::FreezeNow:
        case PanelCommand::Salute:
        case PanelCommand::About:
        case PanelCommand::Channel:
        case PanelCommand::Update:
        case PanelCommand::Support:
        case PanelCommand::Quit:
            return true;
        default:
            return false;
    }
}

PanelLayout layout(const MenuPanel& panel) {
    PanelLayout out;
    // 18 is the largest page: the main page with an update row has 1 + 4 tiles + 1 chip + 3 stops
    // + 7 rows + 2 buttons.
    out.rows.reserve(18);
    switch (panel.page) {
        case MenuPage::FrostAfter:
            frost_page(panel, out);
            break;
        case MenuPage::About:
            about_page(panel, out);
            break;
        default:
            main_page(panel, out);
            break;  // includes the value 1, which never occurs
    }
    return out;
}

float content_height(const MenuPanel& panel) {
    // The main page needs neither the hover, the command nor the maintenance facts.
    MenuPanel copy;
    copy.update_version = panel.update_version;
    copy.view = panel.view;
    copy.english = panel.english;
    copy.autostart_available = panel.autostart_available;
    copy.updates_available = panel.updates_available;
    copy.desktop = panel.desktop;
    // Forcing the main page keeps the window height fixed while sub-pages show. Their heights
    // computed here (404 for the frost page, at most 360 for About) stay below the main page's
    // smallest, 588.
    copy.page = MenuPage::Main;
    return layout(copy).content_height;
}

std::optional<std::uint32_t> hit_test(const MenuPanel& panel, float x, float y) {
    const PanelLayout l = layout(panel);
    // Searching backwards lets rows pushed later, drawn on top, win where rectangles overlap.
    for (std::size_t i = l.rows.size(); i-- > 0;) {
        const MenuRow& row = l.rows[i];
        if (row.action.kind != RowAction::Kind::Inert && row.rect.contains(x, y))
            return static_cast<std::uint32_t>(i);
    }
    return std::nullopt;
}

// The low word is x and the high word is y, each reinterpreted as signed so that positions left of
// or above the client area stay negative. For example, a low word of 0xFFFF is −1 px, which at
// scale 1.5 is about −0.67 DIPs.
PointF dips_from_message(std::uint32_t lparam, float scale) {
    const auto x = static_cast<std::int16_t>(lparam & 0xFFFFu);
    const auto y = static_cast<std::int16_t>((lparam >> 16) & 0xFFFFu);
    return {static_cast<float>(x) / scale, static_cast<float>(y) / scale};
}

PanelReaction mouse_move(MenuPanel& panel, float x, float y) {
    const std::optional<std::uint32_t> hit = hit_test(panel, x, y);
    // Comparing the optionals also treats "no row before, no row now" as no change, so moving over
    // empty space does not repaint.
    if (hit == panel.hover) return PanelReaction::None;
    panel.hover = hit;
    return PanelReaction::Repaint;
}

PanelReaction mouse_leave(MenuPanel& panel) {
    panel.hover.reset();
    return PanelReaction::Repaint;
}

PanelReaction activate_row(MenuPanel& panel, std::uint32_t row) {
    const PanelLayout l = layout(panel);
    // An index from an older layout that now points past the end is ignored rather than read.
    if (row >= l.rows.size()) return PanelReaction::None;
    const RowAction action = l.rows[row].action;
    switch (action.kind) {
        case RowAction::Kind::Command:
            // The request replaces any earlier unhandled one; the main loop reads it from
            // `pending_command`.
            panel.pending_command = action.request;
            if (closes_panel(action.request.command)) panel.closed = true;
            break;
        case RowAction::Kind::OpenPage:
            go_to_page(panel, action.target);
            break;
        case RowAction::Kind::Back:
            go_to_page(panel, MenuPage::Main);
            break;
        case RowAction::Kind::Inert:
            return PanelReaction::None;
    }
    return panel.closed ? PanelReaction::Close : PanelReaction::Repaint;
}

void go_to_page(MenuPanel& panel, MenuPage page) {
    const MenuPage from = panel.page;
    // Re-opening the current page keeps the focus where it is.
    if (page == from) return;
    panel.page = page;
    if (!panel.focus) return;  // no ring shown: none appears
    if (page == MenuPage::Main) {
        // Back where the user left: on the element that opened the page.
        const PanelLayout l = layout(panel);
        const std::vector<FocusStop> order = focus_order(panel, l);
        // `order[i].row` indexes `l.rows`, while `panel.focus` stores `i`, the position in the
        // focus order.
        for (std::uint32_t i = 0; i < order.size(); ++i) {
            const RowAction& a = l.rows[order[i].row].action;
            if (a.kind == RowAction::Kind::OpenPage && a.target == from) {
                panel.focus = i;
                return;
            }
        }
    }
    panel.focus = initial_focus(panel);
}

PanelReaction click(MenuPanel& panel, float x, float y) {
    const std::optional<std::uint32_t> hit = hit_test(panel, x, y);
    if (!hit) return PanelReaction::None;
    if (activate_row(panel, *hit) == PanelReaction::Close) return PanelReaction::Close;
    // Activation may have changed the page or the rows, so the row under the unmoved pointer is
    // found again for the hover highlight. On Close the hover is left as it was.
    panel.hover = hit_test(panel, x, y);
    return PanelReaction::Repaint;
}

PanelReaction escape(MenuPanel& panel) {
    // Only two levels exist, so any sub-page returns straight to the main page.
    if (panel.page != MenuPage::Main) {
        go_to_page(panel, MenuPage::Main);
        return PanelReaction::Repaint;
    }
    panel.closed = true;
    return PanelReaction::Close;
}

bool refresh(MenuPanel& panel, const PanelView& view,
             const std::optional<std::string>& update_version) {
    // A closed panel keeps its old view and update version.
    if (panel.closed) return false;
    // The focus stays on the same element when rows come or go above it (an update
    // row appearing at the top of the main page).
    std::optional<MenuRow> focused;
    // The focused row is taken from the layout of the old state, before the view and version are
    // replaced.
    if (const std::optional<std::uint32_t> row = focused_row(panel))
        focused = layout(panel).rows[*row];
    panel.view = view;
    panel.update_version = update_version;
    if (focused) {
        const PanelLayout l = layout(panel);
        const std::vector<FocusStop> order = focus_order(panel, l);
        std::optional<std::uint32_t> found;
        for (std::uint32_t i = 0; i < order.size() && !found; ++i)
            if (same_element(l.rows[order[i].row], *focused)) found = i;
        // When the element is gone, the old focus position is kept but capped at the new order's
        // last entry. Example: the focus is at 5 and the new order has 4 stops, so the focus moves
        // to 3.
        if (found)
            panel.focus = found;
        else if (!order.empty())
            panel.focus = std::min<std::uint32_t>(*panel.focus, order.size() - 1);
    }
    return true;
}

float panel_scale(std::uint32_t dpi) {
    // DPI values below 96, including 0, give scale 1. DPI 144 gives 1.5.
    return static_cast<float>(std::max<std::uint32_t>(dpi, 96)) / 96.0f;
}

std::int32_t to_pixels(float dips, float scale) {
    return round_sat<std::int32_t>(dips * scale);
}

std::int32_t panel_height_pixels(const MenuPanel& panel) {
    return to_pixels(content_height(panel), panel.scale);
}

PointI panel_anchor(PointI cursor, const std::optional<RectI>& icon) {
    // Without a usable icon rectangle, the cursor is the anchor whatever opened the panel.
    if (!icon || icon->empty()) return cursor;
    const bool over = cursor.x >= icon->left && cursor.x < icon->right && cursor.y >= icon->top &&
                      cursor.y < icon->bottom;
    if (over) return cursor;
    // 64-bit: the sum of two far-apart edges must not wrap.
    const std::int64_t middle = (std::int64_t{icon->left} + icon->right) / 2;
    return PointI{static_cast<std::int32_t>(middle), icon->top};
}

// Example: the work area is 0..1920 × 0..1040, the cursor is at (1800, 1050), and the panel is 480
// × 900. y = 1050 − 900 − 12 = 138, which is capped at the bottom limit 1040 − 900 − 8 = 132. x =
// min(1800 − 240, 1920 − 480 − 8) = 1432. The result is {1432, 132, 1912, 1032}.
RectI place_panel(PointI cursor, const RectI& work, std::int32_t width, std::int32_t height) {
    // 64-bit intermediates: a saturated size must not wrap the arithmetic.
    const std::int64_t top_limit = std::int64_t{work.top} + 8;
    const std::int64_t bottom_limit = std::int64_t{work.bottom} - height - 8;
    std::int64_t y = std::int64_t{cursor.y} - height - 12;
    // When the panel is taller than the work area the limits cross; the top edge then
    // wins, so the header and the first rows stay reachable.
    y = std::max(std::min(y, bottom_limit), top_limit);
    std::int64_t x =
        std::min(std::int64_t{cursor.x} - width / 2, std::int64_t{work.right} - width - 8);
    x = std::max(x, std::int64_t{work.left} + 8);
    // The right and bottom edges are computed from the already narrowed left and top edges, and
    // are narrowed again, so all four edges stay within the int32 range.
    auto narrow = [](std::int64_t v) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    };
    const std::int32_t left = narrow(x), top = narrow(y);
    return RectI{left, top, narrow(std::int64_t{left} + width), narrow(std::int64_t{top} + height)};
}

}  // namespace nivora
