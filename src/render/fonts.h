#pragma once
// Fonts compiled into the program.
#include <cstdint>
#include <span>

namespace nivora {

// DejaVu Sans (Latin, Cyrillic and more), the face of all software-drawn text.
std::span<const std::uint8_t> embedded_dejavu_sans();

}  // namespace nivora
