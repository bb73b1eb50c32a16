/*
 * Checks a web address and starts xdg-open on it, passing the address as its own argument.
 * spawn_url_opener calls openable_url first, so no process starts for an address that check
 * rejects.
 */
#include "linux/open_url.h"

#include <spawn.h>

#include <cstring>
#include <string>

#include "base/text.h"

extern char** environ;

namespace nivora {
namespace {

// Only the text side is lowered, and only ASCII A to Z, so the prefix must be given in lower case.
bool starts_with_any_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

bool openable_url(std::string_view url) {
    std::string_view rest;
    if (starts_with_any_case(url, "https://"))
        rest = url.substr(8);
    else if (starts_with_any_case(url, "http://"))
        rest = url.substr(7);
    else
        return false;
    // The host comes first: an address like "http:///etc/passwd" or "http://?x" has none.
    if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#')
        return false;
    // The UTF-8 and character checks cover the whole address, scheme included; u <= 0x20 also
    // rejects the space.
    if (sanitize_utf8(url) != url) return false;
    for (const char c : url) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f) return false;
    }
    return true;
}

Result<pid_t> spawn_url_opener(std::string_view url) {
    if (!openable_url(url)) return fail("not an http or https address: " + sanitize_utf8(url));
    std::string program = "xdg-open";
    std::string address(url);
    char* argv[] = {program.data(), address.data(), nullptr};
    pid_t pid = 0;
    // posix_spawnp searches PATH and returns its error code rather than setting errno, hence
    // strerror(rc).
    const int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (rc != 0) return fail("cannot start xdg-open: " + std::string(std::strerror(rc)));
    return pid;
}

}  // namespace nivora
