/*
 * Builds and sends the problem report. describe_computer renders ComputerFacts as lines, the
 * settings and log readers return bounded, UTF-8-checked text from the data folder, and
 * report_text joins the three parts. ProblemReporter keeps its status, code and done flag in a
 * Shared block that the detached sender thread also holds. Shared::send posts the text and takes
 * the code from the JSON reply, and finish publishes the outcome.
 */
#include "maintenance/report.h"

#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "base/file.h"
#include "base/numeric.h"
#include "base/text.h"
#include "base/thread.h"
#include "maintenance/deployment.h"
#include "maintenance/log.h"
#include "maintenance/update.h"

namespace nivora {

namespace fs = std::filesystem;

namespace {

std::string driver_text(const std::optional<std::uint64_t>& version) {
    if (!version) return "?";
    std::string out;
    for (int shift = 48; shift >= 0; shift -= 16) {
        if (!out.empty()) out += '.';
        out += to_dec(static_cast<std::uint64_t>((*version >> shift) & 0xffff));
    }
    return out;
}

std::string pixels(double v) {
    return to_dec(round_sat<std::int64_t>(v));
}

}  // namespace

std::string collapse_double_spaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        // Skips the second space of a pair. A run of three spaces keeps two: the first is
        // appended, the second skipped, the third appended.
        if (text[i] == ' ' && i + 1 < text.size() && text[i + 1] == ' ') ++i;
    }
    return out;
}

std::string describe_computer(const ComputerFacts& facts) {
    std::vector<std::string> lines;
    lines.push_back("version: " + std::string(kRunningVersion));
    if (!facts.system.empty()) {
        lines.push_back("system: " + facts.system);
    } else {
        // Builds above 21999 are named Windows 11. An empty edition or display version leaves a
        // double space, which is collapsed: "Windows 11 Pro  (build 22631)" becomes "Windows 11
        // Pro (build 22631)".
        std::string name = facts.build_number > 21999 ? "Windows 11" : "Windows 10";
        lines.push_back(collapse_double_spaces("windows: " + name + " " + facts.edition + " " +
                                               facts.display_version + " (build " +
                                               to_dec(facts.build_number) + ")"));
    }
    bool first = true;
    for (const auto& adapter : facts.adapters) {
        // The first hardware adapter is labelled "gpu:", later ones "gpu (also):". Memory is
        // shifted from bytes to whole MiB, truncating.
        if (adapter.software) continue;
        lines.push_back((first ? "gpu: " : "gpu (also): ") + adapter.description + ", " +
                        to_dec(adapter.dedicated_video_memory >> 20) + " MB, driver " +
                        driver_text(adapter.driver_version));
        first = false;
    }
    int n = 1;
    for (const auto& display : facts.displays) {
        // Displays are numbered from 1. A scale of 1.25 prints as "125%".
        lines.push_back("display " + to_dec(n++) + ": " + pixels(display.width) + "x" +
                        pixels(display.height) + " px, scale " +
                        to_fixed(display.scale * 100.0, 0) + "%, " + to_dec(display.refresh_hz) +
                        " Hz");
    }
    if (!facts.cpu.empty()) lines.push_back("cpu: " + facts.cpu);
    // Bytes divided by 2^30 with one decimal: 17179869184 gives "16.0".
    lines.push_back(
        "memory: " + to_fixed(static_cast<double>(facts.total_physical_memory) / 1073741824.0, 1) +
        " GB, " + to_dec(facts.hardware_threads) + " threads");
    lines.push_back(std::string("power: ") + (facts.on_battery ? "battery" : "mains"));

    std::string text;
    for (const auto& line : lines) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

void log_computer_description(const ComputerFacts& facts) {
    std::string text = describe_computer(facts);
    std::string_view rest = text;
    // The text has no final line feed, so the last line is found with npos, logged, and then ends
    // the loop.
    while (true) {
        auto end = rest.find('\n');
        log_line("computer: " + std::string(rest.substr(0, end)));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
}

namespace {

// How many bytes at the end of `text` are the start of a character that goes on past
// it: 0 to 3.
std::size_t cut_character_bytes(std::string_view text) {
    // Walks back over at most three bytes. For text ending in E2 82, the 0x82 byte is a
    // continuation, and E2 starts a 3-byte character with only 2 present, so 2 is returned. A
    // complete E2 82 AC gives 0.
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, text.size()); ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

}  // namespace

std::string report_settings_text(const fs::path& data_folder) {
    // One byte more than the limit tells whether the file goes on.
    std::string text;
    const bool read = read_file_pieces(data_folder / "settings.json", [&](std::string_view piece) {
        // Appending at most `room` keeps the size at or below limit + 1, so room never underflows;
        // once it is 0, later pieces add nothing.
        const std::size_t room = kReportSettingsLimit + 1 - text.size();
        text.append(piece.substr(0, std::min(room, piece.size())));
    });
    if (!read) return "(none)";
    if (text.size() > kReportSettingsLimit) {
        text.resize(kReportSettingsLimit);
        text.resize(text.size() - cut_character_bytes(text));
    }
    // Any byte that sanitize_utf8 would replace makes the whole file "(none)" rather than altered
    // text.
    if (sanitize_utf8(text) != text) return "(none)";
    return text;
}

std::string report_log_text(const fs::path& data_folder) {
    const auto tail = read_file_tail(data_folder / "nivora.log", kReportLogTail);
    if (!tail) return "(no log)";
    // The tail may begin inside a character, so it is repaired rather than rejected.
    return sanitize_utf8(*tail);
}

std::string report_text(std::string_view description, std::string_view settings,
                        std::string_view log) {
    std::string text = "Nivora report\n";
    text.append(description).append("\n\n--- settings ---\n").append(settings);
    text.append("\n\n--- log ---\n").append(log).append("\n");
    return text;
}

bool report_code_valid(std::string_view code) {
    return code.size() >= 3 && code.size() <= 12 && code.starts_with("NV-");
}

std::optional<std::string> report_code_from_reply(std::string_view body) {
    // Parsing without exceptions: malformed JSON yields a discarded value, checked next.
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    auto it = json.find("code");
    if (it == json.end() || !it->is_string()) return std::nullopt;
    auto code = it->get<std::string>();
    if (!report_code_valid(code)) return std::nullopt;
    return code;
}

std::string report_chat_address(std::string_view site_origin, std::string_view code) {
    // Uppercase hex digits: a space becomes "%20".
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out(site_origin);
    out += "/?report=";
    for (char ch : code) {
        auto c = static_cast<unsigned char>(ch);
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += ch;
        } else {
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 15];
        }
    }
    out += "#chat";
    return out;
}

ReportConfig default_report_config() {
    return ReportConfig{std::string(deployment().report_origin)};
}

// ---------------------------------------------------------------------------------

struct ProblemReporter::Shared {
    ReportConfig config;
    std::shared_ptr<HttpClient> http;
    std::function<void()> on_done;

    // Holds a ReportStatus as a byte, so readers load it without a lock; the string code needs
    // code_lock.
    std::atomic<std::uint8_t> status{0};
    mutable std::mutex code_lock;
    std::string code;
    // Raised by finish, cleared by take_report_done.
    std::atomic<std::uint8_t> done{0};

    void send(const fs::path& data_folder, const std::function<ComputerFacts()>& gather_facts) {
        // Without a gatherer, a default ComputerFacts is described (build 0, no adapters or
        // displays).
        const ComputerFacts facts = gather_facts ? gather_facts() : ComputerFacts{};
        std::string text = report_text(describe_computer(facts), report_settings_text(data_folder),
                                       report_log_text(data_folder));
        std::optional<std::string> accepted;
        // With no client, or no valid code in a reply of at most 64 KiB, the report ends as
        // Failed.
        if (http) {
            auto reply = http_post_text(*http, config.report_origin + "/v1/report",
                                        HttpHeader{"Content-Type", "text/plain; charset=utf-8"},
                                        text, HttpLimits{config.timeout, 64 * 1024});
            if (reply) accepted = report_code_from_reply(*reply);
        }
        finish(accepted);
    }

    // The code is stored before the status becomes Sent, so a reader that sees Sent finds the
    // code. The done flag and callback come last.
    void finish(const std::optional<std::string>& accepted) {
        if (accepted) {
            {
                std::lock_guard lock(code_lock);
                code = *accepted;
            }
            status.store(static_cast<std::uint8_t>(ReportStatus::Sent));
        } else {
            status.store(static_cast<std::uint8_t>(ReportStatus::Failed));
        }
        done.store(1);
        if (on_done) on_done();
    }
};

ProblemReporter::ProblemReporter(ReportConfig config, std::shared_ptr<HttpClient> http,
                                 std::function<void()> on_done)
    : shared_(std::make_shared<Shared>()) {
    shared_->config = std::move(config);
    shared_->http = std::move(http);
    shared_->on_done = std::move(on_done);
}

bool ProblemReporter::send_problem_report(const fs::path& data_folder,
                                          std::function<ComputerFacts()> gather_facts) {
    // The exchange marks Sending and tests the old value in one step, so only one of two racing
    // calls proceeds. After Sent or Failed a new send may start, and the earlier code stays until
    // it is replaced.
    if (shared_->status.exchange(static_cast<std::uint8_t>(ReportStatus::Sending)) ==
        static_cast<std::uint8_t>(ReportStatus::Sending))
        return false;
    log_line("report: sending");
    const bool started =
        start_detached_thread([shared = shared_, data_folder, gather = std::move(gather_facts)] {
            setup_current_thread("nivora-report");
            shared->send(data_folder, gather);
        });
    if (!started) {
        // Nothing will be sent: say so rather than show "sending…" for ever.
        log_line("report: cannot start the sender thread");
        // Here finish, and so on_done, runs on the calling thread.
        shared_->finish(std::nullopt);
    }
    return true;
}

ReportStatus ProblemReporter::report_status() const {
    return static_cast<ReportStatus>(shared_->status.load());
}

std::string ProblemReporter::report_code() const {
    std::lock_guard lock(shared_->code_lock);
    return shared_->code;
}

bool ProblemReporter::take_report_done() {
    // Reading and clearing in one exchange means a done raised in between is not lost.
    return shared_->done.exchange(0) != 0;
}

}  // namespace nivora
