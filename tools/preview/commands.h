#pragma once
// The commands of nivora-preview. Each takes the arguments after its name and returns
// the process exit code (0 done, 1 failed, 2 bad usage).
#include <charconv>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace nivora::preview {

// The value after `name`, or empty.
std::string option(const std::vector<std::string_view>& args, std::string_view name);
// Every value given after `name`, in order (for options that may repeat).
std::vector<std::string> options(const std::vector<std::string_view>& args, std::string_view name);

// The whole text as one number of type T; false for anything else.
template <class T>
bool parse_number(std::string_view text, T& out) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && p == end;
}

int snow(const std::vector<std::string_view>& args);
int desktop(const std::vector<std::string_view>& args);

}  // namespace nivora::preview
