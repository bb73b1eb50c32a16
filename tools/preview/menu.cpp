// nivora-preview menu: draws the menu panel as its window shows it, for a chosen page,
// theme, language, scale, hovered row, offered update and state of the settings. The
// corners are rounded the way the window manager rounds the window, so the picture
// looks like the flyout on the desktop.
#include <cmath>
#include <cstdio>

#include "base/numeric.h"
#include "commands.h"
#include "menu/menu_keyboard.h"
#include "menu/menu_paint.h"
#include "menu/snowball.h"
#include "paths.h"
#include "render/png.h"
#include "render/software/software_canvas.h"

namespace nivora::preview {

namespace {

// Prints the reason on stderr under the command's name and returns false, so callers can write
// return bad(...).
bool bad(const char* what) {
    std::fprintf(stderr, "menu: %s\n", what);
    return false;
}

// --on / --off name a setting of the view.
bool* view_flag(PanelView& v, std::string_view name) {
    // Returns a pointer into v so --on and --off share one name table; an unknown name gives null,
    // which read_options reports.
    if (name == "snow") return &v.snow_on;
    if (name == "frost") return &v.frost_on;
    if (name == "wallpaper") return &v.wallpaper_on;
    if (name == "sound") return &v.fireworks_sound_on;
    if (name == "over-windows") return &v.over_windows_on;
    if (name == "screenshots") return &v.show_in_screenshots_on;
    if (name == "autostart") return &v.autostart_on;
    return nullptr;
}

// Fills the panel, facts and output path from the arguments; an absent or empty option leaves the
// default. On the first bad value it prints why and returns false, with earlier fields already
// set.
bool read_options(const std::vector<std::string_view>& args, MenuPanel& p, PanelFacts& facts,
                  std::string& out) {
    out = option(args, "--out");
    if (out.empty()) return bad("--out FILE is required");
    const std::string page = option(args, "--page");
    if (page == "frost")
        p.page = MenuPage::FrostAfter;
    else if (page == "about")
        p.page = MenuPage::About;
    else if (!page.empty() && page != "main")
        return bad("--page wants main, frost or about");
    const std::string theme = option(args, "--theme");
    if (theme == "light")
        p.light = true;
    else if (theme == "contrast")
        p.contrast = default_dark_contrast();  // Windows' default dark contrast theme
    else if (!theme.empty() && theme != "dark")
        return bad("--theme wants dark, light or contrast");
    const std::string lang = option(args, "--lang");
    if (lang == "ru")
        p.english = false;
    else if (!lang.empty() && lang != "en")
        return bad("--lang wants en or ru");
    if (const std::string v = option(args, "--scale"); !v.empty()) {
        // Written as !(in range) so a NaN, which fails every comparison, is rejected too; e.g.
        // 1.25 passes, 0.5 fails.
        if (!parse_number(std::string_view(v), p.scale) || !(p.scale >= 1.0f && p.scale <= 4.0f))
            return bad("--scale wants a number from 1 to 4");
    }
    if (const std::string v = option(args, "--hover"); !v.empty()) {
        std::uint32_t row = 0;
        if (!parse_number(std::string_view(v), row)) return bad("--hover wants a row index");
        p.hover = row;
    }
    // Not checked against the page here; run_menu does that once the whole panel is known.
    if (const std::string v = option(args, "--focus"); !v.empty()) {
        std::uint32_t element = 0;
        if (!parse_number(std::string_view(v), element))
            return bad("--focus wants an element's place in the focus order");
        p.focus = element;
    }
    // Any non-empty text is taken as the offered update's version.
    if (const std::string v = option(args, "--update"); !v.empty()) p.update_version = v;
    if (const std::string v = option(args, "--minutes"); !v.empty()) {
        if (!parse_number(std::string_view(v), p.view.frost_after_minutes))
            return bad("--minutes wants a whole number");
    }
    if (const std::string v = option(args, "--density"); !v.empty()) {
        if (!parse_number(std::string_view(v), p.view.intensity) || p.view.intensity > 2)
            return bad("--density wants 0, 1 or 2");
    }
    // Several --on and --off may be given; every --off is applied after every --on, so naming a
    // setting in both leaves it off.
    for (const std::string& name : options(args, "--on")) {
        bool* flag = view_flag(p.view, name);
        if (!flag)
            return bad(
                "--on/--off want snow, frost, wallpaper, sound, over-windows, screenshots or "
                "autostart");
        *flag = true;
    }
    for (const std::string& name : options(args, "--off")) {
        bool* flag = view_flag(p.view, name);
        if (!flag)
            return bad(
                "--on/--off want snow, frost, wallpaper, sound, over-windows, screenshots or "
                "autostart");
        *flag = false;
    }
    // --flag takes fixed words rather than settings; acrylic makes run_menu use
    // paint_over_acrylic.
    for (const std::string& a : options(args, "--flag")) {
        if (a == "no-autostart")
            p.autostart_available = false;
        else if (a == "acrylic")
            p.acrylic = true;
        else
            return bad("--flag wants no-autostart or acrylic");
    }
    // These numbers go into facts, which run_menu hands to the panel through its facts callback.
    if (const std::string v = option(args, "--update-status"); !v.empty())
        if (!parse_number(std::string_view(v), facts.update_check))
            return bad("--update-status wants 0..3");
    if (const std::string v = option(args, "--report-status"); !v.empty())
        if (!parse_number(std::string_view(v), facts.report))
            return bad("--report-status wants 0..3");
    // A fixed report code; the website follows the --lang choice.
    facts.report_code = "NV-7Q2K";
    facts.website = p.english ? "nivora.app" : "nivora.ru";
    return true;
}

// The window manager's rounded corners (8 px at 100 %) and its hairline border.
void round_corners(PixelBuffer& px, float scale, bool light) {
    // The radius scales with the panel, e.g. 12 px at scale 1.5.
    const float r = 8.0f * scale;
    const float w = static_cast<float>(px.size.width), h = static_cast<float>(px.size.height);
    // A light theme gets a faint black hairline, a dark one a stronger mid-grey one.
    const float border_alpha = light ? 0.10f : 0.28f;
    const float border_grey = light ? 0.0f : 0.45f;
    for (std::uint32_t y = 0; y < px.size.height; ++y) {
        for (std::uint32_t x = 0; x < px.size.width; ++x) {
            const float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
            // qx and qy are how far the pixel centre lies outside the rectangle inset by r along
            // each axis; both are zero away from the corners.
            const float qx = std::fmax(std::fmax(r - fx, fx - (w - r)), 0.0f);
            const float qy = std::fmax(std::fmax(r - fy, fy - (h - r)), 0.0f);
            // Signed distance to the rounded outline (negative inside).
            const float edge = std::fmin(std::fmin(fx, w - fx), std::fmin(fy, h - fy));
            // Only when both are positive is the pixel in a corner zone, measured against the arc;
            // elsewhere the distance to the nearest side is used. E.g. with r = 8, pixel (0,0) has
            // qx = qy = 7.5, d ≈ 10.61 − 8 = 2.61, and ends transparent.
            const float d = (qx > 0.0f && qy > 0.0f) ? std::hypot(qx, qy) - r : -edge;
            // A centre on the outline is half covered; at d = −0.5, the outer pixel of a straight
            // side, it is fully covered.
            const float coverage = clampf(0.5f - d, 0.0f, 1.0f);
            // The border peaks at d = −0.5 and is zero at d = 0.5 or −1.5, so it is about one
            // pixel wide, just inside the outline.
            const float border = clampf(1.0f - std::fabs(d + 0.5f), 0.0f, 1.0f) * border_alpha;
            std::uint8_t* p = px.bytes.data() + y * px.pitch + x * 4;
            for (int c = 0; c < 4; ++c) {
                float v = p[c] / 255.0f;
                const float target = c == 3 ? 1.0f : border_grey;
                // Every channel, alpha included, is mixed toward the border (grey for colour, 1
                // for alpha) and then scaled by coverage, so pixels outside the outline end as all
                // zeros.
                v = v * (1.0f - border) + target * border;
                p[c] = static_cast<std::uint8_t>(
                    std::lround(clampf(v * coverage, 0.0f, 1.0f) * 255.0f));
            }
        }
    }
}

// What the acrylic backdrop shows through a panel that clears to transparent: a
// winter-night desktop, blurred strongly, under the panel's tint (the gradient colour
// that the window asks the compositor for).
Result<void> paint_over_acrylic(Canvas& canvas, const MenuPanel& panel,
                                const PanelPictures& pictures) {
    const SizeU size = canvas.target()->size();
    const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
    // The desktop behind reaches past the panel on every side, so the blur has real
    // colour to take in at the edges instead of fading to nothing there.
    const float blur_sd = 30.0f * panel.scale;
    // Three standard deviations: sd 30 and margin 90 px at scale 1, 45 and 135 at scale 1.5.
    const auto margin = static_cast<std::uint32_t>(3.0f * blur_sd);
    const float m = static_cast<float>(margin);
    auto backdrop = canvas.create_bitmap({size.width + 2 * margin, size.height + 2 * margin},
                                         PixelFormat::Bgra8, {.target = true});
    auto layer = canvas.create_bitmap(size, PixelFormat::Bgra8, {.target = true});
    // Both bitmaps are made before either is checked; either failure returns its error before any
    // drawing.
    if (!backdrop) return std::unexpected(backdrop.error());
    if (!layer) return std::unexpected(layer.error());
    // The canvas's own target is kept so it can be restored after drawing into the two bitmaps.
    Bitmap* screen = canvas.target();

    (void)canvas.set_target(backdrop->get());
    canvas.begin_draw();
    canvas.clear(rgb255(16, 28, 58));
    struct Glow {
        float x, y, r;
        Color c;
    } glows[] = {{0.1f, 0.15f, 0.7f, rgb255(64, 120, 210)},
                 {0.95f, 0.35f, 0.6f, rgb255(120, 80, 170)},
                 {0.3f, 0.95f, 0.7f, rgb255(40, 150, 170)}};
    for (const Glow& g : glows) {
        RadialGradient rg;
        // Centres and radii are fractions of the panel's size, shifted by the margin so the glows
        // sit where the panel will be.
        rg.center = {m + g.x * w, m + g.y * h};
        rg.radius_x = rg.radius_y = g.r * h;
        rg.stops = {{0.0f, g.c}, {1.0f, Color{g.c.r, g.c.g, g.c.b, 0.0f}}};
        canvas.fill_rectangle({0, 0, w + 2 * m, h + 2 * m}, Brush::radial_gradient(rg));
    }
    if (auto r = canvas.end_draw(); !r) return r;

    (void)canvas.set_target(layer->get());
    // The panel is painted into its own layer, to go on top of the blurred backdrop and the tint.
    if (auto r = paint_panel(canvas, panel, pictures); !r) return r;

    (void)canvas.set_target(screen);
    auto blur = canvas.create_effect(GaussianBlurEffect{blur_sd});
    if (!blur) return std::unexpected(blur.error());
    (*blur)->set_input(0, backdrop->get());
    canvas.begin_draw();
    // Reset so no transform left by the panel's painting moves or scales the backdrop.
    canvas.set_transform(Matrix3x2::identity());
    canvas.clear({0, 0, 0, 0});
    // Offset −m with the source rectangle from m to m + w puts the backdrop's middle, the part
    // behind the panel, at the origin; the margin only feeds the blur.
    canvas.draw_image(**blur, {-m, -m}, Interpolation::Linear, CompositeMode::SourceOver,
                      RectF{m, m, m + w, m + h});
    // The accent record's gradient colour: 0x8C1C1B1A dark, 0x99F2F3F3 light (ABGR).
    const Color tint = panel.light
                           ? Color{0xF3 / 255.0f, 0xF3 / 255.0f, 0xF2 / 255.0f, 0x99 / 255.0f}
                           : Color{0x1A / 255.0f, 0x1B / 255.0f, 0x1C / 255.0f, 0x8C / 255.0f};
    // The order is backdrop, tint, then the panel layer on top.
    canvas.fill_rectangle({0, 0, w, h}, Brush::solid(tint));
    // Nearest sampling, as the layer matches the target's size and is copied one to one.
    canvas.draw_bitmap(**layer, {0, 0, w, h}, 1.0f, Interpolation::Nearest);
    return canvas.end_draw();
}

// Returns 2 for bad options, 1 when drawing, reading back or writing fails, 0 once the PNG is
// written.
int run_menu(const std::vector<std::string_view>& args) {
    MenuPanel panel;
    PanelFacts facts;
    std::string out;
    if (!read_options(args, panel, facts, out)) return 2;
    // The panel asks for facts through a callback; this one ignores its argument and always
    // returns the copy read from the options.
    panel.facts = [facts](bool) { return facts; };
    // Checked only now that every option is read, since focus_order takes the finished panel; e.g.
    // an order of 5 elements allows --focus 0 to 4.
    if (panel.focus && *panel.focus >= focus_order(panel).size()) {
        bad("--focus is past the page's last element");
        return 2;
    }

    // The canvas is exactly the panel's size in pixels, its height computed from the panel.
    const auto width = static_cast<std::uint32_t>(to_pixels(kPanelWidthDips, panel.scale));
    const auto height = static_cast<std::uint32_t>(panel_height_pixels(panel));
    auto canvas = create_software_canvas({width, height});
    const SnowballStyle style = panel.light ? SnowballStyle::Outlined : SnowballStyle::Plain;
    auto small =
        snowball_bitmap(*canvas, static_cast<std::uint32_t>(to_pixels(22, panel.scale)), style);
    auto large =
        snowball_bitmap(*canvas, static_cast<std::uint32_t>(to_pixels(48, panel.scale)), style);
    if (!small || !large) {
        std::fprintf(stderr, "menu: the icon pictures failed\n");
        return 1;
    }
    Result<void> painted;
    if (panel.acrylic) {
        painted = paint_over_acrylic(*canvas, panel, {small->get(), large->get()});
    } else {
        painted = paint_panel(*canvas, panel, {small->get(), large->get()});
    }
    if (!painted) {
        std::fprintf(stderr, "menu: paint failed: %s\n", painted.error().describe().c_str());
        return 1;
    }
    auto pixels = canvas->target()->read_back();
    if (!pixels) return 1;
    // Corners are rounded on the read-back pixels after either way of painting, so acrylic and
    // plain pictures get the same outline.
    round_corners(*pixels, panel.scale, panel.light);
    if (auto w = write_png_file(out, *pixels); !w) {
        std::fprintf(stderr, "menu: %s\n", w.error().describe().c_str());
        return 1;
    }
    // The report comes only after the PNG is written, and only with --paths.
    PathReport paths(args);
    paths.add(*canvas);
    paths.print();
    return 0;
}

// Registers run_menu under the name menu with its usage text.
const Registration menu_command{
    {"menu",
     "--out FILE [--page main|frost|about] [--theme dark|light|contrast] [--lang en|ru]\n"
     "      [--scale S] [--hover ROW] [--focus ELEMENT] [--update VERSION] [--minutes M] "
     "[--density 0..2] [--on NAME]\n"
     "      [--off NAME] [--flag no-autostart|acrylic] [--update-status N] [--report-status N]\n"
     "      the menu panel as its window shows it",
     run_menu}};

}  // namespace

}  // namespace nivora::preview
