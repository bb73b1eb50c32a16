#include "win32/http_winhttp.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cwchar>
#include <optional>
#include <string_view>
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

// Before every blocking call the request's time-outs are set to what is left of the
// exchange, and no more than the stall limit: WinHTTP's time-outs apply to one step or
// one packet each. False once nothing is left.
bool arm_step(HINTERNET request, ULONGLONG deadline, ULONGLONG stall_ms) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    ULONGLONG step = deadline - now;
    if (stall_ms > 0) step = std::min(step, stall_ms);
    const int ms = static_cast<int>(std::min<ULONGLONG>(step, 0x7fffffff));
    return WinHttpSetTimeouts(request, ms, ms, ms, ms) != FALSE;
}

std::unexpected<Error> timed_out() {
    return fail("WinHTTP: time-out", ERROR_WINHTTP_TIMEOUT);
}

// Owns the request handle and closes it when the exchange's time is up, from a timer
// thread. The step time-outs alone cannot end an exchange in time: a server that sends
// a header line or a few body bytes now and then resets them every time. Closing the
// handle makes the blocking call on the exchange's thread return with an error.
class DeadlineRequest {
  public:
    DeadlineRequest(HINTERNET request, ULONGLONG after_ms) : request_(request) {
        InitializeCriticalSection(&lock_);
        const DWORD due = static_cast<DWORD>(std::min<ULONGLONG>(after_ms, 0xfffffffe));
        if (request_ && !CreateTimerQueueTimer(&timer_, nullptr, &DeadlineRequest::fire, this, due,
                                               0, WT_EXECUTEONLYONCE))
            timer_ = nullptr;
    }
    ~DeadlineRequest() {
        // INVALID_HANDLE_VALUE: waits for a callback that is running.
        if (timer_) DeleteTimerQueueTimer(nullptr, timer_, INVALID_HANDLE_VALUE);
        if (request_ && !closed_) WinHttpCloseHandle(request_);
        DeleteCriticalSection(&lock_);
    }
    DeadlineRequest(const DeadlineRequest&) = delete;
    DeadlineRequest& operator=(const DeadlineRequest&) = delete;

    HINTERNET get() const { return request_; }
    // Once true, the handle is closed and must not be used again.
    bool expired() {
        EnterCriticalSection(&lock_);
        const bool value = closed_;
        LeaveCriticalSection(&lock_);
        return value;
    }

  private:
    static void CALLBACK fire(void* self, BOOLEAN) {
        auto* d = static_cast<DeadlineRequest*>(self);
        EnterCriticalSection(&d->lock_);
        if (!d->closed_) {
            WinHttpCloseHandle(d->request_);
            d->closed_ = true;
        }
        LeaveCriticalSection(&d->lock_);
    }

    HINTERNET request_;
    HANDLE timer_ = nullptr;
    CRITICAL_SECTION lock_;
    bool closed_ = false;
};

// The first byte of a "bytes A-B/C" range, or nothing.
std::optional<std::uint64_t> range_start(const wchar_t* text) {
    std::wstring_view value(text);
    if (!value.starts_with(L"bytes ")) return std::nullopt;
    value.remove_prefix(6);
    std::uint64_t start = 0;
    std::size_t digits = 0;
    for (wchar_t c : value) {
        if (c < L'0' || c > L'9') break;
        if (start > (UINT64_MAX - 9) / 10) return std::nullopt;
        start = start * 10 + static_cast<std::uint64_t>(c - L'0');
        ++digits;
    }
    if (digits == 0 || digits >= value.size() || value[digits] != L'-') return std::nullopt;
    return start;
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
    const ULONGLONG stall_ms =
        limits.stall_timeout > Duration::zero()
            ? static_cast<ULONGLONG>(std::max<std::int64_t>(1, to_millis(limits.stall_timeout)))
            : 0;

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
    DeadlineRequest request(
        WinHttpOpenRequest(connection.h, body ? L"POST" : L"GET", object.c_str(), nullptr,
                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                           secure ? WINHTTP_FLAG_SECURE : 0),
        std::max<ULONGLONG>(1, deadline - std::min(deadline, GetTickCount64())));
    if (!request.get()) return last_error("open request");
    // A failed call after the deadline closed the handle is the time-out, not its error.
    auto failed = [&](const char* what) {
        return request.expired() ? timed_out() : last_error(what);
    };
    auto arm = [&] { return !request.expired() && arm_step(request.get(), deadline, stall_ms); };
    if (!secure) {
        // Never follow a plain-http answer to somewhere else.
        DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
        WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    }
    if (body) {
        // A report is posted to the address it was meant for or not at all.
        DWORD feature = WINHTTP_DISABLE_REDIRECTS;
        if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &feature,
                              sizeof feature))
            return failed("disable redirects");
    }

    std::wstring header_lines;
    if (header) header_lines = widen(header->name + ": " + header->value);
    const std::uint64_t resume_from = body ? 0 : limits.resume_from;
    if (resume_from > 0) {
        if (!header_lines.empty()) header_lines += L"\r\n";
        header_lines += L"Range: bytes=" + std::to_wstring(resume_from) + L"-";
    }
    const void* data = body ? static_cast<const void*>(body->data()) : WINHTTP_NO_REQUEST_DATA;
    DWORD length = body ? static_cast<DWORD>(body->size()) : 0;
    if (body && body->size() > 0xffffffffu) return fail("WinHTTP: body too large");
    if (!arm()) return timed_out();
    if (!WinHttpSendRequest(
            request.get(),
            header_lines.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : header_lines.c_str(),
            static_cast<DWORD>(header_lines.size()), const_cast<void*>(data), length, length, 0))
        return failed("send");
    if (!arm()) return timed_out();
    if (!WinHttpReceiveResponse(request.get(), nullptr)) return failed("receive");

    DWORD status = 0;
    DWORD status_size = sizeof status;
    if (request.expired()) return timed_out();
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size,
                             WINHTTP_NO_HEADER_INDEX))
        return failed("status");
    if (!http_status_ok(static_cast<int>(status))) return static_cast<int>(status);

    // The caller holds the body up to `resume_from`: a partial answer must continue
    // exactly there, a whole one loses its first bytes here.
    std::uint64_t skip = 0;
    if (resume_from > 0) {
        if (status == 206) {
            wchar_t range[96] = {};
            DWORD range_size = sizeof range - sizeof range[0];
            if (request.expired()) return timed_out();
            if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_CONTENT_RANGE,
                                     WINHTTP_HEADER_NAME_BY_INDEX, range, &range_size,
                                     WINHTTP_NO_HEADER_INDEX) ||
                range_start(range) != resume_from)
                return fail("WinHTTP: the answer does not start where asked");
        } else {
            skip = resume_from;
        }
    }

    // A body cut short of its announced length is a transport failure, whatever the
    // WinHTTP version reports for it.
    std::optional<std::uint64_t> announced;
    wchar_t length_text[32] = {};
    DWORD length_size = sizeof length_text;
    if (request.expired()) return timed_out();
    if (WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_CONTENT_LENGTH,
                            WINHTTP_HEADER_NAME_BY_INDEX, length_text, &length_size,
                            WINHTTP_NO_HEADER_INDEX))
        announced = _wcstoui64(length_text, nullptr, 10);

    std::vector<char> piece(8192);
    std::size_t remaining = limits.max_body;
    std::uint64_t received = 0;
    while (remaining > 0) {
        if (!arm()) return timed_out();
        const std::size_t room = skip > 0 ? piece.size() : std::min(piece.size(), remaining);
        DWORD got = 0;
        // WinHTTP reports a connection cut before the announced length as an error.
        if (!WinHttpReadData(request.get(), piece.data(), static_cast<DWORD>(room), &got))
            return failed("read");
        if (got == 0) {
            if (announced && received < *announced)
                return fail("WinHTTP: connection closed before the end of the body");
            break;
        }
        received += got;
        std::string_view chunk(piece.data(), got);
        if (skip > 0) {
            const auto dropped = static_cast<std::size_t>(std::min<std::uint64_t>(skip, got));
            skip -= dropped;
            chunk.remove_prefix(dropped);
        }
        chunk = chunk.substr(0, remaining);
        if (chunk.empty()) continue;
        remaining -= chunk.size();
        if (sink && !sink(chunk)) return fail("WinHTTP: body refused");
    }
    return static_cast<int>(status);
}

}  // namespace nivora
