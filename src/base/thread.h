#pragma once
// Naming and prioritising worker threads is an operating-system matter; the portable
// code asks for it here and the Windows adapter installs the hook that does it.
#include <functional>
#include <string_view>

namespace nivora {

enum class ThreadPriority { Normal, BelowNormal };

using ThreadSetupHook = void (*)(std::string_view name, ThreadPriority priority);

void set_thread_setup_hook(ThreadSetupHook hook);

// Called first thing on a new thread; does nothing until a hook is installed.
void setup_current_thread(std::string_view name, ThreadPriority priority = ThreadPriority::Normal);

// Runs `body` on a new detached thread. False when the system cannot start one (no
// memory, no handles): the caller reports that instead of waiting for a result that
// never comes.
bool start_detached_thread(std::function<void()> body);

// For tests: makes every start_detached_thread fail.
void fail_thread_starts_for_testing(bool fail);

}  // namespace nivora
