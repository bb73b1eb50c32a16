#pragma once
// The audio port on Linux: one playback stream of 44.1 kHz 16-bit stereo on the
// PulseAudio server (PipeWire's pulse server serves it too), whose write callback mixes
// the playing sounds (linux/pcm_mix.h). A voice is a sound in that mix; it has ended
// when its last frame was mixed, and is released by the sound thread. The context or
// the stream failing (the server went away) marks the output lost.
#include <atomic>
#include <cstddef>
#include <memory>

#include "platform/audio.h"

namespace nivora {

// How long opening waits for the server to answer: a server that hangs must not keep
// the sound thread waiting for ever.
inline constexpr int kPulseOpenLimitMs = 3000;
// More sounds at once than this are refused; a finale stays far below it.
inline constexpr std::size_t kPulseMaxVoices = 256;

class PulseAudio final : public Audio {
  public:
    // Connects to the server named by PULSE_SERVER or the user's default one, never
    // starting a server itself. The first failure of each kind is logged.
    Result<std::unique_ptr<AudioOutput>> open_default_output() override;
    std::size_t live_voices() const override;

  private:
    // Shared with the outputs, which may outlive this object on a sound thread that
    // was left to end by itself.
    std::shared_ptr<std::atomic<std::size_t>> voices_ =
        std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace nivora
