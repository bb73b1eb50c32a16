/*
 * Reads options from the argument list: a named option's value is the argument after it, and a
 * bare flag counts wherever it appears.
 */
#include "commands.h"

namespace nivora::preview {

// Only the first occurrence counts; a name in last place has no value, so it reads as empty, like
// an absent option.
std::string option(const std::vector<std::string_view>& args, std::string_view name) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == name) return std::string(args[i + 1]);
    return {};
}

std::vector<std::string> options(const std::vector<std::string_view>& args, std::string_view name) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == name) out.emplace_back(args[++i]);
    return out;
}

bool flag(const std::vector<std::string_view>& args, std::string_view name) {
    for (std::string_view a : args)
        if (a == name) return true;
    return false;
}

}  // namespace nivora::preview
