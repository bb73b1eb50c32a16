#pragma once
// The end of the road for a broken internal invariant (a thread that cannot be
// started, an impossible state). The log installs a hook that writes "PANIC: " and
// the description before the program ends.
#include <source_location>
#include <string_view>

namespace nivora {

using FatalHook = void (*)(std::string_view description);

// Replaces the hook; nullptr restores the default (standard error only).
void set_fatal_hook(FatalHook hook);

// Logs "PANIC: <where>: <what>" through the hook and ends the process.
[[noreturn]] void fatal_error(std::string_view what,
                              std::source_location where = std::source_location::current());

}  // namespace nivora
