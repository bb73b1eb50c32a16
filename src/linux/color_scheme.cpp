/*
 * Chooses light or dark from the portal's colour-scheme answer.
 */
#include "linux/color_scheme.h"

namespace nivora {

bool light_from_color_scheme(std::optional<std::uint32_t> answer) {
    // An empty optional compares unequal to 1, so no answer means light.
    return answer != 1u;
}

}  // namespace nivora
