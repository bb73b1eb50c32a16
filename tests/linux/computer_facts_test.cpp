#include "linux/computer_facts.h"

#include <gtest/gtest.h>

#include <string>

namespace nivora {
namespace {

TEST(LinuxComputerFacts, NamesTheSystemFromOsRelease) {
    struct Case {
        const char* text;
        const char* name;
    };
    const Case cases[] = {
        {"NAME=\"Ubuntu\"\nVERSION=\"24.04.1 LTS (Noble Numbat)\"\n"
         "PRETTY_NAME=\"Ubuntu 24.04.1 LTS\"\nID=ubuntu\n",
         "Ubuntu 24.04.1 LTS"},
        {"PRETTY_NAME='Arch Linux'\n", "Arch Linux"},
        {"PRETTY_NAME=Gentoo\n", "Gentoo"},
        // Backslash escapes inside double quotes; comments and blank lines skipped.
        {"# a comment\n\nPRETTY_NAME=\"My \\\"Own\\\" \\\\ OS\"\n", "My \"Own\" \\ OS"},
        // The first PRETTY_NAME counts; a key that only begins the same does not.
        {"PRETTY_NAME_EXTRA=x\nPRETTY_NAME=\"One\"\nPRETTY_NAME=\"Two\"\n", "One"},
        {"XRETTY_NAME=Wrong\nPRETTY_NAME=Right\n", "Right"},
        // A backslash with nothing after it inside the quotes is kept as it is.
        {"PRETTY_NAME=\"Odd\\\"\n", "Odd\\"},
        {"  PRETTY_NAME=\"Indented\"\r\n", "Indented"},
        // Without PRETTY_NAME: NAME and VERSION, or NAME alone, or the format's default.
        {"NAME=\"Debian GNU/Linux\"\nVERSION=\"12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"NAME=Fedora\n", "Fedora"},
        {"PRETTY_NAME=\"\"\nNAME=Alpine\n", "Alpine"},
        {"ID=nothing-useful\n", "Linux"},
        {"", "Linux"},
        {"PRETTY_NAME", "Linux"},
        // Control characters would break the report's line; runs of spaces become one.
        {"PRETTY_NAME=\"Bad\tOS\x1b[31m  red \x7f\"\n", "Bad OS [31m red"},
    };
    for (const Case& c : cases) EXPECT_EQ(os_release_name(c.text), c.name) << c.text;
}

TEST(LinuxComputerFacts, ReadsTotalMemoryInBytes) {
    struct Case {
        const char* text;
        std::uint64_t bytes;
    };
    const Case cases[] = {
        {"MemTotal:       16318412 kB\nMemFree:         1190788 kB\n", 16318412ull * 1024},
        {"MemFree: 5 kB\nMemTotal: 2048 kB", 2048ull * 1024},
        {"MemTotal:       2048 kB\r\n", 2048ull * 1024},
        {"MemTotal: 7 kB\nMemTotal: 9 kB\n", 7ull * 1024},  // the first one counts
        {"MemTotal: kB\n", 0},
        {"MemTotal: 12x kB\n", 0},
        {"MemTotal: 2048 MB\n", 0},  // the kernel writes kB; anything else is not understood
        {"MemTotal: 2048\n", 0},
        {"MemTotalX: 2048 kB\n", 0},
        {"MemFree: 5 kB\n", 0},
        {"", 0},
        // 2^54 kB is 2^64 bytes, one too many: no number rather than a wrapped one.
        {"MemTotal: 18014398509481984 kB\n", 0},
        {"MemTotal: 18014398509481983 kB\n", 18014398509481983ull * 1024},
    };
    for (const Case& c : cases) EXPECT_EQ(meminfo_total_bytes(c.text), c.bytes) << c.text;
}

TEST(LinuxComputerFacts, FindsTheProcessorModel) {
    struct Case {
        const char* text;
        const char* model;
    };
    const Case cases[] = {
        {"processor\t: 0\nvendor_id\t: GenuineIntel\nmodel\t\t: 154\n"
         "model name\t: 12th Gen Intel(R) Core(TM) i7-1260P\nprocessor\t: 1\n"
         "model name\t: something else\n",
         "12th Gen Intel(R) Core(TM) i7-1260P"},
        {"model name\t: AMD   Ryzen 7 5800X 8-Core Processor    \n",
         "AMD Ryzen 7 5800X 8-Core Processor"},
        // Older ARM kernels: the board, or the processor line.
        {"Processor\t: ARMv7 Processor rev 4 (v7l)\nHardware\t: BCM2835\n", "BCM2835"},
        {"Processor\t: ARMv7 Processor rev 4 (v7l)\n", "ARMv7 Processor rev 4 (v7l)"},
        // POWER names the processor "cpu"; "cpu family" is another key.
        {"cpu family\t: 6\ncpu\t\t: POWER9 (raw), altivec supported\n",
         "POWER9 (raw), altivec supported"},
        // arm64 names no model at all; an empty value is none.
        {"processor\t: 0\nBogoMIPS\t: 108.00\nCPU implementer\t: 0x41\n", ""},
        {"model name\t:\nHardware\t: Board\n", "Board"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(cpuinfo_model(c.text), c.model) << c.text;
}

TEST(LinuxComputerFacts, PutsThemIntoTheReportsFacts) {
    LinuxSystemTexts texts;
    texts.os_release = "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n";
    texts.kernel_release = "6.1.0-18-amd64";
    texts.meminfo = "MemTotal: 1024 kB\n";
    texts.cpuinfo = "model name : Some CPU\n";
    texts.hardware_threads = 8;
    texts.on_battery = true;
    ComputerFacts facts = linux_computer_facts(texts);
    EXPECT_EQ(facts.system, "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64");
    EXPECT_EQ(facts.cpu, "Some CPU");
    EXPECT_EQ(facts.total_physical_memory, 1024u * 1024u);
    EXPECT_EQ(facts.hardware_threads, 8u);
    EXPECT_TRUE(facts.on_battery);

    // Nothing readable: still a system line, so the report never names Windows here.
    facts = linux_computer_facts(LinuxSystemTexts{});
    EXPECT_EQ(facts.system, "Linux");
    EXPECT_EQ(facts.cpu, "");
    EXPECT_EQ(facts.total_physical_memory, 0u);
    EXPECT_FALSE(facts.on_battery);
}

TEST(LinuxComputerFacts, SamplesThisMachine) {
    // Whatever runs the tests is a Linux with a kernel, memory and a thread.
    const ComputerFacts facts = sample_linux_computer_facts();
    EXPECT_NE(facts.system.find(", kernel "), std::string::npos) << facts.system;
    EXPECT_GT(facts.total_physical_memory, 0u);
    EXPECT_GT(facts.hardware_threads, 0u);
}

}  // namespace
}  // namespace nivora
