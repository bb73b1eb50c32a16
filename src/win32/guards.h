#pragma once

namespace nivora {

// First thing at start: the C runtime reports its own errors (abort, a failed check)
// on the standard error stream instead of a modal "Runtime Error!" box, and the fatal
// paths end the process at once (TerminateProcess) after their log line is written.
// Without this a panic would leave the program half alive behind a box nobody sees,
// holding its mutex, tray icon and threads until someone clicks.
void install_fail_fast_exit();

// Writes a "CRASH: …" line for an unhandled exception, then ends the process at once
// with the exception code as its exit code (no crash dialog, nothing half alive).
void install_crash_filter();

// Names threads (SetThreadDescription, where Windows has it) and sets their priority
// when portable code asks for it.
void install_thread_setup();

}  // namespace nivora
