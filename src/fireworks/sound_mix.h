#pragma once
// How loud each firework sound may play so that the engine's mix of all of them never
// goes past full scale, even in a finale where dozens of bangs and crackles overlap.
//
// Each sound is described by its envelope: the largest sample magnitude in every 10 ms
// slot of it, widened to cover a start up to MIX_START_SLACK later than planned (the
// engine starts a voice at its next processing pass). A ledger keeps, for every coming
// slot, the sum of the envelopes of the voices already playing, each times its gain.
// A new voice gets the base level, or less where that sum leaves less room under the
// ceiling at some moment of its sound; its share is then added to the ledger. The
// sum of |sample| · gain over all voices bounds the mix, so the mix stays under the
// ceiling at every sample, whatever the sounds and however they fall.
#include <cstdint>
#include <vector>

#include "base/time.h"
#include "platform/audio.h"

namespace nivora {

// The width of one slot of the ledger.
inline constexpr Duration kMixSlot = millis(10);
// How much later than planned a voice may really start, in slots: one engine pass and
// the rest of the slot in which its start was planned.
inline constexpr int kMixStartSlackSlots = 2;
// The mix stays at or below this fraction of full scale; the rest is left for the
// engine's sample-rate conversion, which can overshoot a little.
inline constexpr float kMixCeiling = 0.9f;
// The gain of a voice when nothing else plays: half of full scale, so that two bursts
// of one volley, or a bang with its crackle, still play at the same level, and only a
// thicker mix (the finale) turns newcomers down.
inline constexpr float kMixBaseLevel = 0.5f;

struct SoundEnvelope {
    // Slot k: the largest |sample| (full scale = 1) the sound can have in ledger slot
    // k after the one its start was planned in.
    std::vector<float> peaks;
};

// The envelope of a 16-bit sound, widened by kMixStartSlackSlots.
SoundEnvelope sound_envelope(const PcmSound& sound);

class MixBudget {
  public:
    // The gain for a sound whose start is planned at `now`, reserving its share: at most
    // `level`, and at most what keeps the ledger under kMixCeiling in every slot the
    // sound reaches; 0 when there is no room at all. Instants must not go back.
    float admit(const SoundEnvelope& sound, Instant now, float level = kMixBaseLevel);

    // Forgets every voice (the engine that played them is gone).
    void clear();

    // The reserved sum in the slot that holds `at` (0 for a slot already past or never
    // used); for tests.
    float reserved(Instant at) const;

  private:
    std::int64_t slot_of(Instant t) const;
    void advance_to(std::int64_t slot);
    void grow(std::size_t slots);

    bool started_ = false;
    Instant origin_{};
    std::int64_t first_ = 0;   // the earliest slot the ring still holds
    std::vector<float> ring_;  // slot s lives at s mod size
};

}  // namespace nivora
