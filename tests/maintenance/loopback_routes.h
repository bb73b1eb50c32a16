#pragma once
// The folder through which a test talks to loopback_server.py: the routes it serves
// (routes.json, re-read on every request) and the requests it saw (requests.jsonl).
// Plain files only, so the native tests and the Windows tests under Wine share it.
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace nivora::test {

struct Route {
    std::string path;  // without the query
    int status = 200;
    std::string body;
    int cut = -1;         // >= 0: send only this many bytes of the body, then hang up
    bool range = false;   // honours "Range: bytes=N-"
    int range_shift = 0;  // answers a range with the part this many bytes later
    double wait = 0;      // seconds before the answer (or between slow header lines)
    int pieces = 0;       // > 0: the body in that many parts, `gap` seconds apart
    double gap = 0;
    double hang = 0;       // seconds the connection stays open after the `cut` bytes
    std::string location;  // a Location header
    int slow_headers = 0;  // extra header lines, `wait` seconds apart
};

inline std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_text(const std::filesystem::path& file, std::string_view text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Replaces every route the server in `dir` serves. The table is renamed into place so
// the server never reads half of it.
inline void write_routes(const std::filesystem::path& dir, const std::vector<Route>& routes) {
    nlohmann::json table = nlohmann::json::object();
    int n = 0;
    for (const auto& route : routes) {
        std::string file = "route-" + std::to_string(n++);
        write_text(dir / file, route.body);
        nlohmann::json entry = {{"status", route.status}, {"file", file}};
        if (route.cut >= 0) entry["cut"] = route.cut;
        if (route.range) entry["range"] = true;
        if (route.range_shift != 0) entry["range_shift"] = route.range_shift;
        if (route.wait > 0) entry["wait"] = route.wait;
        if (route.pieces > 0) entry["pieces"] = route.pieces;
        if (route.gap > 0) entry["gap"] = route.gap;
        if (route.hang > 0) entry["hang"] = route.hang;
        if (!route.location.empty()) entry["location"] = route.location;
        if (route.slow_headers > 0) entry["slow_headers"] = route.slow_headers;
        table[route.path] = entry;
    }
    write_text(dir / "routes.json.tmp", table.dump());
    std::filesystem::rename(dir / "routes.json.tmp", dir / "routes.json");
}

// The requests the server in `dir` logged whose path (without the query) is `path`, in
// order.
inline std::vector<nlohmann::json> logged_requests(const std::filesystem::path& dir,
                                                   const std::string& path) {
    std::vector<nlohmann::json> found;
    std::ifstream in(dir / "requests.jsonl");
    for (std::string line; std::getline(in, line);) {
        auto entry = nlohmann::json::parse(line, nullptr, false);
        if (entry.is_discarded()) continue;
        std::string p = entry.value("path", "");
        if (p.substr(0, p.find('?')) == path) found.push_back(std::move(entry));
    }
    return found;
}

// The headers of those requests (names in lower case).
inline std::vector<std::map<std::string, std::string>> logged_headers(
    const std::filesystem::path& dir, const std::string& path) {
    std::vector<std::map<std::string, std::string>> out;
    for (const auto& entry : logged_requests(dir, path)) {
        std::map<std::string, std::string> headers;
        for (auto& [name, value] : entry["headers"].items())
            if (value.is_string()) headers[name] = value.get<std::string>();
        out.push_back(std::move(headers));
    }
    return out;
}

}  // namespace nivora::test
