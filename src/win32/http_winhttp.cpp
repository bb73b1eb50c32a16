#include "win32/http_winhttp.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cwchar>
#include <optional>
#include <vector>

#include "win32/wide.h"

namespace nivora {

namespace {

struct Handle {
    HINTERNET h = nullptr;
    Handle() = default;
    explicit Handle(HINTERNET handle) : h(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (h) WinHttpCloseHandle(h);
    }
};

std::unexpected<Error> last_error(const char* what) {
    return fail(std::string("WinHTTP: ") + what, GetLastError());
}

// The time-out covers the whole exchange, not each step: before every blocking call
// the request's time-outs are set to what is left of it. False once nothing is left.
bool arm_for_deadline(HINTERNET request, ULONGLONG deadline) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    const int left = static_cast<int>(std::min<ULONGLONG>(deadline - now, 0x7fffffff));
    return WinHttpSetTimeouts(request, left, left, left, left) != FALSE;
}

std::unexpected<Error> timed_out() {
    return fail("WinHTTP: time-out", ERROR_WINHTTP_TIMEOUT);
}

}  // namespace

WinHttpClient::WinHttpClient(WinHttpOptions options) : options_(std::move(options)) {
    HINTERNET session =
        WinHttpOpen(options_.user_agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session) {
        // Before Windows 8.1 the automatic proxy type is unknown.
        session = WinHttpOpen(options_.user_agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                              WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    }
    if (session) {
        DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
#ifdef WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3
        DWORD with_13 = protocols | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
        if (!WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &with_13, sizeof with_13))
#endif
            WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                             sizeof protocols);
    }
    session_ = session;
}

WinHttpClient::~WinHttpClient() {
    if (session_) WinHttpCloseHandle(static_cast<HINTERNET>(session_));
}

Result<int> WinHttpClient::get(const std::string& url, const HttpLimits& limits,
                               const HttpBodySink& sink) {
    return perform(url, nullptr, nullptr, limits, sink);
}

Result<int> WinHttpClient::post(const std::string& url, const HttpHeader& header,
                                std::string_view body, const HttpLimits& limits,
                                const HttpBodySink& sink) {
    return perform(url, &header, &body, limits, sink);
}

Result<int> WinHttpClient::perform(const std::string& url, const HttpHeader* header,
                                   const std::string_view* body, const HttpLimits& limits,
                                   const HttpBodySink& sink) {
    if (!session_) return fail("WinHTTP: no session");
    const ULONGLONG timeout_ms =
        static_cast<ULONGLONG>(std::max<std::int64_t>(1, to_millis(limits.timeout)));
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;

    std::wstring wide_url = widen(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide_url.c_str(), static_cast<DWORD>(wide_url.size()), 0, &parts))
        return last_error("bad address");
    bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    if (!secure && !(options_.allow_plain_http && parts.nScheme == INTERNET_SCHEME_HTTP))
        return fail("WinHTTP: only https addresses are allowed");
    std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring object(parts.lpszUrlPath, parts.dwUrlPathLength);
    if (parts.lpszExtraInfo) object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (object.empty()) object = L"/";

    Handle connection(
        WinHttpConnect(static_cast<HINTERNET>(session_), host.c_str(), parts.nPort, 0));
    if (!connection.h) return last_error("connect");
    Handle request(WinHttpOpenRequest(connection.h, body ? L"POST" : L"GET", object.c_str(),
                                      nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                      secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request.h) return last_error("open request");
    if (!secure) {
        // Never follow a plain-http answer to somewhere else.
        DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
        WinHttpSetOption(request.h, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    }

    std::wstring header_line;
    if (header) header_line = widen(header->name + ": " + header->value);
    const void* data = body ? static_cast<const void*>(body->data()) : WINHTTP_NO_REQUEST_DATA;
    DWORD length = body ? static_cast<DWORD>(body->size()) : 0;
    if (body && body->size() > 0xffffffffu) return fail("WinHTTP: body too large");
    if (!arm_for_deadline(request.h, deadline)) return timed_out();
    if (!WinHttpSendRequest(request.h, header ? header_line.c_str() : WINHTTP_NO_ADDITIONAL_HEADERS,
                            header ? static_cast<DWORD>(header_line.size()) : 0,
                            const_cast<void*>(data), length, length, 0))
        return last_error("send");
    if (!arm_for_deadline(request.h, deadline)) return timed_out();
    if (!WinHttpReceiveResponse(request.h, nullptr)) return last_error("receive");

    DWORD status = 0;
    DWORD status_size = sizeof status;
    if (!WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size,
                             WINHTTP_NO_HEADER_INDEX))
        return last_error("status");
    if (!http_status_ok(static_cast<int>(status))) return static_cast<int>(status);

    // A body cut short of its announced length is a transport failure, whatever the
    // WinHTTP version reports for it.
    std::optional<std::uint64_t> announced;
    wchar_t length_text[32] = {};
    DWORD length_size = sizeof length_text;
    if (WinHttpQueryHeaders(request.h, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                            length_text, &length_size, WINHTTP_NO_HEADER_INDEX))
        announced = _wcstoui64(length_text, nullptr, 10);

    std::vector<char> piece(8192);
    std::size_t remaining = limits.max_body;
    std::uint64_t received = 0;
    while (remaining > 0) {
        if (!arm_for_deadline(request.h, deadline)) return timed_out();
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(piece.size(), remaining));
        DWORD got = 0;
        // WinHTTP reports a connection cut before the announced length as an error.
        if (!WinHttpReadData(request.h, piece.data(), want, &got)) return last_error("read");
        if (got == 0) {
            if (announced && received < *announced)
                return fail("WinHTTP: connection closed before the end of the body");
            break;
        }
        remaining -= got;
        received += got;
        if (sink && !sink(std::string_view(piece.data(), got)))
            return fail("WinHTTP: body refused");
    }
    return static_cast<int>(status);
}

}  // namespace nivora
