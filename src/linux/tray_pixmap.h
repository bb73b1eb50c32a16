#pragma once
// The tray item's picture as a status notifier host takes it: 32-bit ARGB pixels with
// straight (not premultiplied) alpha, each in network byte order (A, R, G, B).
#include <cstdint>
#include <span>
#include <vector>

#include "render/canvas.h"

namespace nivora {

// From the canvas's premultiplied BGRA (rows `pitch` bytes apart). Colour channels are
// divided by alpha, rounded to nearest and kept within 0..255; transparent pixels are
// all zero. Empty when the buffer is not BGRA or too short for its size.
std::vector<std::uint8_t> status_notifier_pixels(const PixelBuffer& pixels);

}  // namespace nivora

namespace nivora {

// The picture of an XEmbed tray icon `width` x `height` pixels, 32 bits each (B, G, R,
// then alpha or padding): `icon` (premultiplied BGRA) centred and drawn over
// `background`, what the window shows without it, in the same layout. A background of
// any other size counts as transparent black, as an ARGB window starts. Empty when the
// icon's buffer is not BGRA or too short for its size.
std::vector<std::uint8_t> xembed_icon_image(const PixelBuffer& icon, std::uint32_t width,
                                            std::uint32_t height,
                                            std::span<const std::uint8_t> background);

}  // namespace nivora
