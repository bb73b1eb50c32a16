#include "base/fatal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/text.h"

namespace nivora {
namespace {
std::atomic<FatalHook> g_hook{nullptr};
}

void set_fatal_hook(FatalHook hook) { g_hook.store(hook); }

void fatal_error(std::string_view what, std::source_location where) {
    std::string description = where.file_name();
    description += ':';
    description += to_dec(static_cast<std::uint64_t>(where.line()));
    description += ": ";
    description += what;
    if (FatalHook hook = g_hook.load()) hook(description);
    std::fprintf(stderr, "PANIC: %s\n", description.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace nivora
