/*
 * Builds one MonitorSlot per enumerated display, in display order, so slot i belongs to display i
 * and slot_displays returns them in that order. Each slot gets an overlay and a snow field seeded
 * from the wall clock.
 */
#include "app/monitor_slot.h"

#include <cstdint>
#include <utility>

#include "platform/ports.h"

namespace nivora {
namespace {

// A wall clock at or before zero gives seed 1, so the seed is never 0.
std::uint64_t base_seed(Clock& clock) {
    const auto ns = clock.wall_clock().count();
    return ns > 0 ? static_cast<std::uint64_t>(ns) : 1;
}

}  // namespace

Result<std::vector<MonitorSlot>> create_slots(Ports& ports, bool over_windows, float density,
                                              bool development) {
    const std::uint64_t seed = base_seed(ports.clock);
    std::vector<MonitorSlot> slots;
    const std::vector<MonitorInfo> displays = ports.displays.enumerate_monitors();
    for (std::size_t i = 0; i < displays.size(); ++i) {
        // over_windows becomes the overlay's topmost flag, and capture exclusion is allowed only
        // outside development.
        auto overlay = create_overlay(ports.displays, displays[i], over_windows, !development);
        // Returning the error destroys the slots already built, so the caller gets all of them or
        // none.
        if (!overlay) return std::unexpected(overlay.error());  // made slots drop with `slots`
        const float w = static_cast<float>(overlay->width);
        const float h = static_cast<float>(overlay->height);
        // Each display's seed is offset by 7919 times its index: display 0 uses the seed, display
        // 1 the seed plus 7919, so neighbouring displays get different flakes.
        SnowField field = make_snow_field(w, h, static_cast<float>(displays[i].scale),
                                          seed + static_cast<std::uint64_t>(i) * 7919u);
        set_intensity(field, density);
        slots.push_back(MonitorSlot{std::move(*overlay), std::move(field), SnowPainter{}});
    }
    // An empty display list is a failure, not an empty set of slots.
    if (slots.empty()) return fail("no displays");
    return slots;
}

std::vector<MonitorInfo> slot_displays(std::span<const MonitorSlot> slots) {
    std::vector<MonitorInfo> monitors;
    monitors.reserve(slots.size());
    for (const MonitorSlot& slot : slots) monitors.push_back(slot.overlay.display);
    return monitors;
}

}  // namespace nivora
