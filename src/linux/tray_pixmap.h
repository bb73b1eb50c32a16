#pragma once
// The tray item's picture as a status notifier host takes it: 32-bit ARGB pixels with
// straight (not premultiplied) alpha, each in network byte order (A, R, G, B).
#include <cstdint>
#include <vector>

#include "render/canvas.h"

namespace nivora {

// From the canvas's premultiplied BGRA (rows `pitch` bytes apart). Colour channels are
// divided by alpha, rounded to nearest and kept within 0..255; transparent pixels are
// all zero. Empty when the buffer is not BGRA or too short for its size.
std::vector<std::uint8_t> status_notifier_pixels(const PixelBuffer& pixels);

}  // namespace nivora
