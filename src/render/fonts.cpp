/*
 * Declares the compiled-in DejaVu Sans bytes and returns them as a span.
 */
#include "render/fonts.h"

#include "render/embedded_assets.h"

NIVORA_EMBEDDED_DECLARE(dejavu_sans);

namespace nivora {

std::span<const std::uint8_t> embedded_dejavu_sans() {
    return NIVORA_EMBEDDED_SPAN(dejavu_sans);
}

}  // namespace nivora
