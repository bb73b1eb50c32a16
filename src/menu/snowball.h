#pragma once
// The program's picture: a round, scalloped snowball with a small smiling face. The
// icon generator draws the tray and file icons with it, and the menu preview draws
// the header and About pictures with it (on Windows those come from the icons).
#include "base/result.h"
#include "render/canvas.h"

namespace nivora {

enum class SnowballStyle : std::uint8_t {
    Plain,     // white, for a dark taskbar
    Outlined,  // with a blue rim, so it stays visible on a light taskbar
    AppIcon,   // on a night-blue tile: the file icon
};

// Draws the picture into the square (0, 0)–(size, size) of the canvas's current
// drawing, under its transform. The caller brackets it with begin/end draw.
Result<void> draw_snowball(Canvas& canvas, float size, SnowballStyle style);

// A new transparent bitmap of `pixels` × `pixels` with the picture on it.
Result<std::unique_ptr<Bitmap>> snowball_bitmap(Canvas& canvas, std::uint32_t pixels,
                                                SnowballStyle style);

}  // namespace nivora
