#include "headless/http_curl.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace nivora {

namespace {

void ensure_curl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    CURL* curl = nullptr;
    const HttpBodySink* sink = nullptr;
    std::size_t remaining = 0;
    bool limit_reached = false;
    bool sink_refused = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    // Bodies of failed requests are not the caller's business.
    if (!http_status_ok(static_cast<int>(status))) return n;
    std::size_t take = std::min(n, t->remaining);
    if (take > 0 && t->sink && *t->sink && !(*t->sink)(std::string_view(data, take))) {
        t->sink_refused = true;
        return 0;
    }
    t->remaining -= take;
    if (take < n) {
        // Enough has been read: stop the transfer here.
        t->limit_reached = true;
        return 0;
    }
    return n;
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
    Transfer transfer{c, &sink, limits.max_body};
    const char* protocols = options_.allow_plain_http ? "http,https" : "https";

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(options_.max_redirects));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::max<std::int64_t>(1, to_millis(limits.timeout))));
    curl_easy_setopt(c, CURLOPT_USERAGENT, options_.user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 8192L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    if (!options_.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options_.ca_file.c_str());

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
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.limit_reached))
        return fail(std::string("curl: ") + curl_easy_strerror(code),
                    static_cast<std::uint32_t>(code));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return static_cast<int>(status);
}

}  // namespace nivora
