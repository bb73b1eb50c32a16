#pragma once
// The menu panel's rules, free of any window system: its state, the pages and their
// rows with exact rectangles (in DIPs of the client area), hit testing, clicks, the
// Escape key, and where on the screen the panel opens. The Windows window and the
// simulated desktop both drive the panel through these functions.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "platform/wallpaper_block.h"

namespace nivora {

// What a click asks the program to do. The order is the order of the program's
// command list, so the discriminant converts one to one.
enum class PanelCommand : std::uint8_t {
    Toggle,
    Intensity,  // argument: level 0..2
    Clear,
    OverWindows,
    Frost,
    FrostAfter,  // argument: minutes
    FreezeNow,
    Salute,
    SaluteSound,
    Wallpaper,
    Autostart,
    About,
    Channel,
    Update,
    Support,
    Screenshots,
    CheckUpdates,
    SendReport,
    Quit,
};
inline constexpr std::uint8_t kPanelCommandCount = 19;

struct PanelRequest {
    PanelCommand command = PanelCommand::Toggle;
    std::uint32_t argument = 0;
    friend constexpr bool operator==(const PanelRequest&, const PanelRequest&) = default;
};

// Whether a click on this command closes the panel: the commands that leave the
// menu's world (a page opens, a show starts, the program ends) do; switches stay.
bool closes_panel(PanelCommand command);

enum class MenuPage : std::uint8_t { Main = 0, FrostAfter = 2, About = 3 };

// The settings as the panel shows them, copied in at opening and at every refresh.
struct PanelView {
    std::uint32_t frost_after_minutes = 5;
    std::uint8_t intensity = 1;  // 0 Light, 1 Medium, 2 Heavy
    bool snow_on = true;
    bool autostart_on = true;
    bool over_windows_on = false;
    bool frost_on = true;
    bool wallpaper_on = false;
    bool show_in_screenshots_on = false;
    bool fireworks_sound_on = true;
    // Why the wallpaper, switched on, is not shown: the tile then reads off and says why.
    WallpaperBlock wallpaper_block = WallpaperBlock::None;
    friend constexpr bool operator==(const PanelView&, const PanelView&) = default;
};

// What the About page shows from the maintenance services; read at every layout so
// that a repaint shows the newest state.
struct PanelFacts {
    std::uint8_t update_check = 0;  // 1 checking, 2 up to date, 3 no connection
    std::uint8_t report = 0;        // 1 sending, 2 sent (show the code), 3 no connection
    std::string report_code;
    std::string website;  // the web site's domain name for the language asked for
};

// A colour as the system hands it out, 0..255 per channel.
struct Rgb8 {
    std::uint8_t r = 0, g = 0, b = 0;
    friend constexpr bool operator==(const Rgb8&, const Rgb8&) = default;
};

// The system colours of a contrast theme that the panel draws with. While Windows is
// in a contrast theme the panel takes these instead of its own colours.
struct ContrastColors {
    Rgb8 window;          // background
    Rgb8 window_text;     // text, outlines, dividers
    Rgb8 highlight;       // hovered and selected elements, the focus ring, "on"
    Rgb8 highlight_text;  // text on the highlight
    Rgb8 gray_text;       // what cannot be used
    Rgb8 hot_track;       // links
    friend constexpr bool operator==(const ContrastColors&, const ContrastColors&) = default;
};

// The dark contrast theme that Windows offers by default (black, white text, cyan
// selection, green disabled text, yellow links): the preview's stand-in for a real one.
ContrastColors default_dark_contrast();

// The desktop the panel runs on, for the wording that names it: Windows starts a
// program "with Windows", a Linux desktop "at login".
enum class PanelDesktop : std::uint8_t { Windows, Linux };

struct MenuPanel {
    std::optional<std::uint32_t> hover;  // index into the current page's rows
    // The keyboard focus: an index into the current page's focus order, or nothing
    // while the ring is not shown (the panel was opened with the pointer and no key
    // has been pressed yet). Independent of the hover.
    std::optional<std::uint32_t> focus;
    std::optional<std::string> update_version;
    std::optional<PanelRequest> pending_command;
    PanelView view;
    float scale = 1.0f;
    bool english = true;
    bool autostart_available = true;
    // The program updates itself here: the About page offers the check. Where the
    // system's packages update it there is no update row at all.
    bool updates_available = true;
    PanelDesktop desktop = PanelDesktop::Windows;
    bool closed = false;
    bool light = false;
    bool acrylic = false;
    MenuPage page = MenuPage::Main;
    std::optional<ContrastColors> contrast;         // set while Windows is in a contrast theme
    std::function<PanelFacts(bool english)> facts;  // may be empty: nothing known yet
};

enum class RowKind : std::uint8_t { Row, Tile, TileSound, DensityStop, FooterButton, AboutCard };
enum class RowStyle : std::uint8_t { Plain, Switch, Value, ValueChevron, Check };
enum class TileKind : std::uint8_t { Snow, Frost, Wallpaper, Fireworks };

// A row's action: a command, a page to open, Back, or nothing (inert rows are never
// hovered or clicked).
struct RowAction {
    enum class Kind : std::uint8_t { Command, OpenPage, Back, Inert };
    Kind kind = Kind::Inert;
    PanelRequest request;              // for Command
    MenuPage target = MenuPage::Main;  // for OpenPage

    static RowAction command(PanelCommand c, std::uint32_t argument = 0) {
        return {Kind::Command, {c, argument}, MenuPage::Main};
    }
    static RowAction open(MenuPage page) { return {Kind::OpenPage, {}, page}; }
    static RowAction back() { return {Kind::Back, {}, MenuPage::Main}; }
    static RowAction inert() { return {}; }
};

// x, y, width, height in DIPs; left and top inclusive, right and bottom exclusive.
struct DipRect {
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
    bool contains(float px, float py) const {
        return px >= x && py >= y && px < x + w && py < y + h;
    }
};

struct MenuRow {
    RowKind kind = RowKind::Row;
    DipRect rect;
    std::string label;  // row label, tile or card title, footer label
    std::string value;  // value text, tile subtitle or card description
    RowStyle style = RowStyle::Plain;
    bool on = false;  // switch on, check selected, tile on, sound on
    bool emphasis = false;
    TileKind tile = TileKind::Snow;
    std::uint8_t stop = 0;          // DensityStop: k = 1..3
    std::uint8_t current_stop = 0;  // DensityStop: intensity + 1
    RowAction action;
};

struct PanelLayout {
    std::vector<MenuRow> rows;
    float content_height = 0.0f;
};

inline constexpr float kPanelWidthDips = 320.0f;
inline constexpr float kHeaderHeight = 46.0f;
inline constexpr std::uint32_t kFrostDelayChoices[9] = {1, 2, 3, 5, 10, 15, 20, 30, 60};

// The rows of the current page and the page's content height.
PanelLayout layout(const MenuPanel& panel);
// The main page's content height for this state, whatever page is shown: the window
// is always sized for the main page.
float content_height(const MenuPanel& panel);
// The row under a point (DIPs), searching from the last row, skipping inert rows.
std::optional<std::uint32_t> hit_test(const MenuPanel& panel, float x, float y);

// A mouse message's position: the signed 16-bit x and y packed in its second
// parameter, in DIPs.
PointF dips_from_message(std::uint32_t lparam, float scale);

// What the window does after an input event.
enum class PanelReaction : std::uint8_t { None, Repaint, Close };

// Mouse moved to (x, y) DIPs: Repaint only when the hovered row changed.
PanelReaction mouse_move(MenuPanel& panel, float x, float y);
PanelReaction mouse_leave(MenuPanel& panel);
// The left button went up at (x, y) DIPs.
PanelReaction click(MenuPanel& panel, float x, float y);
// Escape: a sub-page goes back to the main page; on the main page the panel closes.
PanelReaction escape(MenuPanel& panel);
// What a row does when it is clicked or activated from the keyboard: the command is
// left for the main loop (closing the panel when the command leaves the menu), or a
// page opens or the main page comes back.
PanelReaction activate_row(MenuPanel& panel, std::uint32_t row);
// Shows another page; a focus ring that is shown moves to the new page's first
// element, or, back on the main page, to the element that opened the page left.
void go_to_page(MenuPanel& panel, MenuPage page);
// Stores a new view and update version; false when the panel has closed already.
bool refresh(MenuPanel& panel, const PanelView& view,
             const std::optional<std::string>& update_version);

// Monitor DPI to the panel's scale: never below 1.
float panel_scale(std::uint32_t dpi);
// A length in DIPs as whole pixels, halves away from zero, saturating.
std::int32_t to_pixels(float dips, float scale);
// The window's height in pixels for the panel's current state.
std::int32_t panel_height_pixels(const MenuPanel& panel);

// Where the panel opens: 12 px above the cursor, centred on it, 8 px inside every
// edge of the work area. A panel taller than the work area keeps its top edge on
// screen.
RectI place_panel(PointI cursor, const RectI& work, std::int32_t width, std::int32_t height);

// The point the panel opens above. Opened with the mouse, the pointer is on the tray
// icon and the panel goes above the pointer. Opened from the keyboard (Win+B, arrows,
// Enter) the pointer can be anywhere: whenever it is not over the icon's rectangle
// (right and bottom edges excluded) and that rectangle is known and not empty, the
// panel goes above the middle of the icon's top edge instead.
PointI panel_anchor(PointI cursor, const std::optional<RectI>& icon);

}  // namespace nivora
