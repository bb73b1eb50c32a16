#include "maintenance/log.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "base/fatal.h"
#include "base/file.h"
#include "base/text.h"
#include "base/version.h"
#include "maintenance/main_stage.h"
#include "maintenance/watchdog.h"

namespace nivora {

namespace fs = std::filesystem;

namespace {

std::timed_mutex g_lock;
fs::path g_path;  // empty until log_init; guarded by g_lock
// The thread holding g_lock, so that an emergency line on that very thread (a crash
// inside a write) neither waits for itself nor relocks a mutex it owns.
std::atomic<std::thread::id> g_owner{};

// Holds g_lock and records its owner.
class LogLock {
  public:
    LogLock() {
        g_lock.lock();
        g_owner.store(std::this_thread::get_id());
    }
    ~LogLock() {
        g_owner.store(std::thread::id{});
        g_lock.unlock();
    }
    LogLock(const LogLock&) = delete;
    LogLock& operator=(const LogLock&) = delete;
};

std::int64_t epoch_seconds_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    return secs < 0 ? 0 : secs;
}

// Caller holds the lock (or has given up waiting for it).
void append_locked(std::string_view message) {
    if (g_path.empty()) return;
    shrink_log_if_needed(g_path);
    const std::string line = format_log_line(epoch_seconds_now(), ms_since_start(), message);
    std::ofstream out(g_path, std::ios::binary | std::ios::app);
    if (out) out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

void panic_to_log(std::string_view description) {
    std::string line = "PANIC: ";
    line += description;
    log_line_emergency(line);
}

[[noreturn]] void terminate_to_log() {
    std::string what = "no exception";
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
            what = "unknown exception";
        }
    }
    log_line_emergency(format_terminate_line(what, read_main_stage()));
    end_process_now(kFatalExitCode);
}

}  // namespace

std::string format_log_line(std::int64_t epoch_seconds, std::uint64_t ms_since_start,
                            std::string_view message) {
    // The stamp is computed in single precision, as the format has always been.
    const float seconds = static_cast<float>(ms_since_start) / 1000.0f;
    std::string line = to_dec(epoch_seconds);
    line += " +";
    line += to_fixed(static_cast<double>(seconds), 1);
    line += "s ";
    line += message;
    line += '\n';
    return line;
}

void shrink_log_if_needed(const fs::path& path, std::uint64_t limit) {
    std::error_code ec;
    const std::uint64_t size = fs::file_size(path, ec);
    if (ec || size <= limit) return;
    const auto bytes = read_file_bytes(path);
    if (!bytes) return;
    const std::size_t keep_from = bytes->size() / 2;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out)
        out.write(bytes->data() + keep_from,
                  static_cast<std::streamsize>(bytes->size() - keep_from));
}

void log_line(std::string_view message) {
    try {
        LogLock lock;
        append_locked(message);
    } catch (...) {
        // Logging must never disturb the caller: a lost line is the worst outcome.
    }
}

namespace {
std::mutex g_kinds_lock;
std::set<std::string, std::less<>> g_kinds_logged;  // guarded by g_kinds_lock
}  // namespace

bool log_line_once(std::string_view kind, std::string_view message) {
    {
        std::lock_guard guard(g_kinds_lock);
        if (g_kinds_logged.contains(kind)) return false;
        g_kinds_logged.emplace(kind);
    }
    log_line(message);
    return true;
}

void forget_logged_kinds_for_testing() {
    std::lock_guard guard(g_kinds_lock);
    g_kinds_logged.clear();
}

void log_line_emergency(std::string_view message, std::chrono::milliseconds wait) {
    try {
        if (g_owner.load() == std::this_thread::get_id()) {
            append_locked(message);  // this thread holds the lock already
            return;
        }
        std::unique_lock lock(g_lock, wait);
        append_locked(message);  // with or without the lock: better a line than a hang
    } catch (...) {
    }
}

void install_terminate_handler() {
    std::set_terminate(&terminate_to_log);
}

void run_holding_log_lock_for_testing(const std::function<void()>& body) {
    LogLock lock;
    body();
}

void log_init(const fs::path& data_folder) {
    set_fatal_hook(&panic_to_log);
    install_terminate_handler();
    ms_since_start();  // the start instant exists from here on
    std::error_code ec;
    fs::create_directories(data_folder, ec);
    {
        LogLock lock;
        if (g_path.empty()) g_path = data_folder / "nivora.log";
    }
    log_line("start, version " + std::string(kProductVersion));
    start_watchdog();
}

void set_log_path_for_testing(const fs::path& path) {
    LogLock lock;
    g_path = path;
}

}  // namespace nivora
