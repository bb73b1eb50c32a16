#pragma once

namespace nivora {

// Writes a "CRASH: …" line for an unhandled exception, then lets Windows' normal
// crash handling go on.
void install_crash_filter();

// Names threads (SetThreadDescription, where Windows has it) and sets their priority
// when portable code asks for it.
void install_thread_setup();

}  // namespace nivora
