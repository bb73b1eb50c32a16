#pragma once
// Samples what the problem report and the start-up log say about this computer: the
// Windows version and edition, the graphics adapters, memory, hardware threads and
// power. The displays come from the loop's own monitor list; the caller adds them.
#include "maintenance/report.h"

namespace nivora {

ComputerFacts sample_computer_facts();

// The build number of the running Windows (19041 is Windows 10 version 2004); 0 when it
// cannot be read.
std::uint32_t windows_build_number();

}  // namespace nivora
