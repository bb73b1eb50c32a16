// The WinHTTP client against loopback servers started by the test harness
// (tests/maintenance/loopback_server.py), which passes them in the environment:
//
//   NIVORA_TEST_HTTP_ORIGIN    http://127.0.0.1:<port>   server run with --plain
//   NIVORA_TEST_HTTP_DIR       its --dir, as a path this process can open (Z:/...)
//   NIVORA_TEST_HTTPS_ORIGIN   https://localhost:<port>  certificate for the DNS name
//                              localhost from a CA that the harness put into the Wine
//                              prefix's Root store
//   NIVORA_TEST_HTTPS_DIR      its --dir
//   NIVORA_TEST_HTTPS_UNTRUSTED_ORIGIN  https://localhost:<port> whose CA is not trusted
//
// scripts/winhttp-servers.sh provides all of them. The tests write the servers'
// routes.json themselves and read their requests.jsonl. Without these variables the
// tests are skipped. The cases every HTTP client owes are in http_port_contract.h, run
// here on the plain server; this file keeps what only WinHTTP has: the Root store, the
// Windows time-out codes, and a Wine limitation.
#include "win32/http_winhttp.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <winhttp.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "http_port_contract.h"
#include "maintenance/loopback_routes.h"

namespace nivora {

// Failed expectations show the body or the error rather than the bytes of the result.
static void PrintTo(const Result<std::string>& result, std::ostream* out) {
    if (result)
        *out << '"' << *result << '"';
    else
        *out << "error: " << result.error().describe();
}

namespace {

namespace fs = std::filesystem;

struct Server {
    std::string origin;
    fs::path dir;
};

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Serves /hello (200), /cut (announces 1000 bytes, sends 10), /report (POST, 200),
// /broken (500) and /endless_headers.
void set_routes(const fs::path& dir) {
    const std::string hello = "hello from loopback";
    test::Route cut{"/cut", 200, std::string(1000, 'c')};
    cut.cut = 10;
    test::Route endless{"/endless_headers", 200, hello};
    endless.slow_headers = 120;  // header lines in time for 60 s
    endless.wait = 0.5;
    test::write_routes(dir, {{"/hello", 200, hello},
                             cut,
                             {"/report", 200, R"({"code":"NV-1"})"},
                             {"/broken", 500, hello},
                             endless});
}

Result<std::string> get(WinHttpClient& client, const std::string& url,
                        std::size_t limit = 1 << 20) {
    return http_get_text(client, url, HttpLimits{seconds(20), limit});
}

class WinHttp : public ::testing::Test {
  protected:
    void SetUp() override {
        plain_ = {env("NIVORA_TEST_HTTP_ORIGIN"), env("NIVORA_TEST_HTTP_DIR")};
        secure_ = {env("NIVORA_TEST_HTTPS_ORIGIN"), env("NIVORA_TEST_HTTPS_DIR")};
        untrusted_ = env("NIVORA_TEST_HTTPS_UNTRUSTED_ORIGIN");
        if (plain_.origin.empty() || secure_.origin.empty() || untrusted_.empty())
            GTEST_SKIP() << "loopback servers not provided by the harness";
        set_routes(plain_.dir);
        set_routes(secure_.dir);
    }
    Server plain_, secure_;
    std::string untrusted_;
};

TEST_F(WinHttp, PlainLoopbackGetPostLimitsAndStatuses) {
    WinHttpClient client(WinHttpOptions{.allow_plain_http = true});
    EXPECT_EQ(get(client, plain_.origin + "/hello"), "hello from loopback");
    EXPECT_EQ(get(client, plain_.origin + "/hello", 5), "hello") << "body limit";
    EXPECT_FALSE(get(client, plain_.origin + "/cut")) << "body cut before its length";

    std::string body;
    auto status = client.get(plain_.origin + "/broken", HttpLimits{seconds(20), 1000},
                             [&](std::string_view p) { return body.append(p), true; });
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 500);
    EXPECT_EQ(body, "") << "no body for an error status";

    auto reply = http_post_text(client, plain_.origin + "/report",
                                HttpHeader{"Content-Type", "text/plain; charset=utf-8"},
                                "Nivora report\nline 2\n", HttpLimits{seconds(20), 1000});
    EXPECT_EQ(reply, R"({"code":"NV-1"})");
    const auto posted = test::logged_requests(plain_.dir, "/report");
    ASSERT_FALSE(posted.empty());
    const auto& entry = posted.back();
    EXPECT_EQ(entry["method"], "POST");
    EXPECT_EQ(entry["headers"].value("content-type", ""), "text/plain; charset=utf-8");
    EXPECT_EQ(test::read_text(plain_.dir / entry["body_file"].get<std::string>()),
              "Nivora report\nline 2\n");
}

TEST_F(WinHttp, HttpsTrustsTheRootStoreOnly) {
    WinHttpClient client;
    EXPECT_EQ(get(client, secure_.origin + "/hello"), "hello from loopback");
    auto untrusted = get(client, untrusted_ + "/hello");
    ASSERT_FALSE(untrusted) << "CA not in the Root store";
    // A certificate failure, not some other reason for the exchange to fail. Windows
    // reports the unknown root as a secure failure, Wine as a secure channel error.
    EXPECT_TRUE(untrusted.error().code == ERROR_WINHTTP_SECURE_FAILURE ||
                untrusted.error().code == ERROR_WINHTTP_SECURE_CHANNEL_ERROR)
        << untrusted.error().describe();
    EXPECT_FALSE(get(client, plain_.origin + "/hello")) << "plain http is refused by default";
    EXPECT_FALSE(get(client, "https://127.0.0.1:1/hello")) << "nothing listens";
}

bool under_wine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

bool is_time_out(const Result<int>& r) {
    // Windows says ERROR_WINHTTP_TIMEOUT; Wine passes the socket's WSAETIMEDOUT on.
    return !r && (r.error().code == ERROR_WINHTTP_TIMEOUT || r.error().code == 10060);
}

TEST_F(WinHttp, TheDeadlineEndsAStepThatWouldRunOn) {
    // Header lines keep coming for a minute, each well within any packet time-out; the
    // exchange must still end near its 1 s deadline, not when the headers do.
    //
    // Wine 8's WinHTTP does not end a blocked synchronous call when its request handle
    // is closed (the call runs on until the headers are complete); there the step
    // time-outs are all that bound an exchange.
    if (under_wine()) GTEST_SKIP() << "Wine does not cancel a blocked WinHTTP call on close";
    WinHttpClient client(WinHttpOptions{.allow_plain_http = true});
    auto late = std::async(std::launch::async, [&] {
        return test::fetch(client, plain_.origin + "/endless_headers",
                           test::limits(1 << 20, 0, {}, seconds(1)));
    });
    ASSERT_EQ(late.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "still waiting for the headers";
    EXPECT_TRUE(is_time_out(late.get().status));
}

}  // namespace

namespace test {
namespace {

// The contract's cases on the plain loopback server.
class WinHttpLoopback {
  public:
    static std::string unavailable() {
        return env("NIVORA_TEST_HTTP_ORIGIN").empty()
                   ? "loopback server not provided by the harness"
                   : "";
    }
    std::string origin() const { return origin_; }
    void set_routes(const std::vector<Route>& routes) { write_routes(dir_, routes); }
    std::vector<std::map<std::string, std::string>> headers_of(const std::string& path) const {
        return logged_headers(dir_, path);
    }
    int count(const std::string& path) const {
        return static_cast<int>(logged_requests(dir_, path).size());
    }
    HttpClient& client() { return client_; }
    static bool timed_out(const Result<int>& status) { return is_time_out(status); }
    // Wine 8's WinHTTP follows only 301, 302 and 307 and hands 303 and 308 back to the
    // caller; the POST half of the redirect case holds for every code either way.
    static bool get_follows(int code) {
        return !under_wine() || code == 301 || code == 302 || code == 307;
    }

  private:
    std::string origin_ = env("NIVORA_TEST_HTTP_ORIGIN");
    fs::path dir_ = env("NIVORA_TEST_HTTP_DIR");
    WinHttpClient client_{WinHttpOptions{.allow_plain_http = true}};
};

INSTANTIATE_TYPED_TEST_SUITE_P(WinHttp, HttpPortContract, WinHttpLoopback);

}  // namespace
}  // namespace test
}  // namespace nivora
