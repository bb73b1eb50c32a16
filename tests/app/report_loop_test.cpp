// The loop's side of a problem report: the menu's Send report starts one with the
// computer's description, and when it has been sent the site's chat opens with its
// code; a report that failed opens nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/loop.h"
#include "app/signal_flags.h"
#include "headless/sim_desktop.h"
#include "loop_harness.h"
#include "maintenance/deployment.h"
#include "maintenance/report.h"

namespace nivora {
namespace {

// The reporter's own origin; the chat address checked below is built from site_origin for the
// chosen language instead.
constexpr std::string_view kReportOrigin = "https://reports.nivora.test";

// The report service: answers every report with `status` and `reply`.
struct ReportService final : HttpClient {
    int status = 200;
    std::string reply;
    std::vector<std::string> posted_to;
    // Reads are not part of this flow, so every GET answers 404.
    Result<int> get(const std::string&, const HttpLimits&, const HttpBodySink&) override {
        return 404;
    }
    Result<int> post(const std::string& url, const HttpHeader&, std::string_view, const HttpLimits&,
                     const HttpBodySink& sink) override {
        posted_to.push_back(url);
        // Only an ok status hands the reply to the sink, so the refused case gives the reporter no
        // body.
        if (http_status_ok(status)) (void)sink(reply);
        return status;
    }
};

TEST(ReportLoop, ASentReportOpensTheChatWithItsCodeAndAFailedOneOpensNothing) {
    struct Case {
        const char* what;
        int status;
        const char* reply;
        bool opens_chat;
    } cases[] = {
        {"sent", 200, R"({"code":"NV-7F3K2"})", true},
        {"refused by the service", 500, "", false},
        {"answered without a code", 200, R"({"id":1})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto service = std::make_shared<ReportService>();
        service->status = c.status;
        service->reply = c.reply;
        std::promise<void> done;
        // Runs when the report ends, whether it succeeded or not: it raises the flag the loop
        // reacts to and lets the test stop waiting.
        ProblemReporter reporter(ReportConfig{std::string(kReportOrigin)}, service, [&] {
            raise_flag(signal_flags().report_finished);
            done.set_value();
        });
        testing::LoopHarness h;  // clears the signal flags
        h.desk.monitors = {SimDesktop::make_monitor({0, 0, 640, 480})};
        h.config.development = false;
        h.services.reporter = &reporter;
        h.start();
        ASSERT_EQ(run_pass(*h.state, h.ports), PassOutcome::Continue);

        // The first pass had nothing to do; this one takes the command and starts the report, and
        // the pass after the wait sees report_finished and opens the chat or not.
        h.state->pending_command = cmd::SendReport{};
        ASSERT_EQ(run_pass(*h.state, h.ports), PassOutcome::Continue);
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
        ASSERT_EQ(run_pass(*h.state, h.ports), PassOutcome::Continue);

        // Every case posts exactly once, even when no chat opens.
        ASSERT_EQ(service->posted_to.size(), 1u);
        if (c.opens_chat) {
            EXPECT_EQ(h.desk.urls,
                      (std::vector<std::string>{std::string(site_origin(h.config.english)) +
                                                "/?report=NV-7F3K2#chat"}));
        } else {
            EXPECT_TRUE(h.desk.urls.empty());
        }
        // Shut down inside each case, while the reporter and the service are still alive.
        shut_down(*h.state);
    }
}

}  // namespace
}  // namespace nivora
