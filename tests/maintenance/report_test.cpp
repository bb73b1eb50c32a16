/*
 * Checks problem reports: describe_computer turns ComputerFacts into one line per fact,
 * report_settings_text and report_log_text fetch the settings (at most 64 KiB of valid UTF-8) and
 * the log's last kReportLogTail bytes, and report_text joins the three under fixed headings.
 * report_code_from_reply accepts only short "NV-" codes. The ReportFlow tests run ProblemReporter
 * against the loopback server: send_problem_report starts a sender thread that gathers the facts,
 * posts the report and calls the done callback, while the status goes from Nothing through Sending
 * to Sent or Failed and take_report_done reports the end once.
 */
#include "maintenance/report.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/thread.h"
#include "maintenance/log.h"
#include "maintenance/loopback.h"

namespace nivora {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_text;

// Traced in the expected text: the adapter flagged true is left out; 12884901888 + 1048575 bytes
// is just under 12289 MiB and prints 12288 MB; each 16-bit part of the driver number gives
// 31.15.3623.0; a missing driver prints "?"; 1919.6x1080.4 rounds to 1920x1080.
ComputerFacts sample_facts() {
    ComputerFacts f;
    f.build_number = 22631;
    f.edition = "Professional";
    f.display_version = "23H2";
    f.adapters = {
        {"Microsoft Basic Render Driver", 0, std::nullopt, true},
        {"NVIDIA GeForce RTX 3060", 12884901888ull + 1048575, 0x001f000f0e270000ull, false},
        {"Intel(R) UHD Graphics 770", 134217728, std::nullopt, false},
    };
    f.displays = {{2560, 1440, 1.25, 144}, {1919.6, 1080.4, 1.0, 60}};
    // About 31.95 GiB, which prints as 32.0 GB.
    f.total_physical_memory = 34359738368ull - 53687091;  // just under 32 GiB
    f.hardware_threads = 16;
    f.on_battery = false;
    return f;
}

TEST(ReportDescription, ListsTheComputerLineByLine) {
    EXPECT_EQ(describe_computer(sample_facts()),
              "version: 1.0.4\n"
              "windows: Windows 11 Professional 23H2 (build 22631)\n"
              "gpu: NVIDIA GeForce RTX 3060, 12288 MB, driver 31.15.3623.0\n"
              "gpu (also): Intel(R) UHD Graphics 770, 128 MB, driver ?\n"
              "display 1: 2560x1440 px, scale 125%, 144 Hz\n"
              "display 2: 1920x1080 px, scale 100%, 60 Hz\n"
              "memory: 32.0 GB, 16 threads\n"
              "power: mains");

    // With no adapters or displays those lines are absent, and the empty edition and version leave
    // two spaces.
    ComputerFacts bare;
    bare.build_number = 19045;
    bare.on_battery = true;
    EXPECT_EQ(describe_computer(bare),
              "version: 1.0.4\n"
              "windows: Windows 10  (build 19045)\n"
              "memory: 0.0 GB, 0 threads\n"
              "power: battery");

    // Another system names itself and its processor; a Windows build left over does not
    // bring the Windows line back.
    ComputerFacts linux_facts;
    linux_facts.build_number = 22631;
    linux_facts.system = "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64";
    linux_facts.cpu = "AMD Ryzen 7 5800X 8-Core Processor";
    linux_facts.displays = {{1920, 1080, 1.0, 60}};
    // 3 << 29 bytes is 1.5 GiB, printed 1.5 GB.
    linux_facts.total_physical_memory = 3ull << 29;
    linux_facts.hardware_threads = 16;
    EXPECT_EQ(describe_computer(linux_facts),
              "version: 1.0.4\n"
              "system: Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64\n"
              "display 1: 1920x1080 px, scale 100%, 60 Hz\n"
              "cpu: AMD Ryzen 7 5800X 8-Core Processor\n"
              "memory: 1.5 GB, 16 threads\n"
              "power: mains");
}

TEST(ReportDescription, NamesWindowsAndCollapsesSpacesOnce) {
    struct Case {
        std::uint32_t build;
        std::string edition, display_version, line;
    };
    // Build 22000 is the first counted as Windows 11. One pass turns each pair of spaces into one,
    // so three spaces become two and five become three, as the last check shows.
    const Case cases[] = {
        {21999, "Core", "21H2", "windows: Windows 10 Core 21H2 (build 21999)"},
        {22000, "Core", "21H2", "windows: Windows 11 Core 21H2 (build 22000)"},
        {19045, "", "22H2", "windows: Windows 10 22H2 (build 19045)"},
        {19045, "Core", "", "windows: Windows 10 Core (build 19045)"},
        {19045, "", "", "windows: Windows 10  (build 19045)"},
        {19045, "A   B", "", "windows: Windows 10 A  B (build 19045)"},
    };
    for (const auto& c : cases) {
        ComputerFacts f;
        f.build_number = c.build;
        f.edition = c.edition;
        f.display_version = c.display_version;
        auto text = describe_computer(f);
        // Only the windows line is compared, from its start to the next newline.
        auto start = text.find("windows: ");
        EXPECT_EQ(text.substr(start, text.find('\n', start) - start), c.line);
    }
    EXPECT_EQ(collapse_double_spaces("a     b"), "a   b");
}

TEST(ReportDescription, GoesToTheLogOneLineEach) {
    test::TempFolder folder;
    // Reset right after logging so later tests do not write into this temporary folder.
    set_log_path_for_testing(folder.path() / "nivora.log");
    log_computer_description(sample_facts());
    set_log_path_for_testing({});
    auto log = read_text(folder.path() / "nivora.log");
    EXPECT_NE(log.find("computer: version: 1.0.4\n"), std::string::npos);
    EXPECT_NE(log.find("computer: display 2: 1920x1080 px, scale 100%, 60 Hz\n"),
              std::string::npos);
    EXPECT_NE(log.find("computer: power: mains\n"), std::string::npos);
    // The sample description has eight lines, each logged with the "computer: " prefix.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 8);
}

TEST(ReportText, SectionsAndTheirPlaceholders) {
    test::TempFolder folder;
    EXPECT_EQ(report_settings_text(folder.path()), "(none)");
    EXPECT_EQ(report_log_text(folder.path()), "(no log)");
    write_text(folder.path() / "settings.json", "{\"enabled\": true}\n");
    EXPECT_EQ(report_settings_text(folder.path()), "{\"enabled\": true}\n");
    write_text(folder.path() / "settings.json", "{\"x\": \"\xff\"}");
    // Settings that are not valid UTF-8 are replaced whole by the placeholder.
    EXPECT_EQ(report_settings_text(folder.path()), "(none)") << "not UTF-8";

    EXPECT_EQ(report_text("DESC", "SET", "LOG"),
              "Nivora report\nDESC\n\n--- settings ---\nSET\n\n--- log ---\nLOG\n");
}

TEST(ReportText, SettingsAreCutAt64KiBBeforeASplitCharacter) {
    test::TempFolder folder;
    const std::size_t limit = 65536;
    // The UTF-8 bytes of a two-, three- and four-byte character.
    const std::string e_acute = "\xc3\xa9", euro = "\xe2\x82\xac", clef = "\xf0\x9d\x84\x9e";
    struct Case {
        const char* what;
        std::string file;
        std::string sent;
    };
    const std::string full(limit, 'a');
    const std::string almost(limit - 1, 'a');
    const std::string short_by_two(limit - 2, 'a');
    // The cut keeps at most 65536 bytes and backs up to the start of a character that does not fit
    // whole; only the kept part must be valid UTF-8.
    const Case cases[] = {
        {"exactly 64 KiB", full, full},
        {"one byte more", full + "b", full},
        {"1 MB", full + std::string(1 << 20, 'b'), full},
        {"a two-byte character split by the cut", almost + e_acute + "b", almost},
        {"a two-byte character ending at the cut", short_by_two + e_acute + "b",
         short_by_two + e_acute},
        {"a three-byte character split after its second byte", short_by_two + euro + "b",
         short_by_two},
        {"the lowest three-byte lead split after its second byte", short_by_two + "\xe0\xa0\x80",
         short_by_two},
        {"a four-byte character split after its third byte", std::string(limit - 3, 'a') + clef,
         std::string(limit - 3, 'a')},
        {"a four-byte character ending at the cut", std::string(limit - 4, 'a') + clef + "b",
         std::string(limit - 4, 'a') + clef},
        {"bad UTF-8 in the part that is sent", "\xff" + full, "(none)"},
        {"bad UTF-8 only after the cut", full + "\xff", full},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_text(folder.path() / "settings.json", c.file);
        const std::string sent = report_settings_text(folder.path());
        // Length and equality are checked apart so a failure does not print 64 KiB strings.
        EXPECT_EQ(sent.size(), c.sent.size());
        EXPECT_TRUE(sent == c.sent);
    }
}

TEST(ReportText, LogIsItsLast200KiBWithACutCharacterReplaced) {
    test::TempFolder folder;
    // 1 MB of lines; "é" (two bytes) straddles the cut.
    std::string log;
    // About 1 MB of lines; the last newline becomes the lead byte 0xC3 and is followed by
    // kReportLogTail bytes starting with a continuation byte.
    while (log.size() < 1000000)
        log += "1700000000 +1.0s line " + std::to_string(log.size()) + "\n";
    std::string tail(kReportLogTail, 'x');
    tail[0] = '\xa9';  // the second byte of "é"
    log.pop_back();
    log += "\xc3";
    log += tail;
    write_text(folder.path() / "nivora.log", log);
    auto text = report_log_text(folder.path());
    // The tail begins with that orphaned continuation byte, which is replaced by U+FFFD (EF BF
    // BD).
    EXPECT_EQ(text, "\xef\xbf\xbd" + tail.substr(1));

    write_text(folder.path() / "nivora.log", "short\n");
    // A log shorter than the tail is sent whole.
    EXPECT_EQ(report_log_text(folder.path()), "short\n");
}

TEST(ReportCode, AcceptsOnlyShortNvCodes) {
    struct Case {
        std::string reply;
        std::optional<std::string> code;
    };
    // At most nine characters after "NV-": 12 bytes in all pass, 13 fail; the prefix is
    // case-sensitive and the code must be a JSON string under "code" in an object.
    const Case cases[] = {
        {R"({"code":"NV-7F3K2"})", "NV-7F3K2"},
        {R"({"code":"NV-"})", "NV-"},
        {R"({"code":"NV-123456789"})", "NV-123456789"},
        {R"({"code":"NV-1234567890"})", std::nullopt},
        {R"({"code":"NV-12345678901234567"})", std::nullopt},
        {R"({"code":"XX-1"})", std::nullopt},
        {R"({"code":"nv-1"})", std::nullopt},
        {R"({"code":"NV"})", std::nullopt},
        {R"({"code":12})", std::nullopt},
        {R"({"id":"NV-1"})", std::nullopt},
        {R"(["NV-1"])", std::nullopt},
        {"NV-1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(report_code_from_reply(c.reply), c.code) << c.reply;
}

TEST(ReportCode, ChatAddressEscapesWhatTheShellMustNotSee) {
    EXPECT_EQ(report_chat_address("https://nivora.ru", "NV-7F3K2"),
              "https://nivora.ru/?report=NV-7F3K2#chat");
    // Space, "&", the double quote and "#" become %20, %26, %22 and %23.
    EXPECT_EQ(report_chat_address("https://nivora.app", "NV-a b&\"#"),
              "https://nivora.app/?report=NV-a%20b%26%22%23#chat");
}

// ---------------------------------------------------------------------------------

class ReportFlow : public ::testing::Test {
  protected:
    // done_ is renewed on every call because a promise can be set only once; without a client the
    // server's own trusted one is used.
    std::unique_ptr<ProblemReporter> reporter(std::shared_ptr<HttpClient> http = nullptr) {
        done_ = std::promise<void>();
        return std::make_unique<ProblemReporter>(ReportConfig{server_.origin()},
                                                 http ? http : server_.client(),
                                                 [this] { done_.set_value(); });
    }
    void wait_done() {
        // Bounds the wait at 30 s so a lost callback fails the test instead of hanging it.
        ASSERT_EQ(done_.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    }
    void reply(int status, std::string body) {
        // Replaces every route with one answer for /v1/report.
        server_.set_routes({{"/v1/report", status, std::move(body)}});
    }

    test::LoopbackServer server_;
    test::TempFolder data_;
    std::promise<void> done_;
};

TEST_F(ReportFlow, SendsTheReportAndKeepsTheCode) {
    // About 1 MB, longer than kReportLogTail, so only a tail of it is sent.
    std::string log;
    while (log.size() < 1000000)
        log += "1700000000 +2.5s [frost] draw " + std::to_string(log.size()) + "\n";
    write_text(data_.path() / "nivora.log", log);
    reply(200, R"({"code":"NV-7F3K2"})");

    set_log_path_for_testing(data_.path() / "nivora.log");
    auto r = reporter();
    EXPECT_EQ(r->report_status(), ReportStatus::Nothing);
    const auto caller = std::this_thread::get_id();
    std::thread::id gathered_on = caller;
    // The facts callback records which thread runs it.
    ASSERT_TRUE(r->send_problem_report(data_.path(), [&] {
        gathered_on = std::this_thread::get_id();
        return sample_facts();
    }));
    wait_done();
    EXPECT_NE(gathered_on, caller) << "the computer is described on the sender thread";
    set_log_path_for_testing({});

    EXPECT_EQ(r->report_status(), ReportStatus::Sent);
    EXPECT_EQ(r->report_code(), "NV-7F3K2");
    // take_report_done is true once per finished report, then false.
    EXPECT_TRUE(r->take_report_done());
    EXPECT_FALSE(r->take_report_done());

    auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/v1/report");
    EXPECT_EQ(requests[0].content_type, "text/plain; charset=utf-8");
    // The log was read after "report: sending" was appended to it.
    std::string sent_log = read_text(data_.path() / "nivora.log");
    ASSERT_GT(sent_log.size(), kReportLogTail);
    EXPECT_EQ(requests[0].body, report_text(describe_computer(sample_facts()), "(none)",
                                            sent_log.substr(sent_log.size() - kReportLogTail)));
    EXPECT_NE(sent_log.find("report: sending\n"), std::string::npos);
}

TEST_F(ReportFlow, BadAnswersFailAndKeepTheEarlierCode) {
    // A first success stores NV-1 so the later failures can be seen not to replace it.
    reply(200, R"({"code":"NV-1"})");
    auto r = reporter();
    ASSERT_TRUE(r->send_problem_report(data_.path(), {}));
    wait_done();
    ASSERT_EQ(r->report_code(), "NV-1");

    struct Case {
        int status;
        std::string body;
    };
    const Case cases[] = {
        {200, R"({"code":"XX-1"})"},
        {200, R"({"code":"NV-)" + std::string(20, 'A') + "\"}"},
        {200, "not json"},
        {500, R"({"code":"NV-2"})"},
        {404, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        reply(c.status, c.body);
        // Renewed here because reporter() is not called again for this reporter.
        done_ = std::promise<void>();
        ASSERT_TRUE(r->send_problem_report(data_.path(), {}));
        wait_done();
        EXPECT_EQ(r->report_status(), ReportStatus::Failed);
        EXPECT_EQ(r->report_code(), "NV-1");
        EXPECT_TRUE(r->take_report_done());
    }
}

TEST_F(ReportFlow, ASecondSendWhileTheFirstIsUnderWayDoesNothing) {
    reply(200, R"({"code":"NV-9"})");
    // The gated client holds the request until open(), keeping the report in Sending.
    auto gated = std::make_shared<test::GatedClient>(server_.client());
    auto r = reporter(gated);
    ASSERT_TRUE(r->send_problem_report(data_.path(), {}));
    EXPECT_EQ(r->report_status(), ReportStatus::Sending);
    // Refused while Sending; the server sees only one request.
    EXPECT_FALSE(r->send_problem_report(data_.path(), {}));
    gated->open();
    wait_done();
    EXPECT_EQ(server_.count("/v1/report"), 1);
    EXPECT_EQ(r->report_status(), ReportStatus::Sent);
}

TEST_F(ReportFlow, ASenderThreadThatCannotStartEndsInFailure) {
    reply(200, R"({"code":"NV-9"})");
    auto r = reporter();
    // Every thread start fails until this is turned off again.
    fail_thread_starts_for_testing(true);
    const bool accepted = r->send_problem_report(data_.path(), {});
    fail_thread_starts_for_testing(false);
    // The call still accepts the report but ends at once as Failed, marks it done and calls the
    // done callback, with no request made.
    EXPECT_TRUE(accepted);
    EXPECT_EQ(r->report_status(), ReportStatus::Failed) << "never \"sending…\" for ever";
    EXPECT_TRUE(r->take_report_done());
    wait_done();
    EXPECT_EQ(server_.count("/v1/report"), 0);
}

TEST_F(ReportFlow, UnreachableServiceFails) {
    // Port 1 on loopback refuses the connection, so the send fails and no code is ever set.
    auto r = std::make_unique<ProblemReporter>(ReportConfig{"https://127.0.0.1:1"},
                                               server_.client(), [this] { done_.set_value(); });
    ASSERT_TRUE(r->send_problem_report(data_.path(), {}));
    wait_done();
    EXPECT_EQ(r->report_status(), ReportStatus::Failed);
    EXPECT_EQ(r->report_code(), "");
}

}  // namespace
}  // namespace nivora
