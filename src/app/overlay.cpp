/*
 * Drives an Overlay's two opacity animations, the show/hide fade and the over/beneath-windows
 * switch. tick multiplies them into the window's alpha. set_visible and set_topmost only record a
 * start time and a target. tick is called each pass to advance both animations. It hides the
 * window when a fade-out ends and changes the z-order band at the midpoint of a switch, while the
 * overlay is invisible. The frame functions wrap the window's canvas.
 */
#include "app/overlay.h"

#include <algorithm>

#include "app/signal_flags.h"
#include "base/numeric.h"
#include "render/canvas.h"

namespace nivora {

namespace {

// The fade lasts 0.42 s; each half of a switch lasts 0.16 s, so a full switch takes 0.32 s.
constexpr float kFadeSeconds = 0.42f;
constexpr float kSwitchSeconds = 0.16f;

float seconds_since(Instant start, Instant now) {
    return static_cast<float>(to_seconds(now - start));
}

void apply_alpha(Overlay& o) {
    // Both opacities multiply: a switch at 0.4 with full visibility gives alpha 102.
    float a = o.switch_opacity * o.visible_opacity * 255.0f;
    const auto alpha = static_cast<std::uint8_t>(std::clamp(round_sat<int>(a), 0, 255));
    // The window is not called when the byte is unchanged, so a settled overlay costs no call per
    // pass.
    if (alpha == o.applied_alpha) return;
    o.applied_alpha = alpha;
    o.window->set_alpha(alpha);
}

}  // namespace

std::uint32_t work_pixels(double from, double to) {
    const std::int32_t n = saturate_cast<std::int32_t>(to - from);
    return n > 0 ? static_cast<std::uint32_t>(n) : 0u;
}

Result<Overlay> create_overlay(Displays& displays, const MonitorInfo& display, bool topmost,
                               bool may_exclude_from_capture) {
    // Showing effects in screenshots, through the capture_visible flag, overrides the permission
    // to exclude the overlay from capture.
    const bool exclude = may_exclude_from_capture && !level(signal_flags().capture_visible);
    auto window = displays.create_overlay_window(display, topmost, exclude);
    if (!window) return std::unexpected(window.error());
    Overlay o;
    o.window = std::move(*window);
    o.display = display;
    o.width = work_pixels(display.work.left, display.work.right);
    o.height = work_pixels(display.work.top, display.work.bottom);
    o.topmost = topmost;
    return o;
}

void set_visible(Overlay& o, bool visible, Instant now) {
    // Asking again for the visibility already requested does not restart a running fade.
    if (visible == o.requested_visible) return;
    o.requested_visible = visible;
    float from = o.visible_opacity;
    // On first show, alpha 0 is applied before show(), so the window never flashes opaque.
    // zorder_state is reset so place_beneath places it again.
    if (visible && !o.shown) {
        o.shown = true;
        o.visible_opacity = 0.0f;
        apply_alpha(o);  // the window appears fully transparent, then fades in
        o.window->show();
        o.zorder_state = 0;
        from = 0.0f;
    }
    // A reversal mid-fade starts from the current opacity: a fade-out caught at 0.6 fades back in
    // from 0.6 with no jump.
    o.fade_start = now;
    o.fade_from = from;
    o.fade_to_visible = visible;
}

void set_topmost(Overlay& o, bool topmost, Instant now) {
    // A switch that is already running restarts from its current opacity even when the target
    // equals the current band.
    if (topmost == o.topmost && !o.switch_start) return;
    o.switch_start = now;
    o.switch_from = o.switch_opacity;
    o.switch_to_topmost = topmost;
    o.switched = false;
}

void tick(Overlay& o, Instant now) {
    if (o.fade_start) {
        const float c = std::min(seconds_since(*o.fade_start, now) / kFadeSeconds, 1.0f);
        // Smoothstep of the linear progress: c = 0.25 gives s = 0.15625, and c = 0.5 gives s =
        // 0.5.
        const float s = c * c * (3.0f - 2.0f * c);
        if (o.fade_to_visible) {
            o.visible_opacity = o.fade_from + (1.0f - o.fade_from) * s;
            if (c >= 1.0f) o.fade_start.reset();
        } else {
            o.visible_opacity = o.fade_from * (1.0f - s);
            if (c >= 1.0f) {
                o.fade_start.reset();
                // The window is hidden only when the fade-out ends; clearing shown makes the next
                // show start from transparent again.
                o.shown = false;
                o.zorder_state = 0;
                o.window->hide();
            }
        }
    }
    if (o.switch_start) {
        const float e = seconds_since(*o.switch_start, now);
        const float d = e / kSwitchSeconds;
        const float s = smoothstep(std::min(d, 1.0f));
        if (!o.switched) {
            o.switch_opacity = (1.0f - s) * o.switch_from;
            // In the first half the opacity falls to zero; restarting switch_start here times the
            // second half from zero.
            if (d >= 1.0f) {
                // Invisible now: change the z-order band, then fade back in.
                o.window->set_topmost(o.switch_to_topmost);
                o.topmost = o.switch_to_topmost;
                o.zorder_state = 0;
                o.switched = true;
                o.switch_start = now;
            }
        } else {
            // The second half rises from 0 to 1 whatever switch_from was.
            o.switch_opacity = s;
            if (e >= kSwitchSeconds) {
                o.switch_opacity = 1.0f;
                o.switch_start.reset();
            }
        }
    }
    apply_alpha(o);
}

void place_beneath(Overlay& o, bool found, WindowHandle window) {
    // Placement applies only to a shown overlay in beneath-windows mode with a window found.
    if (!found || !o.shown || o.topmost) return;
    // When the overlay is already directly below the same window, the call is skipped; if another
    // window slipped between them, it is placed again.
    if (o.zorder_state == 1 && o.placed_below == window && o.window->window_above() == window)
        return;
    o.window->place_below(window);
    o.zorder_state = 1;
    o.placed_below = window;
}

Result<> set_capture_visible(Overlay& o, bool visible) {
    return o.window->set_capture_visible(visible);
}

void begin_frame(Overlay& o) {
    Canvas& canvas = o.window->canvas();
    canvas.begin_draw();
    canvas.clear(Color{0.0f, 0.0f, 0.0f, 0.0f});
}

Result<> end_frame(Overlay& o) {
    // A failed end_draw is returned without presenting.
    if (auto drawn = o.window->canvas().end_draw(); !drawn) return drawn;
    return o.window->present();
}

Result<> draw_glow_dot(Overlay& o, float x, float y, std::uint32_t size, float opacity) {
    return nivora::draw_glow_dot(o.window->canvas(), o.sprite_cache, x, y, size, opacity);
}

}  // namespace nivora
