#pragma once
// The menu panel's keys on X: a key press's keysym (the key's first, unshifted symbol)
// and its modifiers as the panel's key.
#include <cstdint>
#include <optional>

#include "menu/menu_keyboard.h"

namespace nivora {

// The keysyms the panel takes (X11/keysymdef.h values).
namespace keysym {
inline constexpr std::uint32_t kBackSpace = 0xff08, kTab = 0xff09, kReturn = 0xff0d,
                               kEscape = 0xff1b, kHome = 0xff50, kLeft = 0xff51, kUp = 0xff52,
                               kRight = 0xff53, kDown = 0xff54, kEnd = 0xff57,
                               kKeypadEnter = 0xff8d, kIsoLeftTab = 0xfe20, kSpace = 0x20;
}

// Tab with Shift (or the ISO left tab some layouts give) is Shift+Tab; Left with Alt is
// Alt+Left, and Alt with any other key is nothing (a shortcut of someone else's); the
// keypad's Enter is Enter. Every other key: nothing.
std::optional<PanelKey> panel_key_from_keysym(std::uint32_t keysym, bool shift, bool alt);

}  // namespace nivora
