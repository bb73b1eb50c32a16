#pragma once
// The HTTP port: how the maintenance services talk to the maker's servers. Windows
// implements it with WinHTTP, the simulated desktop with libcurl.
//
// Implementations must be safe to call from several threads at once (the update
// checker and the report sender may overlap).
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/time.h"

namespace nivora {

struct HttpHeader {
    std::string name;
    std::string value;
};

// Receives the response body piece by piece, in order. Returning false aborts the
// transfer, which then fails (the caller could not store what it was given).
using HttpBodySink = std::function<bool(std::string_view piece)>;

// How far one exchange may go, and which part of the body it asks for.
struct HttpLimits {
    // Time-out for the whole exchange, body included, however it is spread over the
    // steps and packets of the exchange.
    Duration timeout = seconds(60);
    // At most this many body bytes reach the sink; reading stops there and the
    // exchange still counts as complete (the caller decides what a cut body means).
    std::size_t max_body = 0;
    // Above zero: the exchange also fails when this long passes without progress
    // (connecting, sending, or a byte of the answer arriving), so that a slow but
    // moving link can be given a long `timeout` and a dead one still ends early.
    Duration stall_timeout = Duration::zero();
    // Above zero (GET only): the caller holds the body's first `resume_from` bytes and
    // asks for the rest ("Range: bytes=N-"). Whatever the server does, the sink gets
    // the body from byte `resume_from` on: a 206 answer must start exactly there (any
    // other start is a transport error); from a 200 answer, which is the whole body,
    // the client drops the first `resume_from` bytes itself. Either way the caller
    // checks the joined result as a whole. A 416 answer (nothing left at that offset)
    // is returned as its status.
    std::uint64_t resume_from = 0;
};

class HttpClient {
  public:
    virtual ~HttpClient() = default;

    // The result is the final HTTP status. The body is passed to `sink` only for a
    // success status (200-299); other statuses deliver no body. Transport failures
    // (resolution, connection, TLS, time-out, a connection cut before the announced
    // end of the body) are errors.
    virtual Result<int> get(const std::string& url, const HttpLimits& limits,
                            const HttpBodySink& sink) = 0;

    // POST of a text body with one request header; same reply rules as `get`. A POST
    // never follows a redirect: its body would go to an address nobody checked (or be
    // dropped for a GET there). A 3xx answer is returned as its status.
    virtual Result<int> post(const std::string& url, const HttpHeader& header,
                             std::string_view body, const HttpLimits& limits,
                             const HttpBodySink& sink) = 0;
};

inline bool http_status_ok(int status) {
    return status >= 200 && status < 300;
}

// GET or POST collecting the (limited) body as text. Fails on a transport error or on
// a status outside 200-299.
inline Result<std::string> http_get_text(HttpClient& client, const std::string& url,
                                         const HttpLimits& limits) {
    std::string body;
    auto status = client.get(url, limits, [&](std::string_view piece) {
        body.append(piece);
        return true;
    });
    if (!status) return std::unexpected(status.error());
    if (!http_status_ok(*status)) return fail("HTTP status " + std::to_string(*status));
    return body;
}

inline Result<std::string> http_post_text(HttpClient& client, const std::string& url,
                                          const HttpHeader& header, std::string_view body,
                                          const HttpLimits& limits) {
    std::string reply;
    auto status = client.post(url, header, body, limits, [&](std::string_view piece) {
        reply.append(piece);
        return true;
    });
    if (!status) return std::unexpected(status.error());
    if (!http_status_ok(*status)) return fail("HTTP status " + std::to_string(*status));
    return reply;
}

}  // namespace nivora
