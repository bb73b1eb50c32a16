#pragma once
// Which graphics adapter the overlays draw on, and what became of it. After a device loss
// (driver update, driver reset, remote session) the reason goes to the log; an overlay
// that had to settle for WARP, the CPU renderer, while a hardware adapter is present asks
// for a rebuild now and then, so the slots come back to the hardware once it answers.
#include <windows.h>

#include <d3d11.h>
#include <dxgi.h>

#include <cstdint>
#include <optional>
#include <string>

#include "app/hardware_retry.h"

namespace nivora {

// A real graphics adapter: not a software adapter, and not one of Microsoft's (vendor
// 0x1414: the Basic Render Driver and the other faces of WARP and remote display).
bool is_hardware_adapter(const DXGI_ADAPTER_DESC1& desc);

// How a device runs: its adapter's description and whether that is WARP.
struct DeviceAdapter {
    std::string description;
    bool warp = false;
};
DeviceAdapter device_adapter(ID3D11Device* device);

// Some hardware adapter is present on this system now.
bool hardware_adapter_present();

// The name of a device-removed reason (GetDeviceRemovedReason), with its code.
std::string device_removed_text(HRESULT reason);

// Process-wide bookkeeping of the overlays' devices: logs the adapter when it changes,
// and for a device on WARP while hardware is present plans its try back to the hardware
// (none once three tries have landed on WARP again, until the displays change).
std::optional<HardwareRetryPlan> note_device_adapter(const DeviceAdapter& adapter,
                                                     bool hardware_present);

// An overlay's planned try has come: true when the rebuild is to be asked for now.
bool hardware_try_due(const HardwareRetryPlan& plan);

// The displays changed (WM_DISPLAYCHANGE): the tries back to the hardware begin anew.
void note_display_change();

// Logs why a device was lost, when it was.
void log_device_removed(ID3D11Device* device, const DeviceAdapter& adapter);

}  // namespace nivora
