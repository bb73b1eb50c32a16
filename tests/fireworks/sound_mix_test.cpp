// The mix budget: the envelope of a sound, the gains it hands out under the ceiling, and
// a seeded finale mixed from the real sounds at the gains the sound thread sets, the way
// the engine mixes them, which must never go past full scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/rng.h"
#include "fireworks/fireworks.h"
#include "fireworks/sound_assets.h"
#include "fireworks/sound_mix.h"
#include "fireworks/sound_player.h"
#include "fireworks/wav.h"

namespace nivora {
namespace {

std::vector<std::uint8_t> pcm_bytes(const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());  // little-endian hosts only
    return bytes;
}

TEST(SoundEnvelope, PeaksPerSlotWidenedForALateStart) {
    // 1000 samples a second: ten samples a slot. Raw peaks 0.5, 0.25, 0, 1 (−32768 is
    // full scale); each slot k then takes the largest of raw slots k−2..k, and two slots
    // follow the end.
    std::vector<std::int16_t> samples(40, 0);
    samples[3] = 16384;
    samples[7] = -100;
    samples[12] = -8192;
    samples[35] = -32768;
    const std::vector<std::uint8_t> mono = pcm_bytes(samples);
    const SoundEnvelope e = sound_envelope(PcmSound{1000, 1, mono});
    EXPECT_EQ(e.peaks, (std::vector<float>{0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f}));

    // Two channels: 20 interleaved samples a slot, the louder channel counts.
    const SoundEnvelope two = sound_envelope(PcmSound{1000, 2, mono});
    EXPECT_EQ(two.peaks, (std::vector<float>{0.5f, 1.0f, 1.0f, 1.0f}));

    // 44.1 kHz: 441 samples a slot; sample 441 is the first of slot 1.
    std::vector<std::int16_t> long_sound(882, 0);
    long_sound[440] = 3277;
    long_sound[441] = 16384;
    const std::vector<std::uint8_t> cd = pcm_bytes(long_sound);
    const SoundEnvelope at_cd = sound_envelope(PcmSound{44'100, 1, cd});
    ASSERT_EQ(at_cd.peaks.size(), 4u);
    EXPECT_FLOAT_EQ(at_cd.peaks[0], 3277.0f / 32768.0f);
    EXPECT_FLOAT_EQ(at_cd.peaks[1], 0.5f);

    // The last sample alone opens a slot of its own; a sound of one sample has one slot.
    std::vector<std::int16_t> tail(41, 0);
    tail[40] = -16384;
    const std::vector<std::uint8_t> tail_bytes = pcm_bytes(tail);
    EXPECT_EQ(sound_envelope(PcmSound{1000, 1, tail_bytes}).peaks,
              (std::vector<float>{0, 0, 0, 0, 0.5f, 0.5f, 0.5f}));
    const std::vector<std::uint8_t> one_bytes = pcm_bytes({8192});
    EXPECT_EQ(sound_envelope(PcmSound{1000, 1, one_bytes}).peaks,
              (std::vector<float>{0.25f, 0.25f, 0.25f}));

    EXPECT_TRUE(sound_envelope(PcmSound{44'100, 1, {}}).peaks.empty());
}

Instant at_ms(std::int64_t ms) {
    return Instant(Duration(millis(ms)));
}

TEST(MixBudget, HandsOutTheBaseLevelUntilTheCeilingLeavesLess) {
    const SoundEnvelope one{{0.8f}};
    MixBudget budget;
    // Each gain is min(base level, (ceiling − reserved) / peak), from the rule.
    const float first = budget.admit(one, at_ms(0));
    EXPECT_FLOAT_EQ(first, kMixBaseLevel);
    EXPECT_FLOAT_EQ(budget.reserved(at_ms(0)), kMixBaseLevel * 0.8f);
    EXPECT_FLOAT_EQ(budget.admit(one, at_ms(9)), kMixBaseLevel);  // the same slot, room left
    const float reserved = 2 * kMixBaseLevel * 0.8f;
    ASSERT_LT(reserved, kMixCeiling);
    EXPECT_FLOAT_EQ(budget.admit(one, at_ms(9)), (kMixCeiling - reserved) / 0.8f);
    EXPECT_FLOAT_EQ(budget.reserved(at_ms(5)), kMixCeiling);
    EXPECT_EQ(budget.admit(one, at_ms(9)), 0.0f);  // full
    EXPECT_FLOAT_EQ(budget.reserved(at_ms(5)), kMixCeiling);

    // The next slot is free again.
    EXPECT_FLOAT_EQ(budget.admit(one, at_ms(10)), kMixBaseLevel);
    // A sound whose loud part meets a nearly full slot gets what that slot leaves, though
    // its first slot has plenty of room.
    const SoundEnvelope rising{{0.2f, 0.9f}};
    MixBudget two;
    (void)two.admit(SoundEnvelope{{0.0f, 0.8f}}, at_ms(0));  // reserves 0.4 in slot 1
    (void)two.admit(SoundEnvelope{{0.0f, 0.8f}}, at_ms(0));  // and 0.4 more
    EXPECT_FLOAT_EQ(two.admit(rising, at_ms(0)), (kMixCeiling - 2 * kMixBaseLevel * 0.8f) / 0.9f);
    // Asking for less than the base level gets that.
    EXPECT_FLOAT_EQ(two.admit(one, at_ms(500), 0.25f), 0.25f);
}

TEST(MixBudget, ForgetsThePastAndWhatACleanStartDrops) {
    const SoundEnvelope one{{0.8f}};
    MixBudget budget;
    (void)budget.admit(one, at_ms(0));
    (void)budget.admit(one, at_ms(0));
    EXPECT_FLOAT_EQ(budget.reserved(at_ms(0)), 2 * kMixBaseLevel * 0.8f);
    // Long after, the slot is past and a voice gets the base level.
    EXPECT_FLOAT_EQ(budget.admit(one, at_ms(100'000)), kMixBaseLevel);
    EXPECT_EQ(budget.reserved(at_ms(0)), 0.0f);
    EXPECT_FLOAT_EQ(budget.reserved(at_ms(100'000)), kMixBaseLevel * 0.8f);

    (void)budget.admit(one, at_ms(100'000));
    budget.clear();  // the engine went; its voices with it
    EXPECT_EQ(budget.reserved(at_ms(100'000)), 0.0f);
    EXPECT_FLOAT_EQ(budget.admit(one, at_ms(100'000)), kMixBaseLevel);

    // A sound longer than the ledger: it grows and keeps what it held.
    SoundEnvelope long_sound;
    long_sound.peaks.assign(3000, 0.1f);
    long_sound.peaks.back() = 0.9f;
    MixBudget wide;
    (void)wide.admit(one, at_ms(0));
    EXPECT_FLOAT_EQ(wide.admit(long_sound, at_ms(0)), kMixBaseLevel);
    EXPECT_FLOAT_EQ(wide.reserved(at_ms(0)), kMixBaseLevel * 0.8f + kMixBaseLevel * 0.1f);
    EXPECT_FLOAT_EQ(wide.reserved(at_ms(29'990)), kMixBaseLevel * 0.9f);
    EXPECT_FLOAT_EQ(wide.admit(SoundEnvelope{{1.0f}}, at_ms(29'990)),
                    kMixCeiling - kMixBaseLevel * 0.9f);
}

// ---- a finale from the real sounds ----------------------------------------------------

// Records the voices the sound thread starts: which sound, at what gain, when.
struct RecordingAudio final : Audio {
    struct Voice {
        PcmSound sound;
        float gain;
        Instant planned;
    };
    struct Output final : AudioOutput {
        RecordingAudio& audio;
        explicit Output(RecordingAudio& a) : audio(a) {}
        Result<> play(const PcmSound& sound, float volume) override {
            audio.voices.push_back({sound, volume, audio.now});
            return {};
        }
    };
    Result<std::unique_ptr<AudioOutput>> open_default_output() override {
        return std::unique_ptr<AudioOutput>(std::make_unique<Output>(*this));
    }
    std::vector<Voice> voices;
    Instant now{};
};

constexpr std::int64_t kRate = 44'100;
constexpr std::int64_t kPass = 441;  // the engine's 10 ms processing pass, in samples

// The engine's mix at 44.1 kHz: every voice starts at the first pass that begins at or
// after the moment it was started, `late` samples more, and adds its samples times its
// gain.
std::vector<float> engine_mix(const std::vector<RecordingAudio::Voice>& voices, bool with_gains,
                              const std::vector<std::int64_t>& late) {
    std::vector<float> mix;
    for (std::size_t v = 0; v < voices.size(); ++v) {
        const auto& voice = voices[v];
        const std::int64_t ns = voice.planned.time_since_epoch().count();
        const std::int64_t pass = (ns * kRate / 1'000'000'000 + kPass - 1) / kPass;
        const std::int64_t start = pass * kPass + late[v];
        const std::size_t n = voice.sound.samples.size() / 2;
        if (mix.size() < static_cast<std::size_t>(start) + n)
            mix.resize(static_cast<std::size_t>(start) + n, 0.0f);
        const float gain = with_gains ? voice.gain : 1.0f;
        for (std::size_t i = 0; i < n; ++i) {
            const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(
                voice.sound.samples[2 * i] | (voice.sound.samples[2 * i + 1] << 8)));
            mix[static_cast<std::size_t>(start) + i] +=
                gain * (static_cast<float>(value) / 32768.0f);
        }
    }
    return mix;
}

float peak(const std::vector<float>& mix, std::size_t from, std::size_t to) {
    float p = 0.0f;
    for (std::size_t i = from; i < std::min(to, mix.size()); ++i) p = std::max(p, std::abs(mix[i]));
    return p;
}

TEST(FinaleMix, TheLoudestSecondOfASeededFinaleStaysUnderFullScale) {
    const SoundBank bank = embedded_sound_bank();
    for (std::uint64_t seed : {0x9e3779b97f4a7c15ull, 0x2545f4914f6cdd1dull | 1, 77ull}) {
        SCOPED_TRACE(seed);
        // A 60 s show on a 1920 × 1080 display, stepped at 60 frames a second; the sound
        // thread gets each step's requests at that step's instant, as the loop posts them.
        Fireworks show = make_fireworks(1920.0f, 1080.0f, 1.0f, 60.0f, seed | 1);
        RecordingAudio audio;
        SoundPlayer player(&audio, bank);
        BangCounter counter;
        const Instant origin = at_ms(1000);
        player.hold(origin);
        for (std::int64_t frame = 1; frame <= 70 * 60 && !fireworks_finished(show); ++frame) {
            const StepSounds sounds = step_fireworks(show, 1.0f / 60.0f);
            audio.now = origin + Duration(frame * 1'000'000'000 / 60);
            post_step_sounds(sounds, counter, [&](SoundRequest r) { player.play(r, audio.now); });
        }
        ASSERT_GT(audio.voices.size(), 100u);
        for (auto& v : audio.voices) v.planned = Instant(v.planned - origin);

        // The loudest second of the finale (from 48 s on), by the energy of the mix as it
        // was before the budget (every voice at full volume).
        const std::vector<std::int64_t> on_time(audio.voices.size(), 0);
        const std::vector<float> raw = engine_mix(audio.voices, false, on_time);
        std::size_t loudest = 48 * kRate;
        double loudest_energy = -1.0;
        for (std::size_t from = 48 * kRate; from + kRate <= raw.size(); from += kPass) {
            double energy = 0.0;
            for (std::size_t i = from; i < from + kRate; i += 7) energy += raw[i] * raw[i];
            if (energy > loudest_energy) {
                loudest_energy = energy;
                loudest = from;
            }
        }
        // Without the budget that second goes well past full scale: the fault is real.
        const float raw_peak = peak(raw, loudest, loudest + kRate);
        EXPECT_GT(raw_peak, 1.5f);

        // With the gains the player set, nothing passes the ceiling, on time or with each
        // voice up to one more pass late.
        XorShift64 rng(seed | 1);
        std::vector<std::int64_t> late(audio.voices.size());
        for (auto& l : late) l = static_cast<std::int64_t>(rng.unit() * kPass);
        const std::vector<std::int64_t>* timings[] = {&on_time, &late};
        for (const auto* starts : timings) {
            const std::vector<float> mix = engine_mix(audio.voices, true, *starts);
            const float loudest_peak = peak(mix, loudest, loudest + kRate);
            EXPECT_LE(loudest_peak, 1.0f);                               // full scale
            EXPECT_LE(peak(mix, 0, mix.size()), kMixCeiling * 1.0001f);  // the whole show
            // And the finale is still loud: the budget turns newcomers down, not the show
            // off; its loudest second peaks above 80 % of a lone bang at the base level
            // (the bangs peak at 0.89 of full scale).
            EXPECT_GT(loudest_peak, 0.8f * kMixBaseLevel * 0.89f);
            std::printf(
                "seed %llx: loudest second at %.2f s, peak %.3f without the budget, %.3f with it\n",
                static_cast<unsigned long long>(seed), static_cast<double>(loudest) / kRate,
                static_cast<double>(raw_peak), static_cast<double>(loudest_peak));
        }
        // A lone burst plays at the base level.
        EXPECT_FLOAT_EQ(audio.voices.front().gain, kMixBaseLevel);
    }
}

}  // namespace
}  // namespace nivora
