#include "maintenance/loopback.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

namespace nivora::test {

namespace fs = std::filesystem;

namespace {

// The name joins the process id and a per-process counter, so parallel test processes and several
// folders in one process get different names; any leftover folder with the same name is removed
// first.
fs::path make_temp_folder(const char* tag) {
    static std::atomic<int> counter{0};
    fs::path path =
        fs::temp_directory_path() / (std::string("nivora-") + tag + "-" +
                                     std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(path);
    fs::create_directories(path);
    return path;
}

void run(const std::string& command) {
    // Output is thrown away; a non-zero exit fails the current test, and the ASSERT returns only
    // from this function.
    int rc = std::system((command + " >/dev/null 2>&1").c_str());
    ASSERT_EQ(rc, 0) << command;
}

// A CA and a server certificate for 127.0.0.1 signed by it.
void make_certificates(const fs::path& dir) {
    std::string d = dir.string();
    // Both keys are prime256v1 EC keys stored without a passphrase, and both certificates last two
    // days.
    std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    run("openssl req -x509" + ec + " -keyout " + d + "/ca.key -out " + d +
        "/ca.pem -days 2 -subj '/CN=Nivora Test CA'"
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign");
    run("openssl req" + ec + " -keyout " + d + "/server.key -out " + d +
        "/server.csr -subj /CN=127.0.0.1");
    write_text(dir / "ext.cnf", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    run("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
        "/ca.key -CAcreateserial -out " + d + "/server.pem -days 2 -extfile " + d + "/ext.cnf");
}

}  // namespace

TempFolder::TempFolder() : path_(make_temp_folder("data")) {}
TempFolder::~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

LoopbackServer::LoopbackServer() : dir_(make_temp_folder("server")) {
    make_certificates(dir_);
    // The routes file is written before the child starts, so the server finds it from its first
    // request.
    set_routes({});
    std::string script = std::string(NIVORA_TEST_DATA_DIR) + "/loopback_server.py";
    std::string dir = dir_.string(), cert = (dir_ / "server.pem").string(),
                key = (dir_ / "server.key").string();
    pid_t pid = ::fork();
    // The child replaces itself with python3; if exec fails, _exit(127) ends it without running
    // the test's code or destructors.
    if (pid == 0) {
        ::execlp("python3", "python3", script.c_str(), "--dir", dir.c_str(), "--cert", cert.c_str(),
                 "--key", key.c_str(), "--lifetime", "120", nullptr);
        ::_exit(127);
    }
    pid_ = pid;
    // Polls every 10 ms for up to 20 seconds for the port file; a port that is not positive fails
    // the test, but construction still returns.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(dir_ / "port") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    port_ = std::atoi(read_text(dir_ / "port").c_str());
    EXPECT_GT(port_, 0) << "the loopback server did not start";
}

LoopbackServer::~LoopbackServer() {
    // SIGTERM stops the server and waitpid reaps it before its folder is removed.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

std::string LoopbackServer::origin() const {
    return "https://127.0.0.1:" + std::to_string(port_);
}

void LoopbackServer::set_routes(const std::vector<Route>& routes) {
    write_routes(dir_, routes);
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
    std::vector<RecordedRequest> out;
    std::ifstream in(dir_ / "requests.jsonl");
    std::string line;
    // Each line of requests.jsonl is one JSON object; a line that does not parse is skipped
    // because parsing does not throw.
    while (std::getline(in, line)) {
        auto entry = nlohmann::json::parse(line, nullptr, false);
        if (entry.is_discarded()) continue;
        RecordedRequest r;
        r.method = entry.value("method", "");
        r.path = entry.value("path", "");
        r.content_type = entry["headers"].value("content-type", "");
        std::string body_file = entry.value("body_file", "");
        // The body lives in a separate file named by body_file, read only when that name is not
        // empty.
        if (!body_file.empty()) r.body = read_text(dir_ / body_file);
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<std::map<std::string, std::string>> LoopbackServer::headers_of(
    const std::string& path) const {
    return logged_headers(dir_, path);
}

int LoopbackServer::count(const std::string& path) const {
    // The number of logged requests for that path.
    return static_cast<int>(logged_requests(dir_, path).size());
}

// Each call makes a new client configured with the CA file from this server's folder.
std::shared_ptr<CurlHttpClient> LoopbackServer::client() const {
    CurlHttpOptions options;
    options.ca_file = (dir_ / "ca.pem").string();
    return std::make_shared<CurlHttpClient>(options);
}

}  // namespace nivora::test
