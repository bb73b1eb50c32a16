#pragma once
// The sound thread of the fireworks: it opens the default audio output once and then
// plays every requested bang or crackle on a voice of its own, so bursts overlap. The
// main thread only posts small requests over a bounded channel.
#include <array>
#include <chrono>
#include <cstdint>
#include <future>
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

// How long the end of the program waits for the sound thread to close the output.
inline constexpr std::chrono::milliseconds SOUND_CLOSE_LIMIT{2000};

class SoundService {
  public:
    SoundService() = default;
    // Closes the request channel and waits up to SOUND_CLOSE_LIMIT for the thread to
    // close the audio output and end. An output left open while the process ends is
    // torn down by the system under the feet of the audio engine's own threads; a
    // thread that does not end in time is left to end by itself.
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

    // Closes the request channel and waits up to `limit` until the thread has played
    // what it holds, closed the output and ended. True when it ended (or never ran);
    // false when it is still busy, and it is then left to end by itself.
    bool close_within(std::chrono::milliseconds limit);

    // Closes the request channel and waits, however long it takes (for tests, which
    // look at what was played).
    void close_and_wait();

  private:
    std::shared_ptr<Channel<SoundRequest>> requests_;
    std::future<void> ended_;  // ready once the output is closed
    std::thread thread_;
};

}  // namespace nivora
