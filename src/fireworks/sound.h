#pragma once
// The sound thread of the fireworks: it plays every requested bang or crackle on a voice
// of its own, so bursts overlap, and keeps the audio output open only while fireworks
// are heard (see sound_player.h). The main thread only posts small messages over a
// bounded channel.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <span>
#include <thread>

#include "base/channel.h"
#include "fireworks/sound_request.h"
#include "platform/audio.h"
#include "platform/system.h"

namespace nivora {

// The embedded WAV files: eleven bangs in turn and the crackle.
struct SoundBank {
    std::array<std::span<const std::uint8_t>, kBangSounds> bangs;
    std::span<const std::uint8_t> crackle;
};

// The WAV bytes a request plays.
std::span<const std::uint8_t> pick_sound(const SoundBank& bank, SoundRequest request);

inline constexpr std::size_t kSoundQueue = 64;

// How long starting the service waits for the sound thread's first word before it goes
// on without it: the main thread must not hang at start-up on a thread that is slow to
// come up.
inline constexpr std::chrono::milliseconds kSoundStartLimit{2000};

// How long the end of the program waits for the sound thread to close the output.
inline constexpr std::chrono::milliseconds kSoundCloseLimit{2000};

// What travels to the sound thread: a sound to play, or the start or end of a show
// with sound (the output is kept open in between).
struct SoundMessage {
    enum class Kind : std::uint8_t { Play, Hold, Release };
    Kind kind = Kind::Play;
    SoundRequest request;
};

// What start leaves to time and to the new thread, for tests that must see the time
// limit without waiting for it. Both empty in the program.
struct SoundStartSeams {
    // Waits for the thread's reply at most `limit`; true when it came. Empty: a real
    // wait on the reply channel.
    std::function<bool(Channel<bool>& reply, std::chrono::milliseconds limit)> wait_for_reply;
    // Runs on the sound thread just before it replies.
    std::function<void()> before_reply;
};

class SoundService {
  public:
    explicit SoundService(SoundStartSeams seams = {}) : seams_(std::move(seams)) {}
    // Closes the request channel and waits up to kSoundCloseLimit for the thread to
    // close the audio output and end. An output left open while the process ends is
    // torn down by the system under the feet of the audio engine's own threads; a
    // thread that does not end in time is left to end by itself.
    ~SoundService();
    SoundService(const SoundService&) = delete;
    SoundService& operator=(const SoundService&) = delete;

    // Starts the thread the first time (later calls do nothing) and waits for its reply
    // for at most kSoundStartLimit; a thread that has not answered by then is left to
    // come up by itself, and what is posted meanwhile waits in the channel for it. The thread reads
    // `clock` for its timers, so its now() must be safe to call from another thread. Without an
    // audio port the thread ends at once and later posts go nowhere.
    void start(Audio* audio, Clock& clock, SoundBank bank);
    bool started() const { return requests_ != nullptr; }

    // Blocks while 64 messages are waiting; a post to an ended thread is dropped.
    void post(SoundRequest request);
    // A show with sound began (true) or ended (false).
    void hold(bool on);

    // Closes the request channel and waits up to `limit` until the thread has played
    // what it holds, closed the output and ended. True when it ended (or never ran);
    // false when it is still busy, and it is then left to end by itself.
    bool close_within(std::chrono::milliseconds limit);

    // Closes the request channel and waits, however long it takes (for tests, which
    // look at what was played).
    void close_and_wait();

  private:
    void close_channel();

    SoundStartSeams seams_;
    std::shared_ptr<Channel<SoundMessage>> requests_;
    std::shared_ptr<std::atomic<bool>> closing_;  // set before the channel closes
    std::future<void> ended_;                     // ready once the output is closed
    std::thread thread_;
};

}  // namespace nivora
