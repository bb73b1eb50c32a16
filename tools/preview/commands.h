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
// Whether the switch `name` (an option without a value) is given.
bool flag(const std::vector<std::string_view>& args, std::string_view name);

// The whole text as one number of type T; false for anything else.
template <class T>
bool parse_number(std::string_view text, T& out) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && p == end;
}

// One command of the tool. Each command's file registers itself with a static
// `Registration`, so adding a picture never means editing another command's lines.
struct Command {
    std::string_view name;
    std::string_view usage;  // the options and a line on what it draws, for the help text
    int (*run)(const std::vector<std::string_view>& args);
};

// Every registered command, in name order.
const std::vector<Command>& commands();

struct Registration {
    explicit Registration(Command command);
};

int snow(const std::vector<std::string_view>& args);
int desktop(const std::vector<std::string_view>& args);

}  // namespace nivora::preview
