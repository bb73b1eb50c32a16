/*
 * Counts work frames slower than a limit over one-minute windows, remembers what ran during the
 * worst one, and logs one summary line per minute that had any.
 */
#include "app/slow_frames.h"

#include <algorithm>

#include "base/text.h"
#include "maintenance/log.h"

namespace nivora {
namespace {

std::string on_off(bool on) {
    return on ? "on" : "off";
}

}  // namespace

float slow_frame_limit_ms(std::uint32_t divider, std::uint32_t refresh_hz) {
    return std::max(3.0f * static_cast<float>(divider) * 1000.0f / static_cast<float>(refresh_hz),
                    50.0f);
}

void note_frame_interval(SlowFrames& slow, float interval_ms, float limit_ms,
                         const SlowFrameScene& scene) {
    // Written as a negated comparison, so a NaN interval is not counted.
    if (!(interval_ms > limit_ms)) return;
    ++slow.count;
    if (interval_ms > slow.worst_ms) {
        slow.worst_ms = interval_ms;
        slow.description = "frost " + on_off(scene.frost) + ", fireworks " +
                           on_off(scene.fireworks) + ", wallpaper " + on_off(scene.wallpaper) +
                           ", over windows " + on_off(scene.over_windows);
    }
}

void end_slow_minute_if_due(SlowFrames& slow, Instant now) {
    if (now - slow.window_start < seconds(60)) return;
    if (slow.count > 0)
        log_line("slow frames: " + to_dec(slow.count) + " in the last minute, the worst " +
                 to_fixed(slow.worst_ms, 0) + " ms (" + slow.description + ")");
    // The state resets even when nothing was logged, so each window runs a full minute from now.
    slow.count = 0;
    slow.worst_ms = 0.0f;
    slow.description.clear();
    slow.window_start = now;
}

}  // namespace nivora
