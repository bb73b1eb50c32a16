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

struct HttpLimits {
    // Time-out for the whole exchange, body included.
    Duration timeout = seconds(60);
    // At most this many body bytes reach the sink; reading stops there and the
    // exchange still counts as complete (the caller decides what a cut body means).
    std::size_t max_body = 0;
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

    // POST of a text body with one request header; same reply rules as `get`.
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
