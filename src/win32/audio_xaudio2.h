#pragma once
// The audio port on Windows: XAudio2 on the default render endpoint, one source voice
// per sound at the volume asked for, released once its sound has ended. The engine's
// critical error (its device is gone) marks the output lost.
#include <atomic>
#include <cstddef>
#include <memory>

#include "platform/audio.h"

namespace nivora {

class XAudio2Audio final : public Audio {
  public:
    // Looks for a default render endpoint first: without one, creating the mastering
    // voice is not safe everywhere (Wine crashes), and there is nothing to hear anyway.
    Result<std::unique_ptr<AudioOutput>> open_default_output() override;
    std::size_t live_voices() const override;

  private:
    // Shared with the outputs, which may outlive this object on a sound thread that
    // was left to end by itself.
    std::shared_ptr<std::atomic<std::size_t>> voices_ =
        std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace nivora
