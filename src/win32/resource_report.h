#pragma once
// What the process holds, written to the log once a minute in the development profile,
// so that a long run shows whether handles, window-system objects or memory pile up.
#include <string>

namespace nivora {

// "resources: handles N, gdi N, user N, private_kb N" for the current process.
std::string resource_line();

// Logs resource_line() now and every minute after, from the thread that calls it (a
// timer whose callback the thread's message pump dispatches).
void start_resource_report();

}  // namespace nivora
