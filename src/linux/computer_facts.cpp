/*
 * Gathers Linux facts for the report: sample_linux_computer_facts reads os-release, uname,
 * /proc/meminfo, /proc/cpuinfo, the thread count and the battery state into a LinuxSystemTexts,
 * and linux_computer_facts parses these with pure helpers. File reads keep at most the first
 * mebibyte. Lines are walked with each_line, which stops at the first line its callback accepts,
 * so every field comes from its first matching line. Values are tidied to one line before they
 * reach the report.
 */
#include "linux/computer_facts.h"

#include <sys/utsname.h>

#include <algorithm>
#include <limits>
#include <thread>

#include "base/file.h"
#include "linux/power_supply.h"

namespace nivora {
namespace {

// Of a larger file only its start is kept: a machine with hundreds of cores lists each
// in cpuinfo, and the model is named with the first.
constexpr std::size_t kReadLimit = 1 << 20;

std::optional<std::string> read_start(const char* path) {
    std::string text;
    const bool read = read_file_pieces(path, [&](std::string_view piece) {
        // text never grows past kReadLimit, so the subtraction cannot wrap; once text is full,
        // later pieces add nothing, though reading continues.
        text.append(piece.substr(0, std::min(piece.size(), kReadLimit - text.size())));
    });
    // On a reported failure nothing is returned, whatever was appended.
    if (!read) return std::nullopt;
    return text;
}

bool is_space(char c) {
    // Newline is not included: text is split on newlines before anything is trimmed.
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// Calls `line` for each line of `text` until it returns true.
template <class F>
void each_line(std::string_view text, F line) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // A last line without a newline is still passed, because substr with npos takes the rest
        // of the text.
        if (line(text.substr(0, end))) return;
        if (end == std::string_view::npos) return;
        // A trailing newline leaves the text empty and ends the loop, so no empty last line is
        // passed.
        text.remove_prefix(end + 1);
    }
}

// Control characters (and DEL) out, runs of spaces made one, ends trimmed: the value
// goes on one line of the report.
std::string tidy(std::string_view raw) {
    std::string out;
    for (char c : raw) {
        const auto u = static_cast<unsigned char>(c);
        // Tabs, newlines and other control characters become spaces and then fall under the run
        // rule below, so "a\t\tb" becomes "a b".
        if (u < 0x20 || u == 0x7f) c = ' ';
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// An os-release value: quoted (double quotes with backslash escapes, or single quotes)
// or bare.
std::string os_release_value(std::string_view raw) {
    raw = trim(raw);
    // Inside single quotes nothing is escaped.
    if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'')
        return std::string(raw.substr(1, raw.size() - 2));
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
        raw = raw.substr(1, raw.size() - 2);
        std::string out;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
            out += raw[i];
        }
        return out;
    }
    // Unquoted values, and a lone quote character, come back trimmed but otherwise unchanged.
    return std::string(raw);
}

std::optional<std::string> os_release_field(std::string_view text, std::string_view key) {
    std::optional<std::string> found;
    each_line(text, [&](std::string_view line) {
        line = trim(line);
        // The key must be followed directly by '=': NAME does not match PRETTY_NAME=x or
        // NAME_ID=x, but "NAME=" with an empty value does match.
        if (line.size() <= key.size() || line.substr(0, key.size()) != key ||
            line[key.size()] != '=')
            return false;
        found = tidy(os_release_value(line.substr(key.size() + 1)));
        // The first line with the key decides, even when its value is empty.
        return true;
    });
    // An empty value counts as absent, so an empty PRETTY_NAME falls through to NAME.
    if (found && found->empty()) return std::nullopt;
    return found;
}

// The value of the first "key : value" line of /proc/cpuinfo whose key is `key`.
std::optional<std::string> cpuinfo_field(std::string_view text, std::string_view key) {
    std::optional<std::string> found;
    each_line(text, [&](std::string_view line) {
        const std::size_t colon = line.find(':');
        // Keys are trimmed before comparing, so tab padding before the colon does not matter.
        if (colon == std::string_view::npos || trim(line.substr(0, colon)) != key) return false;
        found = tidy(line.substr(colon + 1));
        return true;
    });
    if (found && found->empty()) return std::nullopt;
    return found;
}

}  // namespace

std::string os_release_name(std::string_view text) {
    if (auto pretty = os_release_field(text, "PRETTY_NAME")) return *pretty;
    if (auto name = os_release_field(text, "NAME")) {
        // NAME and VERSION are joined with one space.
        if (auto version = os_release_field(text, "VERSION")) return *name + " " + *version;
        return *name;
    }
    return "Linux";
}

std::uint64_t meminfo_total_bytes(std::string_view text) {
    std::uint64_t bytes = 0;
    each_line(text, [&](std::string_view line) {
        constexpr std::string_view kKey = "MemTotal:";
        // Only a line that starts exactly with "MemTotal:" counts, because lines are not trimmed
        // first.
        if (line.substr(0, kKey.size()) != kKey) return false;
        std::string_view rest = trim(line.substr(kKey.size()));
        std::uint64_t kib = 0;
        std::size_t digits = 0;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
            const auto digit = static_cast<std::uint64_t>(rest[digits] - '0');
            // Rejects any digit that would take kib above max / 1024, so kib * 1024 below cannot
            // overflow; a value that is too large ends the search and leaves 0.
            if (kib > (std::numeric_limits<std::uint64_t>::max() / 1024 - digit) / 10) return true;
            kib = kib * 10 + digit;
            ++digits;
        }
        // No digits, or anything other than kB after the number, also leaves 0; "MemTotal: 16384
        // kB" gives 16777216 bytes.
        if (digits == 0 || trim(rest.substr(digits)) != "kB") return true;
        bytes = kib * 1024;
        return true;
    });
    return bytes;
}

std::string cpuinfo_model(std::string_view text) {
    // Each key is searched through the whole text before the next is tried, so a "model name" line
    // anywhere wins over an earlier "Hardware" line.
    for (std::string_view key : {"model name", "Hardware", "Processor", "cpu"}) {
        if (auto model = cpuinfo_field(text, key)) return *model;
    }
    return {};
}

ComputerFacts linux_computer_facts(const LinuxSystemTexts& texts) {
    ComputerFacts facts;
    // Unreadable os-release is treated as empty text, which os_release_name turns into "Linux".
    facts.system = os_release_name(texts.os_release.value_or(""));
    const std::string kernel = tidy(texts.kernel_release);
    // The kernel release is tidied as well; if it is empty or made only of spaces, nothing is
    // added.
    if (!kernel.empty()) facts.system += ", kernel " + kernel;
    facts.cpu = cpuinfo_model(texts.cpuinfo.value_or(""));
    facts.total_physical_memory = meminfo_total_bytes(texts.meminfo.value_or(""));
    facts.hardware_threads = texts.hardware_threads;
    facts.on_battery = texts.on_battery;
    return facts;
}

ComputerFacts sample_linux_computer_facts() {
    LinuxSystemTexts texts;
    texts.os_release = read_start("/etc/os-release");
    // /usr/lib/os-release is read only when /etc/os-release cannot be.
    if (!texts.os_release) texts.os_release = read_start("/usr/lib/os-release");
    utsname name{};
    // If uname fails, kernel_release stays empty and the kernel part is left out.
    if (uname(&name) == 0) texts.kernel_release = name.release;
    texts.meminfo = read_start("/proc/meminfo");
    texts.cpuinfo = read_start("/proc/cpuinfo");
    // hardware_concurrency may return 0 when the count is unknown; the 0 is passed on unchanged.
    texts.hardware_threads = std::thread::hardware_concurrency();
    // An unknown battery state counts as not on battery.
    texts.on_battery = on_battery_in("/sys/class/power_supply").value_or(false);
    return linux_computer_facts(texts);
}

}  // namespace nivora
