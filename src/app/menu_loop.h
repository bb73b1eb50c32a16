#pragma once
// The main loop's side of the menu panel: opening a fresh panel on request, taking the
// command a click left in it, noticing that it closed, and refreshing it after
// commands and when the updater or the report sender have news.
#include "app/commands.h"
#include "app/settings.h"
#include "menu/menu_panel.h"

namespace nivora {

struct LoopState;
struct Ports;

// The settings as the panel shows them.
PanelView panel_view(const Settings& settings);
// A click's request as the program's command.
TrayCommand tray_command(const PanelRequest& request);

// On the menu-requested signal: any panel still present is destroyed first. A panel
// asked for from the keyboard opens with its focus ring shown.
void open_menu_panel(LoopState& state, Ports& ports, bool keyboard = false);
// Each pass: the panel's command becomes the pass's command; a closed panel is
// dropped ("menu: closed"); while it stays open, input spent in it is not new input.
void take_menu_command(LoopState& state, Ports& ports);
// The open panel shows the current settings and the offered update.
void refresh_menu_panel(LoopState& state);

}  // namespace nivora
