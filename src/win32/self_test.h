#pragma once
// nivora.exe --self-test FOLDER [--warp]: draws every scene of the scene list with
// Direct2D (made the way the overlays make it: the hardware device, WARP when that
// fails, or WARP at once with --warp) and with the software renderer, and writes both
// pictures, the difference where they differ, report.txt and report.json into FOLDER.
// It opens no window, no tray icon and no single-instance lock, so it runs beside a
// running copy. Exit code 0 when no scene differs, 1 when some scene differs or
// failed, 2 for a command line or folder it cannot use.
#include <optional>
#include <span>
#include <string>

namespace nivora {

struct SelfTestRequest {
    std::wstring folder;
    bool warp = false;
};

// What the arguments (without the program's name) ask for: nothing when they do not
// start with "--self-test"; otherwise the request, or the message for a command line
// it cannot use.
struct SelfTestArguments {
    std::optional<SelfTestRequest> request;
    std::string error;  // empty when the request is good
};
std::optional<SelfTestArguments> parse_self_test_arguments(std::span<const std::wstring> args);

// The arguments of this process.
std::optional<SelfTestArguments> self_test_arguments_of_process();

// Runs the self-test and returns the process's exit code. Messages go to the console
// it was started from (or the standard output when that is redirected).
int run_self_test(const SelfTestArguments& arguments);

}  // namespace nivora
