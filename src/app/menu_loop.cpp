/*
 * Handles the main loop's side of the menu panel. panel_view copies Settings into the panel's
 * view, and tray_command turns a click's PanelRequest into a TrayCommand. The caller owns at most
 * one MenuWindow through a unique_ptr. open_menu_panel replaces any existing panel and gives the
 * platform a callback that reads the updater's and reporter's current statuses each time it is
 * called. The loop then calls take_menu_command each pass, while refresh_menu_panel and
 * follow_wallpaper_block push a fresh view into a panel that is still open.
 */
#include "app/menu_loop.h"

#include <algorithm>
#include <utility>

#include "maintenance/deployment.h"
#include "maintenance/log.h"
#include "platform/ports.h"

namespace nivora {

namespace {

// Without an updater no update is offered, and the panel shows no version.
std::optional<std::string> offered_update(const LoopServices& services) {
    return services.updater ? services.updater->ready_update_version() : std::nullopt;
}

// "https://example.org" → "example.org".
std::string domain_of(std::string_view origin) {
    // Only the text up to and including the first "://" is cut. An origin without one comes back
    // whole, and anything after the host is kept.
    const std::size_t scheme = origin.find("://");
    if (scheme != std::string_view::npos) origin.remove_prefix(scheme + 3);
    return std::string(origin);
}

}  // namespace

PanelView panel_view(const Settings& s, WallpaperBlock wallpaper) {
    PanelView v;
    v.frost_after_minutes = s.frost_after;
    // The enum's underlying value (0 to 2) is what the view carries.
    v.intensity = static_cast<std::uint8_t>(s.intensity);
    v.snow_on = s.enabled;
    v.autostart_on = s.autostart;
    v.over_windows_on = s.over_windows;
    v.frost_on = s.frost;
    v.wallpaper_on = s.wallpaper;
    v.show_in_screenshots_on = s.screenshots;
    v.fireworks_sound_on = s.salute_sound;
    v.wallpaper_block = wallpaper;
    return v;
}

TrayCommand tray_command(const PanelRequest& r) {
    switch (r.command) {
        case PanelCommand::Toggle:
            return cmd::Toggle{};
        case PanelCommand::Intensity:
            // Arguments above 2 clamp to High, so argument 7 gives Intensity::High; 0 and 1 map to
            // Low and Medium through the enum's values.
            return cmd::SetIntensity{
                static_cast<Intensity>(std::min<std::uint32_t>(r.argument, 2))};
        case PanelCommand::Clear:
            return cmd::Clear{};
        case PanelCommand::OverWindows:
            return cmd::OverWindows{};
        case PanelCommand::Frost:
            return cmd::Frost{};
        case PanelCommand::FrostAfter:
            return cmd::FrostAfter{r.argument};
        case PanelCommand::FreezeNow:
            return cmd::FreezeNow{};
        case PanelCommand::Salute:
            return cmd::Salute{};
        case PanelCommand::SaluteSound:
            return cmd::SaluteSound{};
        case PanelCommand::Wallpaper:
            return cmd::Wallpaper{};
        case PanelCommand::Autostart:
            return cmd::Autostart{};
        case PanelCommand::About:
            return cmd::About{};
        case PanelCommand::Channel:
            return cmd::Channel{};
        case PanelCommand::Update:
            return cmd::Update{};
        case PanelCommand::Support:
            return cmd::Support{};
        case PanelCommand::Screenshots:
            return cmd::Screenshots{};
        case PanelCommand::CheckUpdates:
            return cmd::CheckUpdates{};
        case PanelCommand::SendReport:
            return cmd::SendReport{};
        case PanelCommand::Quit:
            return cmd::Quit{};
    }
    return cmd::Toggle{};  // unreachable: every request names a command
}

void open_menu_panel(std::unique_ptr<MenuWindow>& menu, const Settings& settings,
                     WallpaperBlock wallpaper, bool autostart_available,
                     const LoopServices& services, Ports& ports, bool keyboard) {
    // The old panel is destroyed before the new one opens, so two panels never exist at once.
    menu.reset();
    log_line("menu: open");
    MenuOpening opening;
    opening.keyboard = keyboard;
    opening.view = panel_view(settings, wallpaper);
    opening.update_version = offered_update(services);
    opening.autostart_available = autostart_available;
    Updater* updater = services.updater;
    ProblemReporter* reporter = services.reporter;
    // The callback captures raw pointers, so the updater and reporter must outlive the panel. A
    // missing service leaves its PanelFacts fields at their defaults.
    opening.facts = [updater, reporter](bool english) {
        PanelFacts f;
        if (updater) f.update_check = static_cast<std::uint8_t>(updater->check_status());
        if (reporter) {
            f.report = static_cast<std::uint8_t>(reporter->report_status());
            f.report_code = reporter->report_code();  // shown only once the report is sent
        }
        f.website = domain_of(site_origin(english));
        return f;
    };
    menu = ports.menu.open_menu(opening);
}

bool take_menu_command(std::unique_ptr<MenuWindow>& menu,
                       std::optional<TrayCommand>& pending_command) {
    if (!menu) return false;
    MenuPanel& panel = menu->panel();
    // std::exchange empties the panel's slot, so one click yields one command even if the panel
    // stays open over many passes.
    if (auto request = std::exchange(panel.pending_command, std::nullopt))
        pending_command = tray_command(*request);
    // The command is taken before the closed check, so a click that also closed the panel still
    // delivers its command on this pass.
    if (panel.closed) {
        menu.reset();
        log_line("menu: closed");
        return false;
    }
    return true;
}

void refresh_menu_panel(MenuWindow* menu, const Settings& settings, WallpaperBlock wallpaper,
                        const LoopServices& services) {
    if (menu) menu->refresh(panel_view(settings, wallpaper), offered_update(services));
}

void follow_wallpaper_block(MenuWindow* menu, const Settings& settings, WallpaperBlock wallpaper,
                            const LoopServices& services) {
    // A refresh happens only when the shown block differs from the current one, so the
    // once-a-second call costs nothing while it matches. A panel already closed but not yet
    // dropped is skipped.
    if (menu && !menu->panel().closed && menu->panel().view.wallpaper_block != wallpaper)
        refresh_menu_panel(menu, settings, wallpaper, services);
}

}  // namespace nivora
