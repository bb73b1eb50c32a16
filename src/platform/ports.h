#pragma once
// Everything the main loop may ask of the outside world, handed to it in one record.
#include "platform/audio.h"
#include "platform/displays.h"
#include "platform/menu.h"
#include "platform/system.h"
#include "platform/wallpaper_host.h"
#include "platform/windows_scan.h"

namespace nivora {

struct Ports {
    MessagePump& messages;
    Compositor& compositor;
    Clock& clock;
    InputState& input;
    Displays& displays;
    WindowScanner& windows;
    SystemConditions& conditions;
    Tray& tray;
    Shell& shell;
    MenuHost& menu;
    Audio* audio = nullptr;                  // none: the program is silent
    WallpaperPlatform* wallpaper = nullptr;  // none: no wallpaper layer to draw into
};

}  // namespace nivora
