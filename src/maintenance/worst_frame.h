#pragma once
// SNOW_FRAMES: once per wall-clock second, the worst frame time since the previous print
// goes to the standard error stream as "[frames] worst N ms".
#include <atomic>
#include <cstdint>
#include <optional>

namespace nivora {

struct WorstFrameWindow {
    std::atomic<std::uint32_t> worst_ms{0};     // the longest frame since the last print
    std::atomic<std::uint64_t> last_second{0};  // the Unix second of the latest frame
};

// The process's window.
WorstFrameWindow& worst_frame_window();

// A frame time as whole milliseconds: the fraction dropped, negative (and NaN) as 0,
// beyond the range as the largest value.
std::uint32_t whole_milliseconds(float frame_ms);

// Records one frame at `unix_second`. When that second differs from the previous frame's,
// returns the worst time since the last print — this frame included — and starts over.
std::optional<std::uint32_t> note_frame_time(WorstFrameWindow& window, float frame_ms,
                                             std::uint64_t unix_second);

// Whether SNOW_FRAMES is set (to anything); looked up at every call.
bool frames_requested();

// For every frame of the main loop: while SNOW_FRAMES is set, records it in the process's
// window and prints the worst time when a new second begins. `wall_clock_ns` is the time
// since 1970 in nanoseconds.
void note_frame_time(float frame_ms, std::int64_t wall_clock_ns);

}  // namespace nivora
