#pragma once
// What the main thread asks the sound thread to play after a step of a show: one of
// eleven bangs, taken in turn across the whole process, for every burst, then the
// crackle for every glitter burst.
#include <atomic>
#include <cstdint>

#include "fireworks/fireworks.h"

namespace nivora {

inline constexpr std::uint64_t kBangSounds = 11;

struct SoundRequest {
    enum class Kind : std::uint8_t { Bang, Crackle };
    Kind kind = Kind::Bang;
    std::uint64_t index = 0;  // which bang, 0..10; 0 for the crackle

    static constexpr SoundRequest bang(std::uint64_t i) { return {Kind::Bang, i}; }
    static constexpr SoundRequest crackle() { return {Kind::Crackle, 0}; }
    friend constexpr bool operator==(const SoundRequest&, const SoundRequest&) = default;
};

// Counts bangs so that consecutive bursts, even of different shows, play the bangs in
// turn. The main thread is its only user; it is atomic because it is process-wide.
struct BangCounter {
    std::atomic<std::uint64_t> count{0};

    // The bang to play next; advances the counter.
    std::uint64_t take() { return count.fetch_add(1, std::memory_order_relaxed) % kBangSounds; }
};

// The process-wide bang counter, starting at 0.
BangCounter& bang_counter();

// Calls post(SoundRequest) for what one step produced: all its bangs first, then all its
// crackles.
template <class Post>
void post_step_sounds(StepSounds sounds, BangCounter& counter, Post&& post) {
    for (std::uint64_t i = 0; i < sounds.bangs; ++i) post(SoundRequest::bang(counter.take()));
    for (std::uint64_t i = 0; i < sounds.crackles; ++i) post(SoundRequest::crackle());
}

}  // namespace nivora
