// What every HTTP client of the program promises (platform/http.h), checked on the
// libcurl client against the loopback server; the WinHTTP client is held to the same
// cases under Wine (tests/win32/http_winhttp_test.cpp).
#include <gtest/gtest.h>

#include <string>

#include "maintenance/loopback.h"
#include "platform/http.h"

namespace nivora {
namespace {

// 1000 bytes in which every offset shows.
std::string numbered_body() {
    std::string body;
    for (int i = 0; body.size() < 1000; ++i) body += std::to_string(i % 10);
    return body;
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

TEST(HttpPort, AResumedBodyStartsWhereAskedWhateverTheServerDoes) {
    test::LoopbackServer server;
    const std::string body = numbered_body();
    server.set_routes({{"/ranged", 200, body, -1, true},
                       {"/whole", 200, body},
                       {"/shifted", 200, body, -1, true, 10}});
    auto client = server.client();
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
        auto got = fetch(*client, server.origin() + c.path, limits(c.max_body, c.from));
        if (c.status == 0) {
            EXPECT_FALSE(got.status);
            continue;
        }
        ASSERT_TRUE(got.status) << got.status.error().describe();
        EXPECT_EQ(*got.status, c.status);
        EXPECT_EQ(got.body, c.expected);
        const auto asked = server.headers_of(c.path).back();
        if (c.from > 0) {
            EXPECT_EQ(asked.at("range"), "bytes=" + std::to_string(c.from) + "-");
        } else {
            EXPECT_EQ(asked.count("range"), 0u);
        }
    }
}

TEST(HttpPort, AStallEndsAnExchangeThatSlowProgressDoesNot) {
    test::LoopbackServer server;
    const std::string body = numbered_body();
    test::Route moving{"/moving", 200, body};
    moving.pieces = 5;
    moving.gap = 0.5;  // 2 s in all, never 2 s without a byte
    test::Route stalled{"/stalled", 200, body};
    stalled.pieces = 2;
    stalled.gap = 5;  // the second half comes, but only after 5 s
    server.set_routes({moving, stalled});
    auto client = server.client();
    // The whole exchange may take 20 s; only the stall limit of 2 s can end it.
    auto slow = fetch(*client, server.origin() + "/moving", limits(1 << 20, 0, seconds(2)));
    ASSERT_TRUE(slow.status) << slow.status.error().describe();
    EXPECT_EQ(slow.body, body);
    auto dead = fetch(*client, server.origin() + "/stalled", limits(1 << 20, 0, seconds(2)));
    EXPECT_FALSE(dead.status);
}

TEST(HttpPort, TheTimeOutCoversHeadersAndBodyTogether) {
    test::LoopbackServer server;
    const std::string body = numbered_body();
    test::Route headers{"/headers", 200, body};
    headers.slow_headers = 4;
    headers.wait = 0.6;  // every line in time, all of them 2.4 s
    test::Route pieces{"/pieces", 200, body};
    pieces.pieces = 4;
    pieces.gap = 0.6;
    server.set_routes({headers, pieces});
    auto client = server.client();
    for (const char* path : {"/headers", "/pieces"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(
            fetch(*client, server.origin() + path, limits(1 << 20, 0, seconds(1), seconds(1)))
                .status);
        EXPECT_EQ(fetch(*client, server.origin() + path, limits(1 << 20)).body, body)
            << "20 s are enough";
    }
}

TEST(HttpPort, APostIsNeverRedirected) {
    test::LoopbackServer server;
    for (int code : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(code);
        test::Route moved{"/v1/report", code, "moved"};
        moved.location = server.origin() + "/elsewhere";
        server.set_routes({moved, {"/elsewhere", 200, R"({"code":"NV-1"})"}});
        auto client = server.client();
        const int before = server.count("/elsewhere");
        std::string reply;
        auto status =
            client->post(server.origin() + "/v1/report", HttpHeader{"Content-Type", "text/plain"},
                         "report", HttpLimits{seconds(20), 1000},
                         [&](std::string_view p) { return reply.append(p), true; });
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, code);
        EXPECT_EQ(reply, "");
        EXPECT_EQ(server.count("/elsewhere"), before);
        // A GET goes on to the new address.
        auto got = fetch(*client, server.origin() + "/v1/report", limits(1000));
        ASSERT_TRUE(got.status);
        EXPECT_EQ(*got.status, 200);
        EXPECT_EQ(server.count("/elsewhere"), before + 1);
    }
}

}  // namespace
}  // namespace nivora
