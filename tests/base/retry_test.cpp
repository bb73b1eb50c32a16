// Trying again without a storm (the backoff of a failing retry) and without giving up on
// the first refusal (a replace held up by a reader), and reading files that others may
// replace meanwhile.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/backoff.h"
#include "base/file.h"
#include "test_support/temp_dir.h"

namespace nivora {
namespace {

Instant at(Duration d) {
    return Instant(d);
}

TEST(Backoff, WaitsOneSecondThenDoublesUpToAMinute) {
    Backoff b;
    EXPECT_TRUE(backoff_allows(b, at(seconds(0))));
    // Each failure comes just when the previous wait has run out.
    Duration now = seconds(10);
    const std::int64_t waits[] = {1, 2, 4, 8, 16, 32, 60, 60, 60};
    for (std::int64_t wait : waits) {
        backoff_failed(b, at(now), seconds(1), seconds(60));
        EXPECT_FALSE(backoff_allows(b, at(now + seconds(wait) - millis(1)))) << wait;
        EXPECT_TRUE(backoff_allows(b, at(now + seconds(wait)))) << wait;
        now += seconds(wait);
    }
    // A success forgets the failures: the next one waits a second again.
    backoff_succeeded(b);
    EXPECT_TRUE(backoff_allows(b, at(now)));
    backoff_failed(b, at(now), seconds(1), seconds(60));
    EXPECT_FALSE(backoff_allows(b, at(now + millis(999))));
    EXPECT_TRUE(backoff_allows(b, at(now + seconds(1))));
}

// A replace attempt that fails `busy_times` times with `code`, then succeeds, on a
// clock that only the pauses move.
struct Replace {
    int busy_times = 0;
    std::uint32_t code = 32;
    Duration clock{};
    std::vector<Duration> tries;  // when each attempt was made

    Result<> run() {
        return retry_while_busy(
            [&]() -> Result<> {
                tries.push_back(clock);
                if (static_cast<int>(tries.size()) <= busy_times) return fail("replace", code);
                return {};
            },
            [](std::uint32_t c) { return c == 32 || c == 5; }, [&] { return Instant(clock); },
            [&](Duration d) { clock += d; });
    }
};

TEST(RetryWhileBusy, RetriesAHeldFileForOneSecondOnly) {
    const auto pause = kReplaceRetryPause;
    const auto budget = kReplaceRetryBudget;
    ASSERT_EQ(budget % pause, Duration::zero());
    const int most = static_cast<int>(budget / pause) + 1;  // tries at 0, pause, …, budget

    struct Case {
        const char* name;
        int busy_times;
        std::uint32_t code;
        bool ok;
        int tries;
    } cases[] = {
        {"free at once", 0, 32, true, 1},
        {"let go after three tries", 3, 32, true, 4},
        {"access denied counts as held", 3, 5, true, 4},
        {"let go just in time", most - 1, 32, true, most},
        {"held for good", 1000, 32, false, most},
        {"another error is final", 1000, 2, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Replace r{c.busy_times, c.code};
        const Result<> result = r.run();
        EXPECT_EQ(result.has_value(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(result.error().code, c.code);
        }
        ASSERT_EQ(static_cast<int>(r.tries.size()), c.tries);
        for (std::size_t i = 0; i < r.tries.size(); ++i)
            EXPECT_EQ(r.tries[i], pause * static_cast<std::int64_t>(i)) << i;
        EXPECT_LE(r.clock, budget);
    }
}

TEST(RetryWhileBusy, OversleptPausesStillStopOnceTheBudgetIsSpent) {
    // A sleep that oversleeps: no try starts once the budget is spent.
    Replace r{1000, 32};
    r.clock = Duration{};
    const Result<> result = retry_while_busy(
        [&]() -> Result<> {
            r.tries.push_back(r.clock);
            return fail("replace", 32);
        },
        [](std::uint32_t) { return true; }, [&] { return Instant(r.clock); },
        [&](Duration d) { r.clock += d + millis(7); });  // a sleep that oversleeps
    EXPECT_FALSE(result.has_value());
    ASSERT_GE(r.tries.size(), 2u);
    EXPECT_LT(r.tries[r.tries.size() - 2], kReplaceRetryBudget);
    EXPECT_EQ(r.tries.size(),
              static_cast<std::size_t>(kReplaceRetryBudget / (kReplaceRetryPause + millis(7))) + 2);
}

TEST(RetryWhileBusy, OnlyWindowsRefusesToReplaceAnOpenFile) {
#ifndef _WIN32
    // Renaming over an open file works here: no error of a rename means someone holds it.
    for (std::uint32_t code : {1u, 5u, 13u, 16u, 32u}) EXPECT_FALSE(held_open_error(code)) << code;
#endif
}

TEST(ReadFile, WholeAtMostAndTail) {
    TempDir dir;
    const auto file = dir.path() / "f.txt";
    std::ofstream(file, std::ios::binary) << "0123456789";
    EXPECT_EQ(read_file_bytes(file), "0123456789");
    EXPECT_EQ(read_file_at_most(file, 10), "0123456789");
    EXPECT_EQ(read_file_at_most(file, 9), std::nullopt);
    EXPECT_EQ(read_file_tail(file, 4), "6789");
    EXPECT_EQ(read_file_tail(file, 100), "0123456789");
    std::string pieces;
    EXPECT_TRUE(read_file_pieces(file, [&](std::string_view p) { pieces += p; }));
    EXPECT_EQ(pieces, "0123456789");
    // Missing files and folders read as nothing.
    for (const auto& path : {dir.path() / "missing", dir.path()}) {
        EXPECT_EQ(read_file_bytes(path), std::nullopt);
        EXPECT_EQ(read_file_at_most(path, 100), std::nullopt);
        EXPECT_EQ(read_file_tail(path, 4), std::nullopt);
        EXPECT_FALSE(read_file_pieces(path, [](std::string_view) {}));
    }
}

TEST(ReplaceFile, SwapsInTheNewBytesOrLeavesTheOldOnes) {
    TempDir dir;
    const auto file = dir.path() / "settings.json";
    const auto temp = dir.path() / "settings.json.tmp";
    // Created, then replaced: the temporary file is gone each time.
    for (const std::string bytes : {"first", "second, longer than the first"}) {
        ASSERT_TRUE(replace_file_durably(file, temp, bytes)) << bytes;
        EXPECT_EQ(read_file_bytes(file), bytes);
        EXPECT_FALSE(std::filesystem::exists(temp)) << bytes;
    }

    // The temporary file cannot be made (its folder is missing): the file keeps its bytes.
    EXPECT_FALSE(replace_file_durably(file, dir.path() / "missing" / "t.tmp", "lost"));
    EXPECT_EQ(read_file_bytes(file), "second, longer than the first");

    // The rename fails (a folder that is not empty stands at the path): the error comes
    // back, the folder stays and the temporary file is cleaned up.
    const auto folder = dir.path() / "folder";
    std::filesystem::create_directories(folder / "inside");
    EXPECT_FALSE(replace_file_durably(folder, temp, "lost"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "inside"));
    EXPECT_FALSE(std::filesystem::exists(temp));
}

}  // namespace
}  // namespace nivora
