/*
 * Sets up three process-wide guards on Windows: an exit that the fatal paths call to end the
 * process at once, a filter for unhandled exceptions that writes one emergency log line before
 * ending the process, and a hook that names each thread and sets its priority. Each install
 * function only registers its callback; the callbacks run later, from the portable code or from
 * Windows.
 */
#include "win32/guards.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/fatal.h"
#include "base/thread.h"
#include "maintenance/log.h"
#include "maintenance/watchdog.h"
#include "win32/wide.h"

namespace nivora {

namespace {

// A missing record gives code and address 0. The exit code is the exception code, or
// kFatalExitCode when that is 0, so a crash never exits with 0.
LONG WINAPI crash_filter(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info ? info->ExceptionRecord : nullptr;
    const auto code = record ? static_cast<std::uint32_t>(record->ExceptionCode) : 0u;
    const auto address =
        record ? reinterpret_cast<std::uint64_t>(record->ExceptionAddress) : std::uint64_t{0};
    log_line_emergency(format_crash_line(code, address, read_main_stage()));
    end_process_now(code != 0 ? code : kFatalExitCode);
}

// TerminateProcess runs no atexit handlers and no destructors, so nothing can block on a lock or a
// thread after the fatal log line.
[[noreturn]] void terminate_at_once(std::uint32_t exit_code) {
    TerminateProcess(GetCurrentProcess(), exit_code);
    // TerminateProcess on the own process does not return; should it ever, leave anyway.
    _exit(static_cast<int>(exit_code));
}

void setup_thread(std::string_view name, ThreadPriority priority) {
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    // Looked up by name at run time, once, because the local is static. Where kernel32 lacks the
    // function, threads keep no name and only the priority is applied.
    static const auto set_description = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (set_description) set_description(GetCurrentThread(), widen(name).c_str());
    if (priority == ThreadPriority::BelowNormal)
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

}  // namespace

void install_fail_fast_exit() {
    _set_error_mode(_OUT_TO_STDERR);
    set_fatal_exit(&terminate_at_once);
}

void install_crash_filter() {
    SetUnhandledExceptionFilter(crash_filter);
}

void install_thread_setup() {
    set_thread_setup_hook(&setup_thread);
}

}  // namespace nivora
