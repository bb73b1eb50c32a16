// The HTTP port's cases (http_port_contract.h) on the libcurl client, against the
// loopback HTTPS server with a certificate authority trusted by this client only.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "http_port_contract.h"
#include "maintenance/loopback.h"

namespace nivora::test {
namespace {

class CurlLoopback {
  public:
    static std::string unavailable() { return ""; }
    std::string origin() const { return server_.origin(); }
    void set_routes(const std::vector<Route>& routes) { server_.set_routes(routes); }
    std::vector<std::map<std::string, std::string>> headers_of(const std::string& path) const {
        return server_.headers_of(path);
    }
    int count(const std::string& path) const { return server_.count(path); }
    HttpClient& client() { return *client_; }
    // The libcurl client names no code of its own for a stall; any failure counts.
    static bool timed_out(const Result<int>& status) { return !status; }
    static bool get_follows(int) { return true; }

  private:
    LoopbackServer server_;
    std::shared_ptr<CurlHttpClient> client_ = server_.client();
};

INSTANTIATE_TYPED_TEST_SUITE_P(Curl, HttpPortContract, CurlLoopback);

}  // namespace
}  // namespace nivora::test
