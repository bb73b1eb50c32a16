/*
 * Checks how a raw keysym plus the Shift and Alt states maps to a panel key, and how the desktop's
 * color-scheme answer picks a light or dark panel. Both are pure functions, checked here against
 * tables.
 */
#include "linux/panel_keys.h"

#include <gtest/gtest.h>

#include "linux/color_scheme.h"

namespace nivora {
namespace {

TEST(PanelKeys, KeysymsAndModifiers) {
    using namespace keysym;
    using K = std::optional<PanelKey>;
    struct Case {
        std::uint32_t sym;
        bool shift, alt;
        K key;
    };
    // Shift only turns Tab into ShiftTab, and ISO Left Tab is ShiftTab either way. Alt turns Left
    // into AltLeft whatever Shift is, and with any other key it yields no panel key. Return and
    // keypad Enter both give Enter, and keysyms outside the list give nothing.
    const Case cases[] = {
        {kTab, false, false, PanelKey::Tab},
        {kTab, true, false, PanelKey::ShiftTab},
        {kIsoLeftTab, false, false, PanelKey::ShiftTab},
        {kIsoLeftTab, true, false, PanelKey::ShiftTab},
        {kDown, false, false, PanelKey::Down},
        {kUp, true, false, PanelKey::Up},  // Shift changes nothing but Tab
        {kLeft, false, false, PanelKey::Left},
        {kLeft, false, true, PanelKey::AltLeft},
        {kLeft, true, true, PanelKey::AltLeft},
        {kRight, false, false, PanelKey::Right},
        {kRight, false, true, K{}},  // Alt with anything but Left is not ours
        {kHome, false, false, PanelKey::Home},
        {kEnd, false, false, PanelKey::End},
        {kReturn, false, false, PanelKey::Enter},
        {kKeypadEnter, false, false, PanelKey::Enter},
        {kReturn, false, true, K{}},
        {kSpace, false, false, PanelKey::Space},
        {kEscape, false, false, PanelKey::Escape},
        {kEscape, false, true, K{}},
        {kBackSpace, false, false, PanelKey::Backspace},
        {'a', false, false, K{}},
        {0xff0a, false, false, K{}},  // Linefeed, next to Tab
        {0xff55, false, false, K{}},  // Page Up, between Down and End
        {0xffbe, false, false, K{}},  // F1
        {0, false, false, K{}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(panel_key_from_keysym(c.sym, c.shift, c.alt), c.key)
            << std::hex << c.sym << " shift " << c.shift << " alt " << c.alt;
}

TEST(PanelTheme, DarkOnlyWhenThePortalPrefersDark) {
    struct Case {
        std::optional<std::uint32_t> answer;
        bool light;
    };
    // Only an answer of 1 gives the dark panel; no answer, 0, 2 and any other number stay light.
    const Case cases[] = {{std::nullopt, true}, {0u, true}, {1u, false},
                          {2u, true},           {3u, true}, {0xffffffffu, true}};
    for (const Case& c : cases) EXPECT_EQ(light_from_color_scheme(c.answer), c.light);
}

}  // namespace
}  // namespace nivora
