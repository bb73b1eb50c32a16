#pragma once
// The main loop's side of the menu panel: opening a fresh panel on request, taking the
// command a click left in it, noticing that it closed, and refreshing it after
// commands and when the updater or the report sender have news.
#include <memory>
#include <optional>

#include "app/commands.h"
#include "app/loop_config.h"
#include "app/settings.h"
#include "menu/menu_panel.h"
#include "platform/menu.h"

namespace nivora {

struct Ports;

// The settings as the panel shows them, with what keeps a wallpaper that is on from
// showing.
PanelView panel_view(const Settings& settings, WallpaperBlock wallpaper);
// A click's request as the program's command.
TrayCommand tray_command(const PanelRequest& request);

// On the menu-requested signal: any panel still present is destroyed first. A panel
// asked for from the keyboard opens with its focus ring shown.
// `autostart_available`: the program is installed, so that it can start with Windows.
void open_menu_panel(std::unique_ptr<MenuWindow>& menu, const Settings& settings,
                     WallpaperBlock wallpaper, bool autostart_available,
                     const LoopServices& services, Ports& ports, bool keyboard = false);
// Each pass: the panel's command becomes the pass's command; a closed panel is
// dropped ("menu: closed"). True while a panel stays open: the input spent in it is not
// new input, and the caller takes it as seen.
bool take_menu_command(std::unique_ptr<MenuWindow>& menu,
                       std::optional<TrayCommand>& pending_command);
// The open panel shows the current settings and the offered update.
void refresh_menu_panel(MenuWindow* menu, const Settings& settings, WallpaperBlock wallpaper,
                        const LoopServices& services);
// Once a second: the wallpaper thread finds out by itself whether it can show, so an open
// panel whose wallpaper tile no longer says what is so is refreshed.
void follow_wallpaper_block(MenuWindow* menu, const Settings& settings, WallpaperBlock wallpaper,
                            const LoopServices& services);

}  // namespace nivora
