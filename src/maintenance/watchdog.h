#pragma once
// The hang watchdog: once a second it looks at the main thread's stage stamp and
// reports a stall once, three to four seconds after the last stamp. Idle waits are
// expected to be long and are never reported.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "maintenance/main_stage.h"

namespace nivora {

struct WatchdogMemory {
    std::optional<std::uint64_t> reported_since_ms;  // the stamp of the last report
};

// The report line for this look, if one is due; remembers what it reported.
std::optional<std::string> watchdog_check(const MainStageSnapshot& stage, std::uint64_t now_ms,
                                          WatchdogMemory& memory);

// The crash filter's line: "CRASH: exception 0x<code> at 0x<address>, main thread at
// "<stage>" (detail 0x<detail>)".
std::string format_crash_line(std::uint32_t code, std::uint64_t address,
                              const MainStageSnapshot& stage);

// The terminate handler's line for a C++ exception nobody caught (or another call of
// std::terminate): "CRASH: terminate (<what>), main thread at "<stage>" (detail
// 0x<detail>)"; what is the exception's message, "unknown exception" for one that is
// not a std::exception, "no exception" when none is in flight.
std::string format_terminate_line(std::string_view what, const MainStageSnapshot& stage);

// Starts the detached "nivora-watchdog" thread; false when it could not be started.
bool start_watchdog();

}  // namespace nivora
