/*
 * Sums every playing voice into interleaved 16-bit stereo at kMixRate, a block of up to 256 frames
 * at a time. Each voice adds its volume-scaled samples into a float block, and the block is then
 * rounded and saturated into the output. A voice keeps its own count of output frames already
 * mixed. Each call therefore continues every sound where the last call stopped, and a voice past
 * its mixed length adds nothing.
 */
#include "linux/pcm_mix.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace nivora {
namespace {

// Frames mixed at a time: the sum of a block is kept in a small array on the stack,
// so the mix allocates nothing on the audio thread.
constexpr std::size_t kBlockFrames = 256;

// Samples are stored two bytes each, low byte first. In a stereo sound, frame 3 and channel 1 read
// bytes 14 and 15, because (3 * 2 + 1) * 2 = 14.
std::int16_t sample_at(const PcmSound& sound, std::uint64_t frame, unsigned channel) {
    const std::size_t at = (static_cast<std::size_t>(frame) * sound.channels + channel) * 2;
    const auto lo = static_cast<std::uint16_t>(sound.samples[at]);
    const auto hi = static_cast<std::uint16_t>(sound.samples[at + 1]);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
}

// Negative volumes and NaN mute the voice, and 20 becomes 16.
float clamped_volume(float volume) {
    if (!(volume > 0.0f)) return 0.0f;  // also NaN
    return std::min(volume, kMixMaxVolume);
}

std::int16_t saturate(float sum) {
    // The sum is rounded before it is clamped, so 40000.4 gives 32767 instead of wrapping round to
    // a negative sample.
    const float rounded = std::nearbyint(sum);
    if (rounded >= 32767.0f) return 32767;
    if (rounded <= -32768.0f) return -32768;
    return static_cast<std::int16_t>(rounded);
}

void add_voice(MixVoice& voice, std::span<float> sum, std::size_t frames) {
    const PcmSound& sound = voice.sound;
    const std::uint64_t length = mixed_length(sound);
    if (voice.played >= length) return;
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(frames, length - voice.played));
    const float volume = clamped_volume(voice.volume);
    // A mono sound reads channel 0 for both sides. A sound of three or more channels uses only
    // channels 0 and 1.
    const unsigned right = sound.channels >= 2 ? 1 : 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t out_frame = voice.played + i;
        // The source frame that starts at or before this output frame; below the
        // voice's length it is always inside the sound.
        const std::uint64_t frame = out_frame * sound.sample_rate / kMixRate;
        sum[i * 2] += static_cast<float>(sample_at(sound, frame, 0)) * volume;
        sum[i * 2 + 1] += static_cast<float>(sample_at(sound, frame, right)) * volume;
    }
    voice.played += count;
}

}  // namespace

std::uint64_t pcm_frames(const PcmSound& sound) {
    if (sound.sample_rate == 0 || sound.channels == 0) return 0;
    return sound.samples.size() / (2u * sound.channels);
}

std::uint64_t mixed_length(const PcmSound& sound) {
    const std::uint64_t frames = pcm_frames(sound);
    if (frames == 0) return 0;
    // Rounded up: one frame at 48000 Hz gives (44100 + 47999) / 48000 = 1 output frame, not 0.
    return (frames * kMixRate + sound.sample_rate - 1) / sound.sample_rate;
}

void mix_voices(std::span<MixVoice> voices, std::span<std::int16_t> out) {
    const std::size_t frames = out.size() / kMixChannels;
    std::array<float, kBlockFrames * kMixChannels> sum{};
    for (std::size_t done = 0; done < frames;) {
        const std::size_t block = std::min(kBlockFrames, frames - done);
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (MixVoice& voice : voices) add_voice(voice, sum, block);
        for (std::size_t i = 0; i < block * kMixChannels; ++i)
            out[done * kMixChannels + i] = saturate(sum[i]);
        done += block;
    }
    // The loop writes only whole frames, so an odd last sample would otherwise keep whatever the
    // buffer held.
    if (out.size() % kMixChannels != 0) out.back() = 0;
}

}  // namespace nivora
