#pragma once
// Text widths as DirectWrite lays the text out, for painters that fit texts into the
// room they have on the Direct2D canvas.
#include "menu/menu_paint.h"

namespace nivora {

TextWidth directwrite_text_width();

}  // namespace nivora
