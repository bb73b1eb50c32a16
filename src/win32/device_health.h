#pragma once
// Which graphics adapter the overlays draw on, and what became of it. After a device loss
// (driver update, driver reset, remote session) the reason goes to the log; an overlay
// that had to settle for WARP, the CPU renderer, while a hardware adapter is present asks
// for a rebuild now and then, so the slots come back to the hardware once it answers.
#include <windows.h>

#include <d3d11.h>
#include <dxgi.h>

#include <cstdint>
#include <string>

namespace nivora {

// A real graphics adapter: neither a software adapter nor the Basic Render Driver.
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

// Milliseconds until a WARP overlay asks for its next try on the hardware: five seconds
// after the first landing on WARP, doubling with every further one, at most ten minutes.
std::uint64_t hardware_retry_delay_ms(std::uint32_t warp_landings);

// Process-wide bookkeeping of the overlays' devices: logs the adapter when it changes
// and counts consecutive landings on WARP while hardware is present (0 on hardware).
std::uint32_t note_device_adapter(const DeviceAdapter& adapter, bool hardware_present);

// Logs why a device was lost, when it was.
void log_device_removed(ID3D11Device* device, const DeviceAdapter& adapter);

}  // namespace nivora
