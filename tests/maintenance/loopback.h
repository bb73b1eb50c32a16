#pragma once
// A loopback HTTPS server for the maintenance tests (loopback_server.py), with a
// certificate authority made for this process only and trusted only by the clients
// the tests create.
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "headless/http_curl.h"
#include "maintenance/loopback_routes.h"

namespace nivora::test {

struct RecordedRequest {
    std::string method;
    std::string path;  // with the query
    std::string content_type;
    std::string body;
};

class LoopbackServer {
  public:
    // Makes the certificates and starts the server; fails the test on error.
    LoopbackServer();
    ~LoopbackServer();

    // "https://127.0.0.1:<port>"
    std::string origin() const;
    // Replaces every route.
    void set_routes(const std::vector<Route>& routes);
    std::vector<RecordedRequest> requests() const;
    // Requests whose path (without query) is `path`.
    int count(const std::string& path) const;

    // A client that trusts this server's CA and nothing else.
    std::shared_ptr<CurlHttpClient> client() const;
    // The headers of the requests for `path`, in order (names in lower case).
    std::vector<std::map<std::string, std::string>> headers_of(const std::string& path) const;

    const std::filesystem::path& folder() const { return dir_; }

  private:
    std::filesystem::path dir_;
    int pid_ = -1;
    int port_ = 0;
};

// A fresh empty folder under the system temporary folder, removed on destruction.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Holds every request until opened, so a test can act while a request is under way.
class GatedClient : public HttpClient {
  public:
    explicit GatedClient(std::shared_ptr<HttpClient> inner)
        : inner_(std::move(inner)), gate_(open_.get_future().share()) {}
    void open() { open_.set_value(); }
    Result<int> get(const std::string& url, const HttpLimits& l, const HttpBodySink& s) override {
        gate_.wait();
        return inner_->get(url, l, s);
    }
    Result<int> post(const std::string& url, const HttpHeader& h, std::string_view b,
                     const HttpLimits& l, const HttpBodySink& s) override {
        gate_.wait();
        return inner_->post(url, h, b, l, s);
    }

  private:
    std::shared_ptr<HttpClient> inner_;
    std::promise<void> open_;
    std::shared_future<void> gate_;
};

}  // namespace nivora::test
