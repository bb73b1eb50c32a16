#include "render/canvas.h"

namespace nivora {

// The interface's virtual destructors, defined once here so that every backend shares
// their one copy.
Image::~Image() = default;
PathGeometry::~PathGeometry() = default;
SpriteBatch::~SpriteBatch() = default;
Canvas::~Canvas() = default;

}  // namespace nivora
