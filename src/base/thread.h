#pragma once
// Naming and prioritising worker threads is an operating-system matter; the portable
// code asks for it here and the Windows adapter installs the hook that does it.
#include <string_view>

namespace nivora {

enum class ThreadPriority { Normal, BelowNormal };

using ThreadSetupHook = void (*)(std::string_view name, ThreadPriority priority);

void set_thread_setup_hook(ThreadSetupHook hook);

// Called first thing on a new thread; does nothing until a hook is installed.
void setup_current_thread(std::string_view name,
                          ThreadPriority priority = ThreadPriority::Normal);

}  // namespace nivora
