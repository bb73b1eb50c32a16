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
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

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

// 1000 bytes in which every offset shows.
std::string numbered_body() {
    std::string body;
    for (int i = 0; body.size() < 1000; ++i) body += std::to_string(i % 10);
    return body;
}

// Serves /hello (200), /cut (announces 1000 bytes, sends 10), /report (POST, 200) and
// the slow, ranged and redirecting routes of the port's promises.
void set_routes(const fs::path& dir, const std::string& origin) {
    write_file(dir / "hello.txt", "hello from loopback");
    write_file(dir / "cut.bin", std::string(1000, 'c'));
    write_file(dir / "report.json", R"({"code":"NV-1"})");
    write_file(dir / "numbered.bin", numbered_body());
    nlohmann::json routes = {
        {"/hello", {{"status", 200}, {"file", "hello.txt"}}},
        {"/cut", {{"status", 200}, {"file", "cut.bin"}, {"cut", 10}}},
        {"/report", {{"status", 200}, {"file", "report.json"}}},
        {"/broken", {{"status", 500}, {"file", "hello.txt"}}},
        // The answer after 0.8 s, the second half of its body 0.8 s later.
        {"/slow", {{"status", 200}, {"file", "hello.txt"}, {"wait", 0.8}, {"pieces", 2}}},
        {"/ranged", {{"status", 200}, {"file", "numbered.bin"}, {"range", true}}},
        {"/whole", {{"status", 200}, {"file", "numbered.bin"}}},
        {"/shifted",
         {{"status", 200}, {"file", "numbered.bin"}, {"range", true}, {"range_shift", 10}}},
        // 2 s in all, never 2 s without a byte.
        {"/moving", {{"status", 200}, {"file", "numbered.bin"}, {"pieces", 5}, {"gap", 0.5}}},
        // The second half comes, but only after 5 s.
        {"/stalled", {{"status", 200}, {"file", "numbered.bin"}, {"pieces", 2}, {"gap", 5}}},
        // Every header line in time, all of them 2.4 s.
        {"/slow_headers",
         {{"status", 200}, {"file", "hello.txt"}, {"slow_headers", 4}, {"wait", 0.6}}},
        // Header lines in time for 60 s.
        {"/endless_headers",
         {{"status", 200}, {"file", "hello.txt"}, {"slow_headers", 120}, {"wait", 0.5}}},
        {"/moved", {{"status", 307}, {"file", "hello.txt"}, {"location", origin + "/elsewhere"}}},
        {"/elsewhere", {{"status", 200}, {"file", "report.json"}}},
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
        set_routes(plain_.dir, plain_.origin);
        set_routes(secure_.dir, secure_.origin);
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

// The requests that reached a server for `path`, in order.
std::vector<nlohmann::json> requests_for(const fs::path& dir, const std::string& path) {
    std::vector<nlohmann::json> found;
    std::ifstream log(dir / "requests.jsonl");
    for (std::string line; std::getline(log, line);) {
        auto entry = nlohmann::json::parse(line, nullptr, false);
        if (entry.is_discarded()) continue;
        std::string p = entry.value("path", "");
        if (p.substr(0, p.find('?')) == path) found.push_back(entry);
    }
    return found;
}

struct Got {
    Result<int> status;
    std::string body;
};

Got fetch(HttpClient& client, const std::string& url, const HttpLimits& limits) {
    Got got{0, {}};
    got.status = client.get(url, limits, [&](std::string_view piece) {
        got.body.append(piece);
        return true;
    });
    return got;
}

HttpLimits limits(std::size_t max_body, std::uint64_t from = 0, Duration stall = {},
                  Duration timeout = seconds(20)) {
    HttpLimits l;
    l.timeout = timeout;
    l.max_body = max_body;
    l.resume_from = from;
    l.stall_timeout = stall;
    return l;
}

bool is_time_out(const Result<int>& r) {
    // Windows says ERROR_WINHTTP_TIMEOUT; Wine passes the socket's WSAETIMEDOUT on.
    return !r && (r.error().code == ERROR_WINHTTP_TIMEOUT || r.error().code == 10060);
}

TEST_F(WinHttp, AResumedBodyStartsWhereAskedWhateverTheServerDoes) {
    WinHttpClient client(WinHttpOptions{.allow_plain_http = true});
    const std::string body = numbered_body();
    struct Case {
        const char* what;
        const char* path;
        std::uint64_t from;
        std::size_t max_body;
        int status;  // 0: transport error
        std::string expected;
    };
    const Case cases[] = {
        {"206 from the offset", "/ranged", 300, 1 << 20, 206, body.substr(300)},
        {"200 whole body, the client drops the start", "/whole", 300, 1 << 20, 200,
         body.substr(300)},
        {"206 within the body limit", "/ranged", 300, 100, 206, body.substr(300, 100)},
        {"200 within the body limit", "/whole", 300, 100, 200, body.substr(300, 100)},
        {"the last byte", "/ranged", 999, 1 << 20, 206, body.substr(999)},
        {"nothing left at the offset", "/ranged", 1000, 1 << 20, 416, ""},
        {"no offset asks for everything", "/ranged", 0, 1 << 20, 200, body},
        {"206 starting elsewhere", "/shifted", 300, 1 << 20, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto got = fetch(client, plain_.origin + c.path, limits(c.max_body, c.from));
        if (c.status == 0) {
            EXPECT_FALSE(got.status);
            continue;
        }
        ASSERT_TRUE(got.status) << got.status.error().describe();
        EXPECT_EQ(*got.status, c.status);
        EXPECT_EQ(got.body, c.expected);
        const auto asked = requests_for(plain_.dir, c.path).back()["headers"];
        if (c.from > 0) {
            EXPECT_EQ(asked.value("range", ""), "bytes=" + std::to_string(c.from) + "-");
        } else {
            EXPECT_FALSE(asked.contains("range"));
        }
    }
}

TEST_F(WinHttp, AStallEndsAnExchangeThatSlowProgressDoesNot) {
    WinHttpClient client(WinHttpOptions{.allow_plain_http = true});
    // The whole exchange may take 20 s; only the stall limit of 2 s can end it.
    auto slow = fetch(client, plain_.origin + "/moving", limits(1 << 20, 0, seconds(2)));
    ASSERT_TRUE(slow.status) << slow.status.error().describe();
    EXPECT_EQ(slow.body, numbered_body());
    auto dead = fetch(client, plain_.origin + "/stalled", limits(1 << 20, 0, seconds(2)));
    EXPECT_TRUE(is_time_out(dead.status));
}

TEST_F(WinHttp, TheDeadlineEndsAnswersWhosePacketsEachComeInTime) {
    // Each header line comes 0.6 s after the last, within any packet time-out; only
    // the closing of the request at the 1 s deadline ends the exchange.
    WinHttpClient client(WinHttpOptions{.allow_plain_http = true});
    auto late = fetch(client, plain_.origin + "/slow_headers", limits(1 << 20, 0, {}, seconds(1)));
    EXPECT_TRUE(is_time_out(late.status))
        << (late.status ? "completed" : late.status.error().describe());
    EXPECT_EQ(fetch(client, plain_.origin + "/slow_headers", limits(1 << 20)).body,
              "hello from loopback")
        << "20 s are enough";
}

TEST_F(WinHttp, TheDeadlineEndsAStepThatWouldRunOn) {
    // Header lines keep coming for a minute, each well within any packet time-out; the
    // exchange must still end near its 1 s deadline, not when the headers do.
    //
    // Wine 8's WinHTTP does not end a blocked synchronous call when its request handle
    // is closed (the call runs on until the headers are complete); there the step
    // time-outs are all that bound an exchange.
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
        GTEST_SKIP() << "Wine does not cancel a blocked WinHTTP call on close";
    WinHttpClient client(WinHttpOptions{.allow_plain_http = true});
    auto late = std::async(std::launch::async, [&] {
        return fetch(client, plain_.origin + "/endless_headers",
                     limits(1 << 20, 0, {}, seconds(1)));
    });
    ASSERT_EQ(late.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "still waiting for the headers";
    EXPECT_TRUE(is_time_out(late.get().status));
}

TEST_F(WinHttp, APostIsNeverRedirected) {
    WinHttpClient client(WinHttpOptions{.allow_plain_http = true});
    const std::size_t before = requests_for(plain_.dir, "/elsewhere").size();
    std::string reply;
    auto status = client.post(plain_.origin + "/moved", HttpHeader{"Content-Type", "text/plain"},
                              "report", HttpLimits{seconds(20), 1000},
                              [&](std::string_view p) { return reply.append(p), true; });
    ASSERT_TRUE(status) << status.error().describe();
    EXPECT_EQ(*status, 307);
    EXPECT_EQ(reply, "");
    EXPECT_EQ(requests_for(plain_.dir, "/elsewhere").size(), before);
    // A GET goes on to the new address.
    auto got = fetch(client, plain_.origin + "/moved", limits(1000));
    ASSERT_TRUE(got.status);
    EXPECT_EQ(*got.status, 200);
    EXPECT_EQ(requests_for(plain_.dir, "/elsewhere").size(), before + 1);
}

}  // namespace
}  // namespace nivora
