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
// tests are skipped.
#include "win32/http_winhttp.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <winhttp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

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

void write_file(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Serves /hello (200), /cut (announces 1000 bytes, sends 10) and /report (POST, 200).
void set_routes(const fs::path& dir) {
    write_file(dir / "hello.txt", "hello from loopback");
    write_file(dir / "cut.bin", std::string(1000, 'c'));
    write_file(dir / "report.json", R"({"code":"NV-1"})");
    nlohmann::json routes = {
        {"/hello", {{"status", 200}, {"file", "hello.txt"}}},
        {"/cut", {{"status", 200}, {"file", "cut.bin"}, {"cut", 10}}},
        {"/report", {{"status", 200}, {"file", "report.json"}}},
        {"/broken", {{"status", 500}, {"file", "hello.txt"}}},
        // The answer after 0.8 s, the second half of its body 0.8 s later.
        {"/slow", {{"status", 200}, {"file", "hello.txt"}, {"wait", 0.8}, {"pieces", 2}}},
    };
    write_file(dir / "routes.json.tmp", routes.dump());
    fs::rename(dir / "routes.json.tmp", dir / "routes.json");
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
    std::string last;
    std::ifstream log(plain_.dir / "requests.jsonl");
    for (std::string line; std::getline(log, line);) last = line;
    auto entry = nlohmann::json::parse(last, nullptr, false);
    ASSERT_FALSE(entry.is_discarded());
    EXPECT_EQ(entry["method"], "POST");
    EXPECT_EQ(entry["headers"].value("content-type", ""), "text/plain; charset=utf-8");
    EXPECT_EQ(read_file(plain_.dir / entry["body_file"].get<std::string>()),
              "Nivora report\nline 2\n");
}

TEST_F(WinHttp, TheTimeOutCoversTheWholeExchange) {
    // Each wait is shorter than the 1 s time-out, together they are 1.6 s: the exchange
    // as a whole overruns, however slowly the machine runs.
    WinHttpClient client(WinHttpOptions{.allow_plain_http = true});
    // The limit is the body's length, so no further read follows the last piece: only a
    // deadline on each step can notice the overrun.
    const std::size_t length = std::string("hello from loopback").size();
    auto slow = http_get_text(client, plain_.origin + "/slow", HttpLimits{seconds(1), length});
    ASSERT_FALSE(slow);
    // Windows says ERROR_WINHTTP_TIMEOUT; Wine passes the socket's WSAETIMEDOUT on.
    EXPECT_TRUE(slow.error().code == ERROR_WINHTTP_TIMEOUT || slow.error().code == 10060)
        << slow.error().describe();
    EXPECT_EQ(get(client, plain_.origin + "/slow"), "hello from loopback") << "20 s is enough";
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

}  // namespace
}  // namespace nivora
