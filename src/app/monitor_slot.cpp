#include "app/monitor_slot.h"

namespace nivora {

std::vector<MonitorInfo> slot_displays(std::span<const MonitorSlot> slots) {
    std::vector<MonitorInfo> monitors;
    monitors.reserve(slots.size());
    for (const MonitorSlot& slot : slots) monitors.push_back(slot.overlay.display);
    return monitors;
}

}  // namespace nivora
