#pragma once
// Windows icon files (.ico) whose images are stored PNG-compressed, as Windows has
// accepted since Vista: a 6-byte header, one 16-byte directory entry per image, then
// the PNG streams. Every image is 32-bit colour with alpha.
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"

namespace nivora {

struct IcoImage {
    std::uint32_t size = 0;         // width = height in pixels, 1..256
    std::vector<std::uint8_t> png;  // the encoded picture
};

// The bytes of an .ico file holding the images in the given order.
Result<std::vector<std::uint8_t>> pack_ico(std::span<const IcoImage> images);

}  // namespace nivora
