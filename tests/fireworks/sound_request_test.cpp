/*
 * Tests how post_step_sounds turns a step's bang and crackle counts into sound requests, and how a
 * BangCounter hands out bang indices. A step's requests reach the callback in order, and every
 * bang takes the next turn from the shared counter.
 */
#include "fireworks/sound_request.h"

#include <gtest/gtest.h>

#include <vector>

namespace nivora {
namespace {

// Collects the requests post_step_sounds passes to its callback, in the order it passes them, so a
// test can compare the whole sequence.
std::vector<SoundRequest> requests_for(StepSounds sounds, BangCounter& counter) {
    std::vector<SoundRequest> out;
    post_step_sounds(sounds, counter, [&](SoundRequest r) { out.push_back(r); });
    return out;
}

TEST(SoundRequests, BangsOfAStepComeFirstThenCrackles) {
    BangCounter counter;
    // Three bangs and two crackles: the fresh counter gives the bangs 0, 1 and 2.
    const auto r = requests_for({3, 2}, counter);
    const std::vector<SoundRequest> expected = {SoundRequest::bang(0), SoundRequest::bang(1),
                                                SoundRequest::bang(2), SoundRequest::crackle(),
                                                SoundRequest::crackle()};
    EXPECT_EQ(r, expected);
    EXPECT_TRUE(requests_for({}, counter).empty());
}

TEST(SoundRequests, BangsTakeTurnsAcrossStepsAndShows) {
    BangCounter counter;
    std::vector<std::uint64_t> played;
    // One show ends after nine bangs; the next one goes on where it stopped.
    for (StepSounds step : {StepSounds{4, 0}, StepSounds{5, 1}, StepSounds{3, 0}}) {
        for (const SoundRequest& r : requests_for(step, counter)) {
            if (r.kind == SoundRequest::Kind::Bang) played.push_back(r.index);
        }
    }
    // Twelve bangs in all, so the twelfth wraps back to 0. Crackles take no turn.
    const std::vector<std::uint64_t> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0};
    EXPECT_EQ(played, expected);
    EXPECT_EQ(counter.count.load(), 12u);
}

TEST(SoundRequests, TheProcessHasOneBangCounter) {
    BangCounter& a = bang_counter();
    const std::uint64_t before = a.count.load();
    // The counter is shared by the whole process, so other tests may have moved it; comparing
    // against the count read first avoids depending on them.
    EXPECT_EQ(a.take(), before % kBangSounds);
    EXPECT_EQ(&bang_counter(), &a);
    EXPECT_EQ(bang_counter().count.load(), before + 1);
}

}  // namespace
}  // namespace nivora
