#pragma once
// One copy per user. A second start asks the running copy to open its menu and
// ends; a start after an update waits for the old copy to finish instead.

namespace nivora {

// Command-line test for "--after-update" (any argument, exactly).
bool started_after_update();

// True for the first instance (the mutex stays owned until the process ends).
bool acquire_single_instance(bool development, bool after_update);

}  // namespace nivora
