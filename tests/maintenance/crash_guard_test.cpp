// The last lines a dying process writes: an exception nobody caught, and an emergency
// line on a thread that already holds the log lock.
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "base/file.h"
#include "maintenance/log.h"
#include "maintenance/main_stage.h"
#include "maintenance/watchdog.h"
#include "test_support/temp_dir.h"

namespace nivora {
namespace {

namespace fs = std::filesystem;

TEST(TerminateLine, NamesTheExceptionAndTheMainThreadsStage) {
    // Stage id 6 prints as its label and the detail prints in hex; the middle field of the stage
    // triple does not show in the line.
    EXPECT_EQ(format_terminate_line("bad_alloc", {6, 0, 0x111}),
              "CRASH: terminate (bad_alloc), main thread at \"menu command\" (detail 0x111)");
    // An id with no label prints as "?", and a zero detail prints as 0x0.
    EXPECT_EQ(format_terminate_line("no exception", {42, 0, 0}),
              "CRASH: terminate (no exception), main thread at \"?\" (detail 0x0)");
}

[[noreturn]] void throw_runtime_error() {
    throw std::runtime_error("settings slot vanished");
}

// An exception leaving a noexcept function makes the runtime call std::terminate, so the throw
// reaches the installed handler instead of any catch.
void throw_through_noexcept() noexcept {
    throw_runtime_error();
}

TEST(TerminateHandlerDeathTest, AnUncaughtExceptionLeavesACrashLine) {
    TempDir dir;
    const fs::path path = dir.path() / "nivora.log";
    // The block runs in a child process that must die; the empty pattern accepts whatever it
    // prints, and the parent then reads the log file that the child left behind.
    EXPECT_DEATH(
        {
            set_log_path_for_testing(path);
            install_terminate_handler();
            set_main_stage(MainStageId::MenuCommand);
            set_main_detail(0x111);
            throw_through_noexcept();
        },
        "");
    // A missing log reads as empty, so the search below fails and prints what was found.
    const std::string log = read_file_bytes(path).value_or("");
    // The text of the uncaught exception is what fills the parentheses.
    EXPECT_NE(log.find(" CRASH: terminate (settings slot vanished), main thread at \"menu "
                       "command\" (detail 0x111)\n"),
              std::string::npos)
        << log;
}

TEST(LogEmergency, WritesAtOnceOnTheThreadThatHoldsTheLock) {
    TempDir dir;
    const fs::path path = dir.path() / "nivora.log";
    set_log_path_for_testing(path);
    // Were it to wait for the lock, it would wait for itself for an hour.
    run_holding_log_lock_for_testing(
        [] { log_line_emergency("CRASH: inside a write", std::chrono::hours(1)); });
    // This ordinary write would block if the emergency write had kept the lock, so the final line
    // proves the lock was let go.
    log_line("after");
    // An empty path turns logging off again so that later tests write nowhere.
    set_log_path_for_testing({});
    const std::string log = read_file_bytes(path).value_or("");
    EXPECT_NE(log.find(" CRASH: inside a write\n"), std::string::npos) << log;
    EXPECT_TRUE(log.ends_with(" after\n")) << "the lock was released";
}

TEST(LogEmergency, WritesWithoutTheLockWhenAnotherThreadKeepsIt) {
    TempDir dir;
    const fs::path path = dir.path() / "nivora.log";
    set_log_path_for_testing(path);
    // held tells the main thread that the holder has the lock; release keeps the lock taken until
    // the emergency line is written.
    std::promise<void> held, release;
    std::thread holder([&] {
        run_holding_log_lock_for_testing([&] {
            held.set_value();
            release.get_future().wait();
        });
    });
    held.get_future().wait();
    // With no time to wait, the line must go straight to the file while the other thread still
    // holds the lock.
    log_line_emergency("while another thread writes", std::chrono::milliseconds(0));
    release.set_value();
    holder.join();
    set_log_path_for_testing({});
    EXPECT_NE(read_file_bytes(path).value_or("").find(" while another thread writes\n"),
              std::string::npos);
}

}  // namespace
}  // namespace nivora
