#include "base/thread.h"

#include <atomic>

namespace nivora {
namespace {
std::atomic<ThreadSetupHook> g_hook{nullptr};
}

void set_thread_setup_hook(ThreadSetupHook hook) { g_hook.store(hook); }

void setup_current_thread(std::string_view name, ThreadPriority priority) {
    if (ThreadSetupHook hook = g_hook.load()) hook(name, priority);
}

}  // namespace nivora
