#pragma once
// The problem report: a plain-text description of the computer, the settings file and
// the end of the log, sent to the maker's report service, which answers with a short
// code that support can look the report up by.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "platform/http.h"

namespace nivora {

inline constexpr std::size_t kReportLogTail = 204800;
// The settings file is a few KiB; a larger one is damaged, and its start tells enough.
inline constexpr std::size_t kReportSettingsLimit = 64 * 1024;

// What the description says about the computer, sampled by the platform (Windows:
// src/win32/computer_info) and by the loop (the displays).
struct AdapterFacts {
    std::string description;
    std::uint64_t dedicated_video_memory = 0;     // bytes
    std::optional<std::uint64_t> driver_version;  // four 16-bit parts; nothing: unknown
    bool software = false;                        // software adapters are left out
};

struct DisplayFacts {
    double width = 0;  // physical pixels
    double height = 0;
    double scale = 1;  // DPI / 96
    std::uint32_t refresh_hz = 60;
};

struct ComputerFacts {
    std::uint32_t build_number = 0;
    std::string edition;          // EditionID, empty when missing
    std::string display_version;  // DisplayVersion, empty when missing
    // The system in words on editions other than Windows (src/linux/computer_facts:
    // "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64"); when set, the
    // description names it in place of Windows and its build.
    std::string system;
    std::string cpu;                          // the processor's model, empty when unknown
    std::vector<AdapterFacts> adapters;       // in enumeration order
    std::vector<DisplayFacts> displays;       // in enumeration order
    std::uint64_t total_physical_memory = 0;  // bytes
    unsigned hardware_threads = 0;            // 0 when unknown
    bool on_battery = false;                  // only when the AC line is reported offline
};

// Each "  " found from the left, without overlap, becomes " " (one pass).
std::string collapse_double_spaces(std::string_view text);

// The description's lines joined with "\n" (no final line feed).
std::string describe_computer(const ComputerFacts& facts);

// Writes every line of the description to the log as "computer: " + line.
void log_computer_description(const ComputerFacts& facts);

// The "settings.json" of the data folder as read, at most its first 64 KiB (less a
// character that the cut splits), or "(none)" when it cannot be read as UTF-8 text.
std::string report_settings_text(const std::filesystem::path& data_folder);
// The last 200 KiB of "nivora.log" with bad UTF-8 (also a character cut at the start)
// replaced by U+FFFD, or "(no log)".
std::string report_log_text(const std::filesystem::path& data_folder);

std::string report_text(std::string_view description, std::string_view settings,
                        std::string_view log);

// A code is 3 to 12 bytes starting with "NV-".
bool report_code_valid(std::string_view code);
// The code from the service's JSON reply, when valid.
std::optional<std::string> report_code_from_reply(std::string_view body);

// site origin + "/?report=" + code + "#chat"; characters outside A-Z a-z 0-9 "-" "." "_"
// "~" are percent-encoded, since the address goes to the shell.
std::string report_chat_address(std::string_view site_origin, std::string_view code);

struct ReportConfig {
    std::string report_origin;
    Duration timeout = seconds(60);
};
ReportConfig default_report_config();

enum class ReportStatus : std::uint8_t { Nothing = 0, Sending = 1, Sent = 2, Failed = 3 };

// The report service of one process: the report status, the code and the report-done
// flag. The sender thread shares them, so it may outlive the object.
class ProblemReporter {
  public:
    // `on_done` is called on the sender thread after the done flag was raised.
    ProblemReporter(ReportConfig config, std::shared_ptr<HttpClient> http,
                    std::function<void()> on_done = {});

    // The SendReport command: nothing when a report is on its way; otherwise logs
    // "report: sending" and sends on a thread of its own. True when a send started.
    // `gather_facts` runs on the sender thread: sampling the graphics adapters can
    // wake a sleeping discrete GPU, which the main thread must not wait for.
    bool send_problem_report(const std::filesystem::path& data_folder,
                             std::function<ComputerFacts()> gather_facts);

    ReportStatus report_status() const;
    std::string report_code() const;
    // Takes the report-done flag (atomic exchange with 0).
    bool take_report_done();

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace nivora
