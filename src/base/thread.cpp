/*
 * Holds one process-wide thread setup hook and a test switch that makes thread starts fail. Both
 * are atomics, so any thread may set or read them at any time.
 */
#include "base/thread.h"

#include <atomic>
#include <system_error>
#include <thread>

namespace nivora {
namespace {
std::atomic<ThreadSetupHook> g_hook{nullptr};
std::atomic<bool> g_fail_starts{false};
}  // namespace

void set_thread_setup_hook(ThreadSetupHook hook) {
    g_hook.store(hook);
}

void setup_current_thread(std::string_view name, ThreadPriority priority) {
    if (ThreadSetupHook hook = g_hook.load()) hook(name, priority);
}

bool start_detached_thread(std::function<void()> body) {
    if (g_fail_starts.load()) return false;
    try {
        std::thread(std::move(body)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void fail_thread_starts_for_testing(bool fail) {
    g_fail_starts.store(fail);
}

}  // namespace nivora
