/*
 * Holds the process's one SignalFlags as a function-local static, built on the first call.
 */
#include "app/signal_flags.h"

namespace nivora {

SignalFlags& signal_flags() {
    static SignalFlags flags;
    return flags;
}

}  // namespace nivora
