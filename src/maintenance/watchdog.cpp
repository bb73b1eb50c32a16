/*
 * Turns snapshots of the main thread's stage into log lines. watchdog_check decides whether a
 * stall is due for a report and records it in the caller's WatchdogMemory, so each stall,
 * identified by its stage stamp, is reported once. The two formatters build the crash and
 * terminate lines. start_watchdog runs the once-a-second loop that feeds watchdog_check.
 */
#include "maintenance/watchdog.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "base/text.h"
#include "base/thread.h"
#include "maintenance/log.h"

namespace nivora {

std::optional<std::string> watchdog_check(const MainStageSnapshot& stage, std::uint64_t now_ms,
                                          WatchdogMemory& memory) {
    // A stamp later than now is taken as 0 ms stuck, so the unsigned subtraction cannot wrap
    // around to a huge stall.
    const std::uint64_t stuck = stage.since_ms > now_ms ? 0 : now_ms - stage.since_ms;
    // Reports only a non-idle stage stuck more than 3000 ms whose stamp differs from the last
    // report. For example, since 5000 and now 8500 gives 3.5 s and one "for 3.5s" line, with
    // silence until the main thread stamps again.
    if (stage.stage == static_cast<std::uint64_t>(MainStageId::Idle) || stuck <= 3000 ||
        memory.reported_since_ms == stage.since_ms)
        return std::nullopt;
    memory.reported_since_ms = stage.since_ms;
    std::string line = "#HANG: the main thread is stuck at \"";
    line += main_stage_label(stage.stage);
    line += "\" (detail 0x";
    line += to_hex(stage.detail);
    line += ") for ";
    line += to_fixed(static_cast<double>(stuck) / 1000.0, 1);
    line += 's';
    return line;
}

std::string format_crash_line(std::uint32_t code, std::uint64_t address,
                              const MainStageSnapshot& stage) {
    std::string line = "CRASH: exception 0x";
    line += to_hex(code, 8);
    line += " at 0x";
    line += to_hex(address);
    line += ", main thread at \"";
    line += main_stage_label(stage.stage);
    line += "\" (detail 0x";
    line += to_hex(stage.detail);
    line += ')';
    return line;
}

std::string format_terminate_line(std::string_view what, const MainStageSnapshot& stage) {
    std::string line = "CRASH: terminate (";
    line += what;
    line += "), main thread at \"";
    line += main_stage_label(stage.stage);
    line += "\" (detail 0x";
    line += to_hex(stage.detail);
    line += ')';
    return line;
}

bool start_watchdog() {
    // When it cannot start, the program runs without a watchdog.
    return start_detached_thread([] {
        setup_current_thread("nivora-watchdog");
        WatchdogMemory memory;
        for (;;) {
            // The loop never ends; the one-second sleep is why a stall is reported three to four
            // seconds after its stamp.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            if (auto report = watchdog_check(read_main_stage(), ms_since_start(), memory))
                log_line(*report);
        }
    });
}

}  // namespace nivora
