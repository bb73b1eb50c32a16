// The XAudio2 audio port: with an audio device it plays overlapping sounds; without one
// it refuses to open, without touching the engine (which is not safe everywhere then).
#include "win32/audio_xaudio2.h"

#include <gtest/gtest.h>

#include <cstdint>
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

}  // namespace
}  // namespace nivora
