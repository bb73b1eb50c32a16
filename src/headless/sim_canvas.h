#pragma once
// The canvas of a simulated overlay window: the software canvas, with faults a test can
// switch on to see how the program lives with a graphics device that stops working.
#include <memory>

#include "render/canvas.h"

namespace nivora {

enum class CanvasFault : std::uint8_t {
    None,
    Images,  // ending a draw into any image but the window's own frame fails
    Frame,   // ending a draw into the window's own frame fails
};

// The error code the faults report (D2DERR_RECREATE_TARGET).
inline constexpr std::uint32_t kCanvasFaultCode = 0x8899000Cu;

std::unique_ptr<Canvas> create_sim_canvas(SizeU size, const CanvasFault& fault);

}  // namespace nivora
