/*
 * Keeps overlapping sounds from clipping. sound_envelope reduces 16-bit PCM to a peak level per
 * mix slot, and MixBudget keeps a ring of the level already promised to each coming slot. admit
 * scales a new sound so its peaks plus what is reserved stay under kMixCeiling, then books its
 * share; reserved reads the ledger back. Slot 0 of the ledger is the instant of the first voice
 * admitted after construction or clear.
 */
#include "fireworks/sound_mix.h"

#include <algorithm>
#include <cstdlib>

namespace nivora {

SoundEnvelope sound_envelope(const PcmSound& sound) {
    SoundEnvelope envelope;
    const std::size_t channels = std::max<std::size_t>(sound.channels, 1);
    // Samples are two little-endian bytes, interleaved across channels; a trailing partial frame
    // is ignored and zero channels count as one.
    const std::size_t frames = sound.samples.size() / (2 * channels);
    if (frames == 0 || sound.sample_rate == 0) return envelope;
    const std::uint64_t slots_per_second = Duration(std::chrono::seconds(1)) / kMixSlot;
    const auto slot_of_frame = [&](std::size_t frame) {
        // Integer division maps frames to slots: at 48000 Hz with, say, 100 slots a second, frame
        // 960 lands in slot 2.
        return static_cast<std::size_t>(frame * slots_per_second / sound.sample_rate);
    };
    std::vector<float> raw(slot_of_frame(frames - 1) + 1, 0.0f);
    for (std::size_t i = 0; i < frames * channels; ++i) {
        const auto lo = sound.samples[2 * i];
        const auto hi = sound.samples[2 * i + 1];
        const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
        // -32768 is the one sample whose magnitude reaches full scale.
        const float magnitude = static_cast<float>(std::abs(static_cast<int>(value))) / 32768.0f;
        float& peak = raw[slot_of_frame(i / channels)];
        peak = std::max(peak, magnitude);
    }
    // A slot of the ledger may hold the sound's own slot k or, started late, any of
    // the kMixStartSlackSlots before it.
    envelope.peaks.assign(raw.size() + kMixStartSlackSlots, 0.0f);
    for (std::size_t k = 0; k < envelope.peaks.size(); ++k) {
        // Peak k is the maximum of raw slots k − slack through k, so a voice started up to
        // kMixStartSlackSlots slots late is still covered; the padded tail covers the end pushed
        // later.
        const std::size_t from = k >= kMixStartSlackSlots ? k - kMixStartSlackSlots : 0;
        const std::size_t to = std::min(k, raw.size() - 1);
        for (std::size_t j = from; j <= to; ++j)
            envelope.peaks[k] = std::max(envelope.peaks[k], raw[j]);
    }
    return envelope;
}

std::int64_t MixBudget::slot_of(Instant t) const {
    return (t - origin_) / kMixSlot;
}

void MixBudget::clear() {
    started_ = false;  // the next voice starts the ledger afresh
    std::fill(ring_.begin(), ring_.end(), 0.0f);
}

void MixBudget::advance_to(std::int64_t slot) {
    // Slots before first_ are past; zeroing the ring entries they held frees them for future
    // slots.
    if (slot <= first_) return;
    const auto size = static_cast<std::int64_t>(ring_.size());
    // A jump of a whole ring or more clears everything instead of looping over each skipped slot.
    if (slot - first_ >= size) {
        std::fill(ring_.begin(), ring_.end(), 0.0f);
    } else {
        for (std::int64_t s = first_; s < slot; ++s)
            ring_[static_cast<std::size_t>(s % size)] = 0.0f;
    }
    first_ = slot;
}

void MixBudget::grow(std::size_t slots) {
    if (slots <= ring_.size()) return;
    // Doubling from at least 512, each live slot s moves from s mod old to s mod new, so absolute
    // slot numbers keep their reservations.
    std::size_t size = std::max<std::size_t>(ring_.size(), 512);
    while (size < slots) size *= 2;
    std::vector<float> bigger(size, 0.0f);
    const auto old = static_cast<std::int64_t>(ring_.size());
    for (std::int64_t s = first_; s < first_ + old; ++s)
        bigger[static_cast<std::size_t>(s % static_cast<std::int64_t>(size))] =
            ring_[static_cast<std::size_t>(s % old)];
    ring_ = std::move(bigger);
}

float MixBudget::admit(const SoundEnvelope& sound, Instant now, float level) {
    if (!started_) {
        started_ = true;
        origin_ = now;
        first_ = 0;
    }
    // A time before the window is moved up to first_, so nothing is booked into freed entries.
    const std::int64_t start = std::max(slot_of(now), first_);
    advance_to(start);
    grow(sound.peaks.size());
    const auto size = static_cast<std::int64_t>(ring_.size());
    float gain = std::max(level, 0.0f);
    for (std::size_t k = 0; k < sound.peaks.size(); ++k) {
        if (sound.peaks[k] <= 0.0f) continue;
        const float room = kMixCeiling - ring_[static_cast<std::size_t>((start + k) % size)];
        // The gain is the largest that keeps every slot under the ceiling: room 0.4 with peak 0.8
        // caps it at 0.5.
        gain = std::min(gain, std::max(room, 0.0f) / sound.peaks[k]);
    }
    // A slot already at the ceiling silences the sound, and nothing is booked.
    if (gain <= 0.0f) return 0.0f;
    for (std::size_t k = 0; k < sound.peaks.size(); ++k)
        ring_[static_cast<std::size_t>((start + k) % size)] += gain * sound.peaks[k];
    return gain;
}

float MixBudget::reserved(Instant at) const {
    if (!started_ || ring_.empty()) return 0.0f;
    const std::int64_t slot = slot_of(at);
    const auto size = static_cast<std::int64_t>(ring_.size());
    // Slots outside the live window hold no reservation.
    if (slot < first_ || slot >= first_ + size) return 0.0f;
    return ring_[static_cast<std::size_t>(slot % size)];
}

}  // namespace nivora
