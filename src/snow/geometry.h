#pragma once
// The snow simulation works in the shared points and rectangles of base/geometry.h:
// integer rectangles for monitors and work areas, floating-point ones for window
// frames and cursor positions.
#include "base/geometry.h"
