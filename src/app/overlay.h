#pragma once
// One overlay: a transparent, click-through window over a display's work area, with its
// show/hide fade, its over/beneath-windows switch and the soft-dot sprites drawn into
// it. The window system part is the platform's OverlayWindow; the rules are here.
#include <cstdint>
#include <memory>
#include <optional>

#include "base/result.h"
#include "base/time.h"
#include "platform/displays.h"
#include "render/glow_dot.h"

namespace nivora {

struct Overlay {
    std::uint64_t zorder_state = 0;  // 1: placed directly below `placed_below`
    WindowHandle placed_below = 0;
    std::optional<Instant> fade_start;
    float fade_from = 0.0f;
    bool fade_to_visible = false;
    std::optional<Instant> switch_start;
    float switch_from = 1.0f;
    bool switch_to_topmost = false;
    bool switched = false;
    GlowDotCache sprite_cache;
    std::uint32_t width = 0, height = 0;
    std::unique_ptr<OverlayWindow> window;
    MonitorInfo display;
    float switch_opacity = 1.0f;
    float visible_opacity = 1.0f;
    bool topmost = false;
    bool shown = false;
    bool requested_visible = false;
    std::uint8_t applied_alpha = 255;
};

// Pixel width and height of a work rectangle: each truncated toward zero into 32 bits,
// saturating, NaN as 0; negative sizes count as 0.
std::uint32_t work_pixels(double from, double to);

// A hidden overlay on `display`. It is excluded from screen capture when allowed and the
// user has not asked for the effects to show in screenshots (the capture_visible flag).
Result<Overlay> create_overlay(Displays& displays, const MonitorInfo& display, bool topmost,
                               bool may_exclude_from_capture);

void set_visible(Overlay& overlay, bool visible, Instant now);
void set_topmost(Overlay& overlay, bool topmost, Instant now);
// Advances both fades and applies the resulting window alpha; once per loop pass.
void tick(Overlay& overlay, Instant now);
// In beneath-windows mode, keeps the overlay directly below `window`.
void place_beneath(Overlay& overlay, bool found, WindowHandle window);
Result<> set_capture_visible(Overlay& overlay, bool visible);

// Starts a frame: the canvas cleared to fully transparent.
void begin_frame(Overlay& overlay);
// Ends drawing and presents; the first failure is returned.
Result<> end_frame(Overlay& overlay);

Result<> draw_glow_dot(Overlay& overlay, float x, float y, std::uint32_t size, float opacity);

}  // namespace nivora
