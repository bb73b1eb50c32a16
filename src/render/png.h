#pragma once
// PNG snapshots of rendered images.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "render/canvas.h"

namespace nivora {

// Encodes premultiplied BGRA8 pixels as an 8-bit RGBA PNG (colours un-premultiplied).
Result<std::vector<std::uint8_t>> encode_png(const PixelBuffer& pixels);

// Encodes and writes to `path` (the caller chooses the file).
Result<void> write_png_file(const std::string& path, const PixelBuffer& pixels);

}  // namespace nivora
