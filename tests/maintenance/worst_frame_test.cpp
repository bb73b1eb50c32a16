#include "maintenance/worst_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace nivora {
namespace {

TEST(WorstFrame, WholeMilliseconds) {
    struct Case {
        float ms;
        std::uint32_t whole;
    } cases[] = {
        {16.99f, 16},
        {17.0f, 17},
        {0.4f, 0},
        {0.0f, 0},
        {-5.0f, 0},
        {NAN, 0},
        {4294967000.0f, 4294967040u},  // the float nearest below 2^32 stays itself
        {5e9f, std::numeric_limits<std::uint32_t>::max()},
        {INFINITY, std::numeric_limits<std::uint32_t>::max()},
    };
    for (const Case& c : cases) EXPECT_EQ(whole_milliseconds(c.ms), c.whole) << c.ms;
}

TEST(WorstFrame, PrintsOnEveryChangeOfSecondWithTheFirstFrameOfTheNewSecond) {
    WorstFrameWindow w;
    struct Step {
        float ms;
        std::uint64_t second;
        std::optional<std::uint32_t> printed;
    } steps[] = {
        {12.7f, 100, 12},  // the very first frame is a change of second
        {30.2f, 100, std::nullopt},
        {16.0f, 100, std::nullopt},
        {20.0f, 101, 30},  // the worst since the last print
        {16.0f, 101, std::nullopt},
        {55.9f, 102, 55},  // the first frame of the new second counts
        {16.0f, 103, 16},  // the window started over at the print
        {16.0f, 105, 16},  // a gap of seconds is one change
        {0.6f, 106, 0},    // under a millisecond: 0 ms, from a window started at 0
    };
    for (const Step& s : steps)
        EXPECT_EQ(note_frame_time(w, s.ms, s.second), s.printed) << s.ms << " @ " << s.second;
}

TEST(WorstFrame, PrintsToStandardErrorOnlyWhileTheVariableIsSet) {
    const std::int64_t second = 1'765'584'000;
    const std::int64_t ns = second * 1'000'000'000;
    unsetenv("SNOW_FRAMES");
    ::testing::internal::CaptureStderr();
    note_frame_time(40.0f, ns);
    note_frame_time(20.0f, ns + 1'000'000'000);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    setenv("SNOW_FRAMES", "", 1);  // set to nothing still counts
    ::testing::internal::CaptureStderr();
    note_frame_time(33.3f, ns + 2'000'000'000);
    note_frame_time(18.0f, ns + 2'500'000'000);
    note_frame_time(17.0f, ns + 3'000'000'000);
    unsetenv("SNOW_FRAMES");
    note_frame_time(99.0f, ns + 4'000'000'000);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[frames] worst 33 ms\n[frames] worst 18 ms\n");
}

}  // namespace
}  // namespace nivora
