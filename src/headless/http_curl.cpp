/*
 * Runs GET and POST requests through a new libcurl easy handle per call and streams the answer
 * body into the caller's sink. perform sets the options; curl then calls on_body for each received
 * block and, when a stall limit is set, on_progress. Both callbacks work on a Transfer that lives
 * on perform's stack and record why they stopped the transfer. After curl_easy_perform returns,
 * perform turns those flags into an error or into the HTTP status. A body cut off at max_body
 * still counts as success.
 */
#include "headless/http_curl.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace nivora {

namespace {

// curl_global_init runs at most once per process, however many clients are constructed and on
// whatever threads.
void ensure_curl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Per-request state shared by perform and both callbacks; remaining starts at max_body and counts
// down as bytes reach the sink.
struct Transfer {
    CURL* curl = nullptr;
    const HttpBodySink* sink = nullptr;
    std::size_t remaining = 0;
    // Body bytes still to drop: a server that ignored the range sends the whole body.
    std::uint64_t skip = 0;
    std::uint64_t resume_from = 0;
    bool started = false;
    bool limit_reached = false;
    bool sink_refused = false;
    bool range_refused = false;
    // The stall limit: curl's own low-speed check averages over several seconds, so a
    // burst followed by silence would pass for progress; this watches the counts.
    std::chrono::milliseconds stall{0};
    std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
    curl_off_t last_down = 0;
    curl_off_t last_up = 0;
    bool stalled = false;
};

// Any change in either byte count resets the stall clock. Only counts that stay unchanged for at
// least `stall` set stalled and return nonzero, which makes curl abort. With stall 5000 ms and
// counts frozen from 10 s to 15 s, the call at 15 s aborts. A zero stall never aborts.
int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* t = static_cast<Transfer*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (down != t->last_down || up != t->last_up) {
        t->last_down = down;
        t->last_up = up;
        t->last_progress = now;
        return 0;
    }
    if (t->stall.count() > 0 && now - t->last_progress >= t->stall) {
        t->stalled = true;
        return 1;
    }
    return 0;
}

// The first byte that a "Content-Range: bytes A-B/C" answer holds, or nothing.
std::optional<std::uint64_t> content_range_start(CURL* curl) {
    curl_header* header = nullptr;
    if (curl_easy_header(curl, "Content-Range", 0, CURLH_HEADER, -1, &header) != CURLHE_OK)
        return std::nullopt;
    std::string_view value = header->value;
    if (!value.starts_with("bytes ")) return std::nullopt;
    value.remove_prefix(6);
    std::uint64_t start = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), start);
    if (ec != std::errc{} || end == value.data() || end == value.data() + value.size() ||
        *end != '-')
        return std::nullopt;
    return start;
}

// Returning anything but size × count makes curl end the transfer with a write error; the limit, a
// refusing sink and a mismatched range all stop it this way. The first block of a successful
// answer decides how a resume is handled: a 206 must start exactly at resume_from, and any other
// success status means the body starts at byte 0 and resume_from bytes are dropped. With
// resume_from 1000, a 200 answer and an 8192-byte first block, 1000 bytes are dropped and 7192
// delivered.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    // Bodies of failed requests are not the caller's business.
    if (!http_status_ok(static_cast<int>(status))) return n;
    if (!t->started) {
        t->started = true;
        if (t->resume_from > 0) {
            if (status == 206) {
                if (content_range_start(t->curl) != t->resume_from) {
                    t->range_refused = true;
                    return 0;
                }
            } else {
                t->skip = t->resume_from;
            }
        }
    }
    if (t->skip > 0) {
        const auto dropped = static_cast<std::size_t>(std::min<std::uint64_t>(t->skip, n));
        t->skip -= dropped;
        data += dropped;
        n -= dropped;
        // The whole block fell inside the skipped part, so all of it is reported as consumed.
        if (n == 0) return size * count;
    }
    // data and n were advanced past the skipped bytes, so the original block size is recomputed;
    // curl must get the full count back.
    const std::size_t whole = size * count;
    std::size_t take = std::min(n, t->remaining);
    // An empty sink still consumes bytes and counts them against the limit.
    if (take > 0 && t->sink && *t->sink && !(*t->sink)(std::string_view(data, take))) {
        t->sink_refused = true;
        return 0;
    }
    t->remaining -= take;
    // The limit ran out inside this block. With remaining 100 and a block of 8192, 100 bytes go to
    // the sink and the transfer stops.
    if (take < n) {
        // Enough has been read: stop the transfer here.
        t->limit_reached = true;
        return 0;
    }
    return whole;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

CurlHttpClient::CurlHttpClient(CurlHttpOptions options) : options_(std::move(options)) {
    ensure_curl();
}

Result<int> CurlHttpClient::get(const std::string& url, const HttpLimits& limits,
                                const HttpBodySink& sink) {
    return perform(url, nullptr, nullptr, limits, sink);
}

Result<int> CurlHttpClient::post(const std::string& url, const HttpHeader& header,
                                 std::string_view body, const HttpLimits& limits,
                                 const HttpBodySink& sink) {
    return perform(url, &header, &body, limits, sink);
}

Result<int> CurlHttpClient::perform(const std::string& url, const HttpHeader* header,
                                    const std::string_view* body, const HttpLimits& limits,
                                    const HttpBodySink& sink) {
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return fail("curl: no handle");
    CURL* c = curl.get();
    // Aggregate order: handle, sink, then remaining set to the body limit.
    Transfer transfer{c, &sink, limits.max_body};
    const char* protocols = options_.allow_plain_http ? "http,https" : "https";
    // The total timeout is at least 1 ms, because curl reads a timeout of 0 as no limit.
    const std::int64_t timeout_ms = std::max<std::int64_t>(1, to_millis(limits.timeout));

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    // A report is posted to the address it was meant for or not at all.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, body ? 0L : 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(options_.max_redirects));
    // Keeps curl from using signals for its timeouts, which multithreaded use requires.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_ms));
    // Curl calls the progress callback only while NOPROGRESS is 0. The connect phase gets the
    // shorter of the stall limit and the total limit.
    if (limits.stall_timeout > Duration::zero()) {
        const std::int64_t stall_ms = std::max<std::int64_t>(1, to_millis(limits.stall_timeout));
        transfer.stall = std::chrono::milliseconds(stall_ms);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(std::min(stall_ms, timeout_ms)));
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    }
    std::string range;
    if (limits.resume_from > 0 && !body) {
        // Not CURLOPT_RESUME_FROM: curl fails a 200 answer to it, and a server that
        // ignores ranges is still a good server.
        transfer.resume_from = limits.resume_from;
        // "N-" asks for everything from byte N on.
        range = std::to_string(limits.resume_from) + "-";
        curl_easy_setopt(c, CURLOPT_RANGE, range.c_str());
    }
    curl_easy_setopt(c, CURLOPT_USERAGENT, options_.user_agent.c_str());
    // Blocks handed to on_body are at most 8192 bytes.
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 8192L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    if (!options_.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options_.ca_file.c_str());

    // Curl uses the header list during the transfer without copying it, so it must stay alive
    // until curl_easy_perform returns.
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    if (header) {
        std::string line = header->name + ": " + header->value;
        curl_slist* list = curl_slist_append(nullptr, line.c_str());
        // curl would otherwise add "Expect: 100-continue" to larger bodies.
        if (list) list = curl_slist_append(list, "Expect:");
        headers.reset(list);
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    }
    if (body) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
    }

    CURLcode code = curl_easy_perform(c);
    // These two abort with curl errors of their own, so they are checked before the curl code to
    // report the real cause. A refusing sink shows up as curl's write error.
    if (transfer.range_refused) return fail("curl: the answer does not start where asked");
    if (transfer.stalled) return fail("curl: no progress for the stall time");
    // A write error that came from reaching the body limit is a success.
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.limit_reached))
        return fail(std::string("curl: ") + curl_easy_strerror(code),
                    static_cast<std::uint32_t>(code));
    // A non-2xx status is returned as a value, not as a failure.
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return static_cast<int>(status);
}

}  // namespace nivora
