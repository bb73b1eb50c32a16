#pragma once
// The end of the road for a broken internal invariant (a thread that cannot be
// started, an impossible state). The log installs a hook that writes "PANIC: " and
// the description before the program ends.
#include <cstdint>
#include <source_location>
#include <string_view>

namespace nivora {

using FatalHook = void (*)(std::string_view description);

// Replaces the hook; nullptr restores the default (standard error only).
void set_fatal_hook(FatalHook hook);

// How the process ends after a fatal error has been logged. The platform installs one
// that ends it at once, without any dialog and without running anything else (a
// half-ended program would keep its single-instance mutex, tray icon and threads);
// nullptr restores the default, std::abort.
using FatalExit = void (*)(std::uint32_t exit_code);
void set_fatal_exit(FatalExit exit);

// The exit code of a panic or an uncaught exception (that of abort).
inline constexpr std::uint32_t kFatalExitCode = 3;

// Ends the process through the installed exit; the log line must already be written.
[[noreturn]] void end_process_now(std::uint32_t exit_code);

// Logs "PANIC: <where>: <what>" through the hook and ends the process.
[[noreturn]] void fatal_error(std::string_view what,
                              std::source_location where = std::source_location::current());

}  // namespace nivora
