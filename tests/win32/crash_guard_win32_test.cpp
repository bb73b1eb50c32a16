// The terminate handler in the Windows build: an exception nobody caught still leaves
// its crash line in the log before the process ends.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "maintenance/log.h"
#include "maintenance/main_stage.h"

namespace nivora {
namespace {

[[noreturn]] void throw_runtime_error() {
    throw std::runtime_error("no tray icon");
}

void throw_through_noexcept() noexcept {
    throw_runtime_error();
}

TEST(TerminateHandlerWin32DeathTest, AnUncaughtExceptionLeavesACrashLine) {
    // The death test runs in a new process: both sides agree on this fixed name.
    wchar_t temp[MAX_PATH + 1] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    const std::filesystem::path log = std::filesystem::path(temp) / "nivora-terminate-test.log";
    std::error_code ec;
    std::filesystem::remove(log, ec);
    EXPECT_DEATH(
        {
            set_log_path_for_testing(log);
            install_terminate_handler();
            set_main_stage(MainStageId::Start);
            throw_through_noexcept();
        },
        "");
    std::ifstream in(log, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(" CRASH: terminate (no tray icon), main thread at \"start\""),
              std::string::npos)
        << text;
    in.close();
    std::filesystem::remove(log, ec);
}

}  // namespace
}  // namespace nivora
