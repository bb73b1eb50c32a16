/*
 * Maps an X keysym, together with whether Shift and Alt are held, to the menu panel's key, or to
 * nothing for keys the panel ignores.
 */
#include "linux/panel_keys.h"

namespace nivora {

std::optional<PanelKey> panel_key_from_keysym(std::uint32_t sym, bool shift, bool alt) {
    using namespace keysym;
    // Alt is checked before the switch, so Alt with Tab or Enter gives nothing rather than Tab or
    // Enter.
    if (alt) return sym == kLeft ? std::optional(PanelKey::AltLeft) : std::nullopt;
    switch (sym) {
        case kTab:
            return shift ? PanelKey::ShiftTab : PanelKey::Tab;
        // The ISO left tab means Shift+Tab whether or not Shift is reported as held.
        case kIsoLeftTab:
            return PanelKey::ShiftTab;
        case kDown:
            return PanelKey::Down;
        case kUp:
            return PanelKey::Up;
        case kLeft:
            return PanelKey::Left;
        case kRight:
            return PanelKey::Right;
        case kHome:
            return PanelKey::Home;
        case kEnd:
            return PanelKey::End;
        case kReturn:
        case kKeypadEnter:
            return PanelKey::Enter;
        case kSpace:
            return PanelKey::Space;
        case kEscape:
            return PanelKey::Escape;
        case kBackSpace:
            return PanelKey::Backspace;
        default:
            return std::nullopt;
    }
}

}  // namespace nivora
