#pragma once
// The commands of nivora-preview. Each takes the arguments after its name and returns
// the process exit code (0 done, 1 failed, 2 bad usage).
#include <string>
#include <string_view>
#include <vector>

namespace nivora::preview {

// The value after `name`, or empty.
std::string option(const std::vector<std::string_view>& args, std::string_view name);
// Every value given after `name`, in order (for options that may repeat).
std::vector<std::string> options(const std::vector<std::string_view>& args, std::string_view name);

int snow(const std::vector<std::string_view>& args);
int desktop(const std::vector<std::string_view>& args);

}  // namespace nivora::preview
