#pragma once
// Light or dark for the menu panel, from the desktop's colour preference as the
// freedesktop settings portal reports it (org.freedesktop.appearance color-scheme:
// no preference is 0, a preference for dark 1 and for light 2).
#include <cstdint>
#include <optional>

namespace nivora {

// Dark only when the portal answered "prefer dark"; no answer, no preference, light or
// an unknown value: light.
bool light_from_color_scheme(std::optional<std::uint32_t> answer);

// Asks the portal on the session bus, waiting at most a quarter of a second; nothing
// when there is no bus, no portal or no such setting.
std::optional<std::uint32_t> read_portal_color_scheme();

}  // namespace nivora
