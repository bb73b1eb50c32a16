#pragma once
// The one log file, "nivora.log" in the data folder. Any thread appends through
// log_line; it never fails visibly. The file is kept near 256 KiB by cutting it in
// half when it grows past that.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace nivora {

inline constexpr std::uint64_t kLogLimitBytes = 262144;

// Creates the data folder, points the log at data_folder/nivora.log (once), writes
// "start, version …", installs the fatal-error hook and the terminate handler, and
// starts the watchdog.
void log_init(const std::filesystem::path& data_folder);

void log_line(std::string_view message);

// log_line, but only the first time this process meets `kind` (a failure that repeats
// is worth one line, not one a second). True when the line was written.
bool log_line_once(std::string_view kind, std::string_view message);
// For tests: every kind counts as new again.
void forget_logged_kinds_for_testing();

// For the crash filter, the terminate handler and the fatal-error hook, which may run
// while the failing thread holds the log lock: on that thread it writes at once
// (waiting would wait for itself); on any other it waits for the lock at most `wait`,
// then writes anyway.
void log_line_emergency(std::string_view message,
                        std::chrono::milliseconds wait = std::chrono::milliseconds(200));

// Makes std::terminate (an exception nobody caught) write a "CRASH: terminate …" line
// before the process ends. log_init installs it.
void install_terminate_handler();

// For tests: runs `body` on this thread while it holds the log lock.
void run_holding_log_lock_for_testing(const std::function<void()>& body);

// "<epoch seconds> +<seconds since start, one decimal>s <message>\n".
std::string format_log_line(std::int64_t epoch_seconds, std::uint64_t ms_since_start,
                            std::string_view message);

// When the file is larger than the limit, rewrites it as its second half (from byte
// ⌊size / 2⌋, wherever that falls). Errors are ignored.
void shrink_log_if_needed(const std::filesystem::path& path, std::uint64_t limit = kLogLimitBytes);

// For tests: points the log at a file without the rest of log_init; an empty path
// turns logging off again.
void set_log_path_for_testing(const std::filesystem::path& path);

}  // namespace nivora
