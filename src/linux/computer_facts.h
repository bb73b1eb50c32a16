#pragma once
// What the problem report and the start-up log say about this computer on Linux: the
// distribution (os-release's PRETTY_NAME), the kernel, the processor's model, memory,
// hardware threads and power. The displays come from the loop; graphics adapters are
// not listed on this edition.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "maintenance/report.h"

namespace nivora {

// The system's name from the text of an os-release file: PRETTY_NAME, else NAME and
// VERSION, else "Linux" (the file format's own default). Values may be quoted with
// double or single quotes; in double quotes a backslash keeps the next character.
// Control characters are left out.
std::string os_release_name(std::string_view text);

// MemTotal of /proc/meminfo in bytes; 0 when missing or not a number of kB.
std::uint64_t meminfo_total_bytes(std::string_view text);

// The processor's model from /proc/cpuinfo: the first "model name" (x86), else
// "Hardware" or "Processor" (older ARM kernels), else "cpu" (POWER); spaces trimmed and
// runs of spaces made one. Empty when none is there.
std::string cpuinfo_model(std::string_view text);

// What the machine's files and calls gave, each empty (or 0) when unreadable.
struct LinuxSystemTexts {
    std::optional<std::string> os_release;  // /etc/os-release, else /usr/lib/os-release
    std::string kernel_release;             // uname's release
    std::optional<std::string> meminfo;     // /proc/meminfo
    std::optional<std::string> cpuinfo;     // /proc/cpuinfo
    unsigned hardware_threads = 0;
    bool on_battery = false;
};

// "NAME, kernel RELEASE" (without the kernel part when it is unknown), the processor,
// memory, threads and power.
ComputerFacts linux_computer_facts(const LinuxSystemTexts& texts);

// Reads them from this machine.
ComputerFacts sample_linux_computer_facts();

}  // namespace nivora
