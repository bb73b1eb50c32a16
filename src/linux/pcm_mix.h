#pragma once
// The mixer behind the PulseAudio output: every playing sound is a voice, and the
// voices are summed into one stream of 44.1 kHz 16-bit stereo, each at its own volume,
// the sum saturating at full scale rather than wrapping round. A sound of another rate
// is resampled by taking, for every output frame, the source frame that starts at or
// before it; a mono sound plays on both channels, and a sound of more than two channels
// plays its first two.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/audio.h"

namespace nivora {

inline constexpr std::uint32_t kMixRate = 44'100;
inline constexpr std::uint16_t kMixChannels = 2;
// Louder than recorded is allowed up to this factor; the mix saturates anyway.
inline constexpr float kMixMaxVolume = 16.0f;

struct MixVoice {
    PcmSound sound;
    float volume = 1.0f;       // clamped to 0..kMixMaxVolume when mixed; NaN is silence
    std::uint64_t played = 0;  // output frames of this voice already mixed
};

// Whole frames of the sound's samples (a trailing partial frame is left out); 0 for a
// sound without a rate or channels.
std::uint64_t pcm_frames(const PcmSound& sound);

// How many output frames the sound lasts at kMixRate, rounded up.
std::uint64_t mixed_length(const PcmSound& sound);

inline bool voice_ended(const MixVoice& voice) {
    return voice.played >= mixed_length(voice.sound);
}

// Fills `out` (interleaved stereo; a trailing odd sample is left silent) with the sum
// of the voices from where each has got to, and moves each on by the frames written.
// Where no voice plays, `out` is silence.
void mix_voices(std::span<MixVoice> voices, std::span<std::int16_t> out);

}  // namespace nivora
