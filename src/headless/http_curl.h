#pragma once
// The HTTP port over libcurl: the Linux edition's, and the simulated desktop's and the
// tests', where the updater and the report sender run for real against a loopback
// server.
#include <string>

#include "base/version.h"
#include "platform/http.h"

namespace nivora {

struct CurlHttpOptions {
    // PEM file of the certificate authorities to trust instead of the system's (a
    // test's own CA); empty keeps the system store.
    std::string ca_file;
    // Plain http:// as well as https:// (loopback tests of the port itself).
    bool allow_plain_http = false;
    std::string user_agent{kUserAgent};
    int max_redirects = 5;
};

// One easy handle per request, so requests may run on several threads at once.
class CurlHttpClient final : public HttpClient {
  public:
    explicit CurlHttpClient(CurlHttpOptions options = {});

    Result<int> get(const std::string& url, const HttpLimits& limits,
                    const HttpBodySink& sink) override;
    Result<int> post(const std::string& url, const HttpHeader& header, std::string_view body,
                     const HttpLimits& limits, const HttpBodySink& sink) override;

  private:
    Result<int> perform(const std::string& url, const HttpHeader* header,
                        const std::string_view* body, const HttpLimits& limits,
                        const HttpBodySink& sink);

    CurlHttpOptions options_;
};

}  // namespace nivora
