#pragma once
// The sound thread of the fireworks: it opens the default audio output once and then
// plays every requested bang or crackle on a voice of its own, so bursts overlap. The
// main thread only posts small requests over a bounded channel.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>

#include "base/channel.h"
#include "fireworks/sound_request.h"
#include "platform/audio.h"

namespace nivora {

// The embedded WAV files: eleven bangs in turn and the crackle.
struct SoundBank {
    std::array<std::span<const std::uint8_t>, BANG_SOUNDS> bangs;
    std::span<const std::uint8_t> crackle;
};

// The WAV bytes a request plays.
std::span<const std::uint8_t> pick_sound(const SoundBank& bank, SoundRequest request);

inline constexpr std::size_t SOUND_QUEUE = 64;

class SoundService {
  public:
    SoundService() = default;
    // Closes the request channel. The thread is not waited for: it plays out what it
    // holds and ends by itself, and the program's end must not wait on an audio system
    // that may be slow to open or to close (it lives to the end of the process).
    ~SoundService();
    SoundService(const SoundService&) = delete;
    SoundService& operator=(const SoundService&) = delete;

    // Starts the thread the first time (later calls do nothing): it opens the output of
    // `audio` (none counts as no device) and replies; the reply is awaited for at most
    // two seconds. When the output cannot be opened the thread ends and later posts go
    // nowhere.
    void start(Audio* audio, SoundBank bank);
    bool started() const { return requests_ != nullptr; }

    // Blocks while 64 requests are waiting; a post to an ended thread is dropped.
    void post(SoundRequest request);

    // Closes the request channel and waits until the thread has played what it holds
    // and ended (for tests, which look at what was played).
    void close_and_wait();

  private:
    std::shared_ptr<Channel<SoundRequest>> requests_;
    std::thread thread_;
};

}  // namespace nivora
