#pragma once
// Light or dark for the menu panel, from the desktop's colour preference as the
// freedesktop settings portal reports it (org.freedesktop.appearance color-scheme:
// 0 no preference, 1 prefer dark, 2 prefer light).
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
