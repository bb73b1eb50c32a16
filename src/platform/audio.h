#pragma once
// The default audio output: sounds of 16-bit PCM, each played on its own voice and
// mixed by the output, so any number overlap.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "base/result.h"

namespace nivora {

// 16-bit little-endian PCM samples, interleaved by channel. The bytes must stay valid
// for as long as the sound plays (the program plays only its embedded sounds).
struct PcmSound {
    std::uint32_t sample_rate = 44'100;
    std::uint16_t channels = 1;
    std::span<const std::uint8_t> samples;
};

class AudioOutput {
  public:
    virtual ~AudioOutput() = default;
    // Starts the sound on a new voice at normal speed, its samples times `volume`
    // (1 = as recorded), and returns at once; the voice is released when the sound has
    // ended (at the latest by the next play or release_ended), or with the output.
    virtual Result<> play(const PcmSound& sound, float volume) = 0;
    // Releases the voices whose sound has ended. The end is reported on the audio
    // engine's own thread, where a voice may not be released, so the playing thread
    // calls this whenever it wakes.
    virtual void release_ended() {}
    // True once the output can play no more (its device went away or the default device
    // changed under it): it is then dropped and a new one opened.
    virtual bool lost() const { return false; }
};

class Audio {
  public:
    virtual ~Audio() = default;
    // Opens the default output device. Called on the thread that will play through it;
    // the output is closed by dropping it, on that thread too.
    virtual Result<std::unique_ptr<AudioOutput>> open_default_output() = 0;
    // Voices of this port's outputs made and not yet released; safe to ask from any
    // thread. It returns to 0 once every sound has ended and been released, so a voice
    // kept for ever shows here.
    virtual std::size_t live_voices() const { return 0; }
};

}  // namespace nivora
