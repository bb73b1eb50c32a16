#pragma once
// Everything drawn on one display: the snow's overlay, field and painter, and the frost
// layer once the display has frozen.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "app/frost_layer.h"
#include "app/overlay.h"
#include "base/backoff.h"
#include "base/result.h"
#include "platform/displays.h"
#include "snow/field.h"
#include "snow/painter.h"

namespace nivora {

struct Ports;

struct MonitorSlot {
    Overlay overlay;
    SnowField snow;
    SnowPainter painter;  // owns geometries made with the overlay's canvas: dropped first
    std::unique_ptr<FrostLayer> frost;  // from the first freeze on
    Backoff frost_retry;                // after a frost layer could not be made
    // The work area lies under one window (beneath-windows mode, as of the last window
    // scan): the snow is neither stepped nor drawn.
    bool covered = false;
};

// A fresh set of slots for the current displays, all or nothing.
Result<std::vector<MonitorSlot>> create_slots(Ports& ports, bool over_windows, float density,
                                              bool development);

// The displays of the slots, in slot order.
std::vector<MonitorInfo> slot_displays(std::span<const MonitorSlot> slots);

}  // namespace nivora
