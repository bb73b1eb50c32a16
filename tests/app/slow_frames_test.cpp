// The slow-frame statistics on their own: the limit, counting and describing the worst
// frame, and the minute that ends with one log line.
#include "app/slow_frames.h"

#include <gtest/gtest.h>

#include <string>

#include "base/file.h"
#include "maintenance/log.h"
#include "test_support/temp_dir.h"

namespace nivora {
namespace {

TEST(SlowFrames, LimitIsThreePeriodsAtThePaceInUseButAtLeastFiftyMs) {
    struct Case {
        std::uint32_t divider;
        std::uint32_t hz;
        float limit_ms;
    } cases[] = {
        {1, 24, 3.0f * 1000.0f / 24.0f},         // 125 ms
        {1, 60, 50.0f},                          // three periods are exactly 50 ms
        {2, 120, 50.0f},                         // every second pass of 120 Hz: 60 a second
        {1, 144, 50.0f},                         // 20.8 ms would be shorter than the floor
        {4, 60, 3.0f * 4.0f * 1000.0f / 60.0f},  // 15 a second: 200 ms
        {1, 30, 100.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.divider) + " of " + std::to_string(c.hz) + " Hz");
        EXPECT_NEAR(slow_frame_limit_ms(c.divider, c.hz), c.limit_ms, 1e-3f);
    }
}

TEST(SlowFrames, CountsFramesBeyondTheLimitAndDescribesTheWorst) {
    SlowFrames slow;
    note_frame_interval(slow, 50.0f, 50.0f, {});  // exactly the limit is not slow
    EXPECT_EQ(slow.count, 0u);
    EXPECT_TRUE(slow.description.empty());

    note_frame_interval(slow, 80.0f, 50.0f, SlowFrameScene{true, false, false, false});
    EXPECT_EQ(slow.count, 1u);
    EXPECT_EQ(slow.worst_ms, 80.0f);
    EXPECT_EQ(slow.description, "frost on, fireworks off, wallpaper off, over windows off");

    // Slower: it becomes the worst, described by what ran then.
    note_frame_interval(slow, 120.0f, 50.0f, SlowFrameScene{false, true, false, true});
    EXPECT_EQ(slow.count, 2u);
    EXPECT_EQ(slow.worst_ms, 120.0f);
    EXPECT_EQ(slow.description, "frost off, fireworks on, wallpaper off, over windows on");

    // Slow, but not the worst (nor as bad as it): counted only.
    for (const float ms : {60.0f, 120.0f}) {
        note_frame_interval(slow, ms, 50.0f, SlowFrameScene{false, false, true, false});
        EXPECT_EQ(slow.worst_ms, 120.0f);
        EXPECT_EQ(slow.description, "frost off, fireworks on, wallpaper off, over windows on");
    }
    EXPECT_EQ(slow.count, 4u);

    note_frame_interval(slow, 121.0f, 50.0f, SlowFrameScene{false, false, true, false});
    EXPECT_EQ(slow.description, "frost off, fireworks off, wallpaper on, over windows off");
}

TEST(SlowFrames, TheMinuteEndsWithOneLineWhenThereWereSlowFrames) {
    TempDir dir;
    const auto log = dir.path() / "nivora.log";
    set_log_path_for_testing(log);
    const Instant start = Instant{} + seconds(100);

    SlowFrames slow;
    slow.window_start = start;
    note_frame_interval(slow, 90.4f, 50.0f, SlowFrameScene{false, false, false, true});
    note_frame_interval(slow, 70.0f, 50.0f, {});

    end_slow_minute_if_due(slow, start + seconds(60) - millis(1));  // not yet
    EXPECT_EQ(slow.count, 2u);
    EXPECT_EQ(slow.window_start, start);
    EXPECT_EQ(read_file_bytes(log).value_or(""), "");

    end_slow_minute_if_due(slow, start + seconds(60));
    EXPECT_EQ(slow.count, 0u);
    EXPECT_EQ(slow.worst_ms, 0.0f);
    EXPECT_TRUE(slow.description.empty());
    EXPECT_EQ(slow.window_start, start + seconds(60));

    // A quiet minute writes nothing, and the next one starts all the same.
    end_slow_minute_if_due(slow, start + seconds(125));
    EXPECT_EQ(slow.window_start, start + seconds(125));
    // A single slow frame is worth its line too.
    note_frame_interval(slow, 200.0f, 50.0f, SlowFrameScene{true, true, true, true});
    end_slow_minute_if_due(slow, start + seconds(185));

    const std::string text = read_file_bytes(log).value_or("");
    set_log_path_for_testing({});
    const std::string line =
        "slow frames: 2 in the last minute, the worst 90 ms (frost off, fireworks off, "
        "wallpaper off, over windows on)";
    const auto at = text.find(line);
    EXPECT_NE(at, std::string::npos) << text;
    const std::string single =
        "slow frames: 1 in the last minute, the worst 200 ms (frost on, fireworks on, "
        "wallpaper on, over windows on)";
    const auto next = text.find("slow frames", at + line.size());
    EXPECT_EQ(text.find(single), next) << text;
    EXPECT_EQ(text.find("slow frames", next + single.size()), std::string::npos) << text;
}

}  // namespace
}  // namespace nivora
