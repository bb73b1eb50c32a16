#pragma once
// Opening a web address in the user's browser: `xdg-open URL`, started directly with an
// argument array (no shell ever reads the address), for http and https addresses only.
#include <sys/types.h>

#include <string_view>

#include "base/result.h"

namespace nivora {

// True for an address a browser may be given: it starts with http:// or https:// (any
// case), names a host, and holds no space, control character or invalid UTF-8. Anything
// else (file:, javascript:, a bare path, an option-like "-x") is refused, so the opener
// can never be asked to run or read a local file.
bool openable_url(std::string_view url);

// Starts `xdg-open URL` (looked up on PATH) and returns its process id; the caller
// reaps it. Fails for an address openable_url refuses or when it cannot be started.
Result<pid_t> spawn_url_opener(std::string_view url);

}  // namespace nivora
