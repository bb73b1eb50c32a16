/*
 * Keeps two process-wide function pointers: a hook that sees each fatal description and an exit
 * that ends the process. Both are stored and loaded atomically, so any thread may replace them or
 * panic. fatal_error builds "file:line: what", hands it to the hook, prints it to standard error
 * and then ends through end_process_now.
 */
#include "base/fatal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/text.h"

namespace nivora {
namespace {
std::atomic<FatalHook> g_hook{nullptr};
std::atomic<FatalExit> g_exit{nullptr};
}  // namespace

void set_fatal_hook(FatalHook hook) {
    g_hook.store(hook);
}

void set_fatal_exit(FatalExit exit) {
    g_exit.store(exit);
}

void end_process_now(std::uint32_t exit_code) {
    if (FatalExit exit = g_exit.load()) exit(exit_code);
    std::abort();  // an exit that returned, or none installed
}

void fatal_error(std::string_view what, std::source_location where) {
    std::string description = where.file_name();
    description += ':';
    description += to_dec(static_cast<std::uint64_t>(where.line()));
    description += ": ";
    description += what;
    // The hook runs first; the standard-error line follows whether or not a hook is set.
    if (FatalHook hook = g_hook.load()) hook(description);
    std::fprintf(stderr, "PANIC: %s\n", description.c_str());
    std::fflush(stderr);
    end_process_now(kFatalExitCode);
}

}  // namespace nivora
