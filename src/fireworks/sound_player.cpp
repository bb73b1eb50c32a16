#include "fireworks/sound_player.h"

#include <algorithm>

#include "fireworks/wav.h"

namespace nivora {

Duration sound_length(const PcmSound& sound) {
    if (sound.sample_rate == 0 || sound.channels == 0) return Duration::zero();
    const std::uint64_t frames = sound.samples.size() / (2u * sound.channels);
    const std::uint64_t rate = sound.sample_rate;
    // Rounded up: the voice has not ended before its last sample has played.
    return Duration(static_cast<Duration::rep>((frames * 1'000'000'000u + rate - 1) / rate));
}

SoundPlayer::SoundPlayer(Audio* audio, SoundBank bank) : audio_(audio), bank_(bank) {}

void SoundPlayer::drop_output() {
    output_.reset();
    // The voices went with the engine.
    budget_.clear();
}

bool SoundPlayer::ensure_open(Instant now) {
    if (output_ && output_->lost()) drop_output();
    if (output_) return true;
    if (!audio_) return false;
    if (retry_at_ && now < *retry_at_) return false;
    Result<std::unique_ptr<AudioOutput>> output = audio_->open_default_output();
    if (!output || !*output) {
        retry_at_ = now + kSoundRetryDelay;
        return false;
    }
    retry_at_.reset();
    output_ = std::move(*output);
    quiet_at_ = now;
    return true;
}

void SoundPlayer::hold(Instant now) {
    held_ = true;
    (void)ensure_open(now);
}

void SoundPlayer::release(Instant now) {
    held_ = false;
    tidy(now);
}

const SoundEnvelope& SoundPlayer::envelope(SoundRequest request, const PcmSound& sound) {
    const std::size_t index =
        request.kind == SoundRequest::Kind::Crackle ? kBangSounds : request.index % kBangSounds;
    std::optional<SoundEnvelope>& cached = envelopes_[index];
    if (!cached) cached = sound_envelope(sound);
    return *cached;
}

void SoundPlayer::play(SoundRequest request, Instant now) {
    const Result<PcmSound> sound = read_wav(pick_sound(bank_, request));
    if (!sound) return;  // a sound that cannot be read is skipped
    if (!ensure_open(now)) return;
    const float gain = budget_.admit(envelope(request, *sound), now);
    last_gain_ = gain;
    if (gain <= 0.0f) return;  // the mix has no room left for it
    if (!output_->play(*sound, gain)) {
        if (output_->lost()) drop_output();
        return;
    }
    quiet_at_ = std::max(quiet_at_, now + sound_length(*sound));
}

void SoundPlayer::tidy(Instant now) {
    if (output_ && output_->lost()) drop_output();
    // Nothing per sound is kept here: the output lets go of each voice whose sound ended.
    if (output_) output_->release_ended();
    if (const std::optional<Instant> due = wake_at(); due && now >= *due) drop_output();
}

std::optional<Instant> SoundPlayer::wake_at() const {
    if (!output_ || held_) return std::nullopt;
    return quiet_at_ + kSoundCloseDelay;
}

}  // namespace nivora
