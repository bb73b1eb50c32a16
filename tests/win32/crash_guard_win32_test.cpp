// The terminate handler in the Windows build: an exception nobody caught still leaves
// its crash line in the log before the process ends.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "base/fatal.h"
#include "maintenance/log.h"
#include "maintenance/main_stage.h"
#include "win32/guards.h"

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

std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A fresh folder in the temporary folder that both sides of a death test agree on.
std::filesystem::path fail_fast_folder(const char* name) {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, temp);
    return std::filesystem::path(temp) / name;
}

TEST(FailFastWin32DeathTest, APanicEndsTheProcessAtOnceAfterItsLine) {
    const auto folder = fail_fast_folder("nivora-panic-test");
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    // No "Runtime Error!" box waits for a click: the process is gone with the exit code
    // of abort, and its line is in the log.
    EXPECT_EXIT(
        {
            install_fail_fast_exit();
            log_init(folder);
            fatal_error("a broken promise");
        },
        ::testing::ExitedWithCode(static_cast<int>(kFatalExitCode)), "");
    const std::string text = read_text(folder / "nivora.log");
    EXPECT_NE(text.find(": a broken promise\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" PANIC: "), std::string::npos) << text;
    std::filesystem::remove_all(folder, ec);
}

TEST(FailFastWin32DeathTest, ACrashEndsTheProcessWithItsExceptionCode) {
    const auto folder = fail_fast_folder("nivora-crash-test");
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    constexpr DWORD kCode = 0xE0001234;
    EXPECT_EXIT(
        {
            install_fail_fast_exit();
            log_init(folder);
            install_crash_filter();
            set_main_stage(MainStageId::MainLoop);
            RaiseException(kCode, EXCEPTION_NONCONTINUABLE, 0, nullptr);
        },
        ::testing::ExitedWithCode(static_cast<int>(kCode)), "");
    const std::string text = read_text(folder / "nivora.log");
    EXPECT_NE(text.find(" CRASH: exception 0xe0001234 at 0x"), std::string::npos) << text;
    EXPECT_NE(text.find("main thread at \"main loop\""), std::string::npos) << text;
    std::filesystem::remove_all(folder, ec);
}

}  // namespace
}  // namespace nivora
