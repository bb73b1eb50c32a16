// The XAudio2 audio port: with an audio device it plays overlapping sounds and releases
// each voice once its sound has ended; without one it refuses to open, without touching
// the engine (which is not safe everywhere then).
#include "win32/audio_xaudio2.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "fireworks/sound_assets.h"
#include "fireworks/wav.h"

namespace nivora {
namespace {

TEST(XAudio2Audio, OpensAndPlaysOverlappingSoundsOrRefusesCleanly) {
    // On its own thread, as the sound thread does.
    std::thread([] {
        XAudio2Audio audio;
        auto output = audio.open_default_output();
        if (!output) {
            EXPECT_NE(output.error().code, 0u) << output.error().describe();
            return;
        }
        const SoundBank bank = embedded_sound_bank();
        for (std::size_t i = 0; i < 3; ++i) {
            const Result<PcmSound> bang = read_wav(bank.bangs[i]);
            ASSERT_TRUE(bang.has_value());
            EXPECT_TRUE((*output)->play(*bang, 0.5f).has_value());
        }
        EXPECT_FALSE(
            (*output)->play(PcmSound{44'100, 1, {}}, 1.0f).has_value());  // nothing to play
        EXPECT_FALSE((*output)->lost());  // the device is still there
    }).join();
}

TEST(XAudio2Audio, AVoiceIsReleasedOnceItsSoundHasEnded) {
    std::string no_output;
    std::size_t while_playing = 0;
    std::size_t after = 1;
    std::size_t at_close = 1;
    // On its own thread, as the sound thread does: it opens, plays, releases and closes.
    std::thread([&] {
        XAudio2Audio audio;
        auto output = audio.open_default_output();
        if (!output) {
            no_output = output.error().describe();
            return;
        }
        // The first tenth of a second of the shortest bang.
        const Result<PcmSound> bang = read_wav(embedded_sound_bank().bangs[10]);
        ASSERT_TRUE(bang.has_value());
        PcmSound shortened = *bang;
        shortened.samples = shortened.samples.first(2 * 4410);
        ASSERT_TRUE((*output)->play(shortened, 1.0f).has_value());
        while_playing = audio.live_voices();
        // The engine reports the end on its own thread; the release happens here.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (audio.live_voices() != 0 && std::chrono::steady_clock::now() < deadline) {
            Sleep(20);
            (*output)->release_ended();
        }
        after = audio.live_voices();
        output->reset();
        at_close = audio.live_voices();
    }).join();
    if (!no_output.empty()) GTEST_SKIP() << "no audio output to play through: " << no_output;
    EXPECT_EQ(while_playing, 1u);
    EXPECT_EQ(after, 0u) << "the voice was not released within 10 s of a 0.1 s sound";
    EXPECT_EQ(at_close, 0u);
}

}  // namespace
}  // namespace nivora
