#pragma once
// What every HTTP client of the program promises (platform/http.h), written once and
// run against each client over loopback_server.py: the libcurl client natively
// (tests/maintenance/http_port_test.cpp), the WinHTTP client under Wine
// (tests/win32/http_winhttp_test.cpp). Each of those files instantiates the suite with
// a Loopback type that gives the cases their server and the client under test:
//
//   static std::string unavailable();   why the server is missing, or "" when it runs
//   Loopback();                         starts or takes over the server
//   std::string origin() const;         "scheme://host:port" of the server
//   void set_routes(const std::vector<test::Route>&);   replaces every route
//   std::vector<std::map<std::string, std::string>> headers_of(const std::string& path) const;
//   int count(const std::string& path) const;           requests that reached `path`
//   HttpClient& client();               the client under test
//   static bool timed_out(const Result<int>&);  a failure the client calls a time-out
//   static bool get_follows(int code);  whether a GET follows this redirect status where
//                                       the test runs (the port leaves it to the client)
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "maintenance/loopback_routes.h"
#include "platform/http.h"

namespace nivora::test {

// 1000 bytes in which every offset shows.
inline std::string numbered_body() {
    std::string body;
    for (int i = 0; body.size() < 1000; ++i) body += std::to_string(i % 10);
    return body;
}

struct Got {
    Result<int> status;
    std::string body;
};

inline Got fetch(HttpClient& client, const std::string& url, const HttpLimits& limits) {
    Got got{0, {}};
    got.status = client.get(url, limits, [&](std::string_view piece) {
        got.body.append(piece);
        return true;
    });
    return got;
}

inline HttpLimits limits(std::size_t max_body, std::uint64_t from = 0, Duration stall = {},
                         Duration timeout = seconds(20)) {
    HttpLimits l;
    l.timeout = timeout;
    l.max_body = max_body;
    l.resume_from = from;
    l.stall_timeout = stall;
    return l;
}

template <class Loopback>
class HttpPortContract : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string missing = Loopback::unavailable();
        if (!missing.empty()) GTEST_SKIP() << missing;
        loopback_.emplace();
    }
    Loopback& server() { return *loopback_; }
    HttpClient& client() { return loopback_->client(); }
    std::string url(const std::string& path) { return loopback_->origin() + path; }

  private:
    std::optional<Loopback> loopback_;
};

TYPED_TEST_SUITE_P(HttpPortContract);

TYPED_TEST_P(HttpPortContract, AResumedBodyStartsWhereAskedWhateverTheServerDoes) {
    const std::string body = numbered_body();
    this->server().set_routes({{"/ranged", 200, body, -1, true},
                               {"/whole", 200, body},
                               {"/shifted", 200, body, -1, true, 10}});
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
        auto got = fetch(this->client(), this->url(c.path), limits(c.max_body, c.from));
        if (c.status == 0) {
            EXPECT_FALSE(got.status);
            continue;
        }
        ASSERT_TRUE(got.status) << got.status.error().describe();
        EXPECT_EQ(*got.status, c.status);
        EXPECT_EQ(got.body, c.expected);
        const auto asked = this->server().headers_of(c.path).back();
        if (c.from > 0) {
            EXPECT_EQ(asked.at("range"), "bytes=" + std::to_string(c.from) + "-");
        } else {
            EXPECT_EQ(asked.count("range"), 0u);
        }
    }
}

TYPED_TEST_P(HttpPortContract, AStallEndsAnExchangeThatSlowProgressDoesNot) {
    const std::string body = numbered_body();
    Route moving{"/moving", 200, body};
    moving.pieces = 5;
    moving.gap = 0.5;  // 2 s in all, never 2 s without a byte
    Route stalled{"/stalled", 200, body};
    stalled.pieces = 2;
    stalled.gap = 5;  // the second half comes, but only after 5 s
    this->server().set_routes({moving, stalled});
    // The whole exchange may take 20 s; only the stall limit of 2 s can end it.
    auto slow = fetch(this->client(), this->url("/moving"), limits(1 << 20, 0, seconds(2)));
    ASSERT_TRUE(slow.status) << slow.status.error().describe();
    EXPECT_EQ(slow.body, body);
    auto dead = fetch(this->client(), this->url("/stalled"), limits(1 << 20, 0, seconds(2)));
    EXPECT_TRUE(TypeParam::timed_out(dead.status));
}

TYPED_TEST_P(HttpPortContract, TheTimeOutCoversHeadersAndBodyTogether) {
    // Every wait is shorter than the 1 s time-out and no stall limit is set: only the
    // deadline of the exchange as a whole can end these, however slowly the machine runs.
    const std::string body = numbered_body();
    Route headers{"/headers", 200, body};
    headers.slow_headers = 4;
    headers.wait = 0.6;  // every line in time, all of them 2.4 s
    Route pieces{"/pieces", 200, body};
    pieces.pieces = 4;
    pieces.gap = 0.6;
    Route late{"/late", 200, body};
    late.wait = 0.8;  // the answer after 0.8 s, the second half of the body 0.8 s later
    late.pieces = 2;
    this->server().set_routes({headers, pieces, late});
    struct Case {
        const char* path;
        std::size_t max_body;
    };
    // With the body's own length as the limit no further read follows the last piece,
    // so only a deadline on each step can notice the overrun.
    for (const Case& c :
         {Case{"/headers", 1 << 20}, Case{"/pieces", 1 << 20}, Case{"/late", body.size()}}) {
        SCOPED_TRACE(c.path);
        auto over = fetch(this->client(), this->url(c.path), limits(c.max_body, 0, {}, seconds(1)));
        EXPECT_TRUE(TypeParam::timed_out(over.status))
            << (over.status ? "completed" : over.status.error().describe());
        EXPECT_EQ(fetch(this->client(), this->url(c.path), limits(1 << 20)).body, body)
            << "20 s are enough";
    }
}

TYPED_TEST_P(HttpPortContract, APostIsNeverRedirected) {
    for (int code : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(code);
        Route moved{"/v1/report", code, "moved"};
        moved.location = this->url("/elsewhere");
        this->server().set_routes({moved, {"/elsewhere", 200, R"({"code":"NV-1"})"}});
        const int before = this->server().count("/elsewhere");
        std::string reply;
        auto status =
            this->client().post(this->url("/v1/report"), HttpHeader{"Content-Type", "text/plain"},
                                "report", HttpLimits{seconds(20), 1000},
                                [&](std::string_view p) { return reply.append(p), true; });
        ASSERT_TRUE(status) << status.error().describe();
        EXPECT_EQ(*status, code);
        EXPECT_EQ(reply, "");
        EXPECT_EQ(this->server().count("/elsewhere"), before);
        // A GET goes on to the new address.
        if (!TypeParam::get_follows(code)) continue;
        auto got = fetch(this->client(), this->url("/v1/report"), limits(1000));
        ASSERT_TRUE(got.status);
        EXPECT_EQ(*got.status, 200);
        EXPECT_EQ(this->server().count("/elsewhere"), before + 1);
    }
}

REGISTER_TYPED_TEST_SUITE_P(HttpPortContract, AResumedBodyStartsWhereAskedWhateverTheServerDoes,
                            AStallEndsAnExchangeThatSlowProgressDoesNot,
                            TheTimeOutCoversHeadersAndBodyTogether, APostIsNeverRedirected);

}  // namespace nivora::test
