#pragma once
// What the sound thread does with the audio output, as rules over the instants it is
// given: the output is open only while fireworks are heard. It opens when a show with
// sound begins (or at the first sound), stays open while that show runs, and closes
// kSoundCloseDelay after the last voice has ended, so the audio device can sleep
// between shows. An output that reports it was lost (the device went away) is dropped
// and a new one opens at the next sound. An output that cannot be opened (no device at
// sign-in) is tried again at a later sound, no sooner than kSoundRetryDelay.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "base/time.h"
#include "fireworks/sound.h"
#include "fireworks/sound_mix.h"
#include "fireworks/sound_request.h"
#include "platform/audio.h"

namespace nivora {

inline constexpr Duration kSoundCloseDelay = seconds(10);
inline constexpr Duration kSoundRetryDelay = seconds(2);

// How long a sound plays, rounded up to the nanosecond.
Duration sound_length(const PcmSound& sound);

class SoundPlayer {
  public:
    // `audio` may be none: then nothing ever opens.
    SoundPlayer(Audio* audio, SoundBank bank);

    // A show with sound began: open the output now, so its first bang is not delayed,
    // and keep it open until release.
    void hold(Instant now);
    // That show ended (or its sound was switched off).
    void release(Instant now);

    // Plays one requested sound on a voice of its own at the gain the mix budget allows;
    // a sound that cannot be read, or an output that cannot be had, skips it.
    void play(SoundRequest request, Instant now);

    // Releases the voices that have ended, drops a lost output and closes an idle one
    // when its time has come.
    void tidy(Instant now);

    // When tidy has something to do next without any request arriving; none when
    // nothing is open or a show holds the output.
    std::optional<Instant> wake_at() const;

    bool is_open() const { return output_ != nullptr; }
    // The gain of the latest voice started; for tests.
    float last_gain() const { return last_gain_; }

  private:
    bool ensure_open(Instant now);
    void drop_output();
    const SoundEnvelope& envelope(SoundRequest request, const PcmSound& sound);

    Audio* audio_;
    SoundBank bank_;
    std::unique_ptr<AudioOutput> output_;
    bool held_ = false;
    Instant quiet_at_{};               // when the last voice on this output ends
    std::optional<Instant> retry_at_;  // after a failed open, no new try before this
    MixBudget budget_;
    std::array<std::optional<SoundEnvelope>, kBangSounds + 1> envelopes_;  // bangs, crackle
    float last_gain_ = 0.0f;
};

}  // namespace nivora
