/*
 * Tests log line stamping, shrinking of an oversized log file, and writes that are dropped with no
 * path or with a path that cannot be written. It also tests the labels of main-thread stage ids,
 * the watchdog's one-time hang report, and the native crash line. Each test that sets a log path
 * clears it again with an empty path.
 */
#include "maintenance/log.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/file.h"
#include "maintenance/main_stage.h"
#include "maintenance/watchdog.h"
#include "test_support/temp_dir.h"

namespace nivora {
namespace {

namespace fs = std::filesystem;

// Each line is the epoch seconds, then the milliseconds as seconds with one decimal after "+",
// then the message: 12300 gives +12.3s and 59999 rounds to +60.0s.
TEST(LogFormat, StampsAndMessage) {
    struct Case {
        std::int64_t epoch;
        std::uint64_t ms;
        const char* message;
        const char* line;
    } cases[] = {
        {1765584000, 12300, "menu: open", "1765584000 +12.3s menu: open\n"},
        {0, 0, "start, version 1.0.4", "0 +0.0s start, version 1.0.4\n"},
        {5, 59999, "x", "5 +60.0s x\n"},
        // multi-line messages are written unchanged: continuation lines get no stamp
        {7, 1000, "a\nb", "7 +1.0s a\nb\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_log_line(c.epoch, c.ms, c.message), c.line);
}

TEST(LogFile, ShrinksToItsSecondHalfPastTheLimit) {
    TempDir dir;
    const fs::path path = dir.path() / "nivora.log";
    // Letters repeating a to z, so the kept half can be matched to the exact position of the cut.
    std::string content(300000, 'a');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
    std::ofstream(path, std::ios::binary) << content;

    set_log_path_for_testing(path);
    // The 300000-byte file is over the limit, so it keeps only its last 150000 bytes, and the new
    // line follows them.
    log_line("after the cut");
    set_log_path_for_testing({});

    const std::string after = read_file_bytes(path).value();
    ASSERT_GT(after.size(), 150000u);
    EXPECT_EQ(after.substr(0, 150000), content.substr(150000));
    EXPECT_TRUE(after.ends_with(" after the cut\n"));
}

TEST(LogFile, NothingHappensAtOrBelowTheLimit) {
    TempDir dir;
    const fs::path path = dir.path() / "nivora.log";
    // A file of exactly kLogLimitBytes is left alone; only a larger one is cut.
    std::ofstream(path, std::ios::binary) << std::string(kLogLimitBytes, 'x');
    shrink_log_if_needed(path);
    EXPECT_EQ(fs::file_size(path), kLogLimitBytes);
}

TEST(LogFile, WritesNothingBeforeInitAndSurvivesAnUnwritableFolder) {
    TempDir dir;
    log_line("nobody hears this");  // no path yet: silently dropped
    EXPECT_TRUE(fs::is_empty(dir.path()));
    // A file where the folder should be: every write fails, quietly.
    std::ofstream(dir.path() / "blocked") << "";
    set_log_path_for_testing(dir.path() / "blocked" / "nivora.log");
    log_line("lost");
    set_log_path_for_testing({});
    EXPECT_FALSE(fs::exists(dir.path() / "blocked" / "nivora.log"));
}

TEST(MainStage, Labels) {
    EXPECT_EQ(main_stage_label(0), "idle");
    EXPECT_EQ(main_stage_label(1), "main loop");
    EXPECT_EQ(main_stage_label(6), "menu command");
    EXPECT_EQ(main_stage_label(7), "start");
    // An id with no label, such as 9, gives "?".
    EXPECT_EQ(main_stage_label(9), "?");
}

TEST(Watchdog, ReportsEachStallOnceAndNeverWhileIdle) {
    const auto loop = static_cast<std::uint64_t>(MainStageId::MainLoop);
    WatchdogMemory memory;
    // Blocked in the main loop since 10 000 ms, looked at once a second for 10 s.
    int reports = 0;
    std::string first;
    for (std::uint64_t now = 11000; now <= 20000; now += 1000) {
        // The triple is stage, stamp in ms and detail. At 13000 the 3000 ms that passed are not
        // yet a stall; at 14000, 4000 ms are, and memory keeps the rest of the calls quiet.
        if (auto line = watchdog_check({loop, 10000, 0x113}, now, memory)) {
            if (reports++ == 0) first = *line + " @" + std::to_string(now);
        }
    }
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(first,
              "#HANG: the main thread is stuck at \"main loop\" (detail 0x113) for 4.0s @14000");

    // A new stamp re-arms the report.
    EXPECT_TRUE(watchdog_check({loop, 30000, 0}, 33500, memory));

    // An hour of idle: nothing.
    WatchdogMemory idle_memory;
    // Stage 0 is idle and never reports, however old its stamp.
    for (std::uint64_t now = 1000; now < 3600000; now += 1000)
        ASSERT_FALSE(watchdog_check({0, 0, 0}, now, idle_memory));

    // Exactly 3000 ms is not yet a stall; a stamp from the future counts as 0.
    WatchdogMemory edge;
    EXPECT_FALSE(watchdog_check({loop, 1000, 0}, 4000, edge));
    // A stamp of 9000 seen at 4000 lies in the future and counts as 0 ms.
    EXPECT_FALSE(watchdog_check({loop, 9000, 0}, 4000, edge));
    EXPECT_EQ(*watchdog_check({loop, 0, 0}, 3001, edge),
              "#HANG: the main thread is stuck at \"main loop\" (detail 0x0) for 3.0s");
}

TEST(CrashLine, Format) {
    // The exception code prints as eight zero-padded hex digits and the address as unpadded hex.
    EXPECT_EQ(format_crash_line(0xc0000005u, 0x7ff6a1b2c3d4ull, {1, 0, 0x201}),
              "CRASH: exception 0xc0000005 at 0x7ff6a1b2c3d4, main thread at \"main loop\" "
              "(detail 0x201)");
    EXPECT_EQ(format_crash_line(0, 0, {42, 0, 0}),
              "CRASH: exception 0x00000000 at 0x0, main thread at \"?\" (detail 0x0)");
}

}  // namespace
}  // namespace nivora
