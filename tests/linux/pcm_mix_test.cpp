/*
 * Checks the software mixer that sums 16-bit little-endian PCM voices into an interleaved stereo
 * buffer. It covers channel handling, volume scaling and saturation, and rate conversion by
 * picking frames. It also covers where a voice resumes across calls, and the frame counts derived
 * from a sound's byte length.
 */
#include "linux/pcm_mix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace nivora {
namespace {

// The little-endian bytes of the samples, as a WAV file's data chunk holds them.
std::vector<std::uint8_t> bytes_of(const std::vector<std::int16_t>& samples) {
    // Each sample is split low byte first, so -200 (0xff38 as unsigned) becomes the bytes 0x38 and
    // 0xff.
    std::vector<std::uint8_t> out;
    for (std::int16_t s : samples) {
        const auto u = static_cast<std::uint16_t>(s);
        out.push_back(static_cast<std::uint8_t>(u & 0xff));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return out;
}

// One voice as the table gives it; the defaults make a mono voice at the mixer's own rate and at
// full volume.
struct TestVoice {
    std::vector<std::int16_t> samples;
    std::uint32_t rate = kMixRate;
    std::uint16_t channels = 1;
    float volume = 1.0f;
};

struct Case {
    const char* name;
    std::vector<TestVoice> voices;
    std::size_t out_samples;
    std::vector<std::int16_t> expected;  // interleaved left, right
};

TEST(PcmMix, SumsVoicesIntoStereoAtTheirVolumes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Volume rounds to the nearest value: -999 × 0.25 = -249.75 becomes -250. Sums saturate to the
    // int16 range: 30000 + 30000 gives 32767, and -30000 - 3000 + 0 = -33000 gives -32768. Output
    // frame i reads source frame floor(i × rate / kMixRate), so half the rate repeats each frame
    // twice and double the rate skips every other frame.
    const Case cases[] = {
        {"nothing plays: silence", {}, 4, {0, 0, 0, 0}},
        {"mono plays on both channels", {{{100, -200}}}, 4, {100, 100, -200, -200}},
        {"stereo keeps its channels", {{{1, 2, 3, 4}, kMixRate, 2}}, 4, {1, 2, 3, 4}},
        {"of four channels the first two",
         {{{1, 2, 3, 4, 5, 6, 7, 8}, kMixRate, 4}},
         4,
         {1, 2, 5, 6}},
        {"a voice that ends mid-buffer leaves silence after it",
         {{{7, 8}}},
         8,
         {7, 7, 8, 8, 0, 0, 0, 0}},
        {"two voices add", {{{100, 100}}, {{-30, 50}}}, 4, {70, 70, 150, 150}},
        {"volume scales and rounds to the nearest",
         {{{1000, -999}, kMixRate, 1, 0.25f}},
         4,
         {250, 250, -250, -250}},
        {"a quiet voice under a loud one",
         {{{20000}, kMixRate, 1, 0.5f}, {{-4000}}},
         2,
         {6000, 6000}},
        {"the sum saturates upwards",
         {{{30000, 20000}}, {{30000, 20000}}},
         4,
         {32767, 32767, 32767, 32767}},
        // Just past full scale as well as far past it.
        {"the sum saturates downwards",
         {{{-30000, -30000}}, {{-3000, -30000}}, {{0, -30000}}},
         4,
         {-32768, -32768, -32768, -32768}},
        {"louder than recorded is capped at sixteen times",
         {{{1000}, kMixRate, 1, 1000.0f}},
         2,
         {16000, 16000}},
        {"negative and NaN volumes are silence",
         {{{1000}, kMixRate, 1, -1.0f}, {{500}, kMixRate, 1, nan}},
         2,
         {0, 0}},
        {"an empty sound plays nothing", {{{}}}, 2, {0, 0}},
        {"a sound without channels plays nothing", {{{5, 5}, kMixRate, 0}}, 2, {0, 0}},
        {"a sound without a rate plays nothing", {{{5, 5}, 0, 1}}, 2, {0, 0}},
        {"half the rate: each frame twice",
         {{{10, 20}, kMixRate / 2}},
         10,
         {10, 10, 10, 10, 20, 20, 20, 20, 0, 0}},
        {"double the rate: every other frame",
         {{{1, 2, 3, 4, 5}, kMixRate * 2}},
         8,
         {1, 1, 3, 3, 5, 5, 0, 0}},
        // 3 frames at 48 kHz last 3 * 44100 / 48000 = 2.76, so three output frames, the
        // third reading frame floor(2 * 48000 / 44100) = 2.
        {"48 kHz rounds its length up", {{{1, 2, 3}, 48'000}}, 8, {1, 1, 2, 2, 3, 3, 0, 0}},
        {"an odd output length leaves its last sample silent", {{{9, 9, 9}}}, 5, {9, 9, 9, 9, 0}},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<std::uint8_t>> data;
        std::vector<MixVoice> voices;
        // Reserving up front means later push_backs never move the byte vectors that earlier
        // voices were built from.
        data.reserve(c.voices.size());
        for (const TestVoice& voice : c.voices) {
            data.push_back(bytes_of(voice.samples));
            voices.push_back(
                MixVoice{PcmSound{voice.rate, voice.channels, data.back()}, voice.volume});
        }
        std::vector<std::int16_t> out(c.out_samples, 1234);  // whatever the buffer held
        mix_voices(voices, out);
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST(PcmMix, AVoiceGoesOnWhereTheLastBufferLeftItAndEndsAfterItsLastFrame) {
    // 600 frames, longer than the mixer's block, mixed in uneven pieces.
    std::vector<std::int16_t> samples(600);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i);
    const std::vector<std::uint8_t> data = bytes_of(samples);
    std::vector<MixVoice> voices{MixVoice{PcmSound{kMixRate, 1, data}, 1.0f}};
    std::vector<std::int16_t> heard;
    // Each piece counts stereo samples, two per frame: 7, 300, 1 and 400 frames, 708 in all, so
    // the last piece runs 108 frames past the sound's end.
    for (std::size_t piece : {2u * 7u, 2u * 300u, 2u * 1u, 2u * 400u}) {
        // The voice is still live before every piece, including the last, when 308 of its 600
        // frames have played.
        EXPECT_FALSE(voice_ended(voices[0])) << "before a piece of " << piece;
        std::vector<std::int16_t> out(piece);
        mix_voices(voices, out);
        heard.insert(heard.end(), out.begin(), out.end());
    }
    EXPECT_TRUE(voice_ended(voices[0]));
    // played counts source frames and stops at 600, however far the output ran on.
    EXPECT_EQ(voices[0].played, 600u);
    ASSERT_EQ(heard.size(), 2u * 708u);
    for (std::size_t f = 0; f < 708; ++f) {
        const std::int16_t want = f < 600 ? static_cast<std::int16_t>(f) : 0;
        ASSERT_EQ(heard[2 * f], want) << "frame " << f;
        ASSERT_EQ(heard[2 * f + 1], want) << "frame " << f;
    }
}

TEST(PcmMix, LengthsInOutputFrames) {
    struct Length {
        std::size_t bytes;
        std::uint32_t rate;
        std::uint16_t channels;
        std::uint64_t frames;
        std::uint64_t mixed;
    };
    // frames is bytes / (2 × channels), truncated; mixed is frames × kMixRate / rate, rounded up,
    // so 48,000 frames at 48 kHz give 44,100. Zero channels or a zero rate give 0 for both.
    const Length cases[] = {
        {0, kMixRate, 1, 0, 0},
        {1, kMixRate, 1, 0, 0},  // half a sample
        {7, kMixRate, 2, 1, 1},  // a frame and a half
        {88'200, kMixRate, 1, 44'100, 44'100},
        {88'200, 22'050, 1, 44'100, 88'200},
        {96'000, 48'000, 1, 48'000, 44'100},
        {2, 48'000, 1, 1, 1},  // 0.92 of a frame rounds up
        {8, kMixRate, 0, 0, 0},
        {8, 0, 1, 0, 0},
    };
    for (const Length& c : cases) {
        const std::vector<std::uint8_t> data(c.bytes);
        const PcmSound sound{c.rate, c.channels, data};
        EXPECT_EQ(pcm_frames(sound), c.frames) << c.bytes << " bytes at " << c.rate;
        EXPECT_EQ(mixed_length(sound), c.mixed) << c.bytes << " bytes at " << c.rate;
    }
}

}  // namespace
}  // namespace nivora
