/*
 * Holds the one process-wide bang counter, created on first use.
 */
#include "fireworks/sound_request.h"

namespace nivora {

BangCounter& bang_counter() {
    static BangCounter counter;
    return counter;
}

}  // namespace nivora
