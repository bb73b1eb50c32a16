#pragma once
// The HTTP port over WinHTTP. One session per client; each request opens its own
// connection and request handles, so requests may run on several threads at once.
// Certificates are checked against the Windows root store. The whole-exchange time-out
// is kept by a timer that closes the request handle; WinHTTP's own time-outs bound
// each step and serve as the stall limit.
#include <string>

#include "base/version.h"
#include "platform/http.h"

namespace nivora {

struct WinHttpOptions {
    // Plain http:// as well as https:// (loopback tests of the port itself).
    bool allow_plain_http = false;
    std::wstring user_agent{kUserAgentWide};
};

class WinHttpClient final : public HttpClient {
  public:
    explicit WinHttpClient(WinHttpOptions options = {});
    ~WinHttpClient() override;
    WinHttpClient(const WinHttpClient&) = delete;
    WinHttpClient& operator=(const WinHttpClient&) = delete;

    Result<int> get(const std::string& url, const HttpLimits& limits,
                    const HttpBodySink& sink) override;
    Result<int> post(const std::string& url, const HttpHeader& header, std::string_view body,
                     const HttpLimits& limits, const HttpBodySink& sink) override;

  private:
    Result<int> perform(const std::string& url, const HttpHeader* header,
                        const std::string_view* body, const HttpLimits& limits,
                        const HttpBodySink& sink);

    WinHttpOptions options_;
    void* session_ = nullptr;  // HINTERNET
};

}  // namespace nivora
