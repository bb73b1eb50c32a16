/*
 * Reports which adapter a Direct3D device runs on, and keeps the process-wide state that moves
 * overlays on WARP back to the hardware. device_adapter goes from the device through its DXGI
 * device and adapter to the adapter's description. note_device_adapter logs that adapter only when
 * the line changes and passes its WARP flag to the retry bookkeeping in g_retry; the plans it
 * returns are later claimed through hardware_try_due, and note_display_change resets that
 * bookkeeping. device_removed_text and log_device_removed turn a lost device's reason into a log
 * line.
 */
#include "win32/device_health.h"

#include <cstdio>
#include <string>

#include "maintenance/log.h"
#include "win32/com_ptr.h"
#include "win32/wide.h"

namespace nivora {

namespace {

// Microsoft's adapters are WARP or remote display, never a graphics card.
constexpr UINT kMicrosoftVendor = 0x1414;

// The cast to unsigned long matches %lX, so a failure code prints as its 32-bit pattern: 10
// characters plus the terminator fit in the 16-byte buffer.
std::string hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

// Every line begins with "overlay: drawing on ", so it never equals the empty start value and the
// first call always logs.
std::string g_logged_adapter;
HardwareRetry g_retry;  // main thread only: overlays are made and presented there

}  // namespace

bool is_hardware_adapter(const DXGI_ADAPTER_DESC1& desc) {
    if (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) return false;
    return desc.VendorId != kMicrosoftVendor;
}

// Each failed step returns the default DeviceAdapter: an empty description and warp false.
DeviceAdapter device_adapter(ID3D11Device* device) {
    DeviceAdapter out;
    if (!device) return out;
    Com<IDXGIDevice> dxgi;
    if (FAILED(device->QueryInterface(IID_IDXGIDevice, dxgi.put_void())) || !dxgi) return out;
    Com<IDXGIAdapter> adapter;
    if (FAILED(dxgi->GetAdapter(adapter.put())) || !adapter) return out;
    Com<IDXGIAdapter1> adapter1 = adapter.query<IDXGIAdapter1>(IID_IDXGIAdapter1);
    DXGI_ADAPTER_DESC1 desc{};
    if (!adapter1 || FAILED(adapter1->GetDesc1(&desc))) return out;
    out.description = narrow(desc.Description);
    out.warp = !is_hardware_adapter(desc);
    return out;
}

// Walks the adapters in order until DXGI_ERROR_NOT_FOUND; an adapter whose description cannot be
// read is skipped rather than ending the walk.
bool hardware_adapter_present() {
    Com<IDXGIFactory1> factory;
    if (FAILED(CreateDXGIFactory1(IID_IDXGIFactory1, factory.put_void())) || !factory) return false;
    for (UINT i = 0;; ++i) {
        Com<IDXGIAdapter1> adapter;
        if (factory->EnumAdapters1(i, adapter.put()) == DXGI_ERROR_NOT_FOUND || !adapter)
            return false;
        DXGI_ADAPTER_DESC1 desc{};
        if (SUCCEEDED(adapter->GetDesc1(&desc)) && is_hardware_adapter(desc)) return true;
    }
}

// The cast makes the case labels compare as unsigned. A known code gives name and code, e.g.
// 0x887A0006 gives "DXGI_ERROR_DEVICE_HUNG (0x887A0006)"; any other gives the hex alone.
std::string device_removed_text(HRESULT reason) {
    const char* name = nullptr;
    switch (static_cast<std::uint32_t>(reason)) {
        case 0x00000000u:
            name = "not removed";
            break;
        case 0x887A0005u:
            name = "DXGI_ERROR_DEVICE_REMOVED";
            break;
        case 0x887A0006u:
            name = "DXGI_ERROR_DEVICE_HUNG";
            break;
        case 0x887A0007u:
            name = "DXGI_ERROR_DEVICE_RESET";
            break;
        case 0x887A0020u:
            name = "DXGI_ERROR_DRIVER_INTERNAL_ERROR";
            break;
        case 0x887A0001u:
            name = "DXGI_ERROR_INVALID_CALL";
            break;
        default:
            break;
    }
    return name ? std::string(name) + " (" + hex(reason) + ")" : hex(reason);
}

std::optional<HardwareRetryPlan> note_device_adapter(const DeviceAdapter& adapter,
                                                     bool hardware_present) {
    const std::string line = "overlay: drawing on " + adapter.description +
                             (adapter.warp ? " (WARP, the CPU renderer)" : "");
    if (line != g_logged_adapter) {
        g_logged_adapter = line;
        log_line(line);
    }
    auto plan = note_landing(g_retry, adapter.warp, hardware_present);
    // No plan while on WARP with hardware present means the tries are used up; gave_up_logged
    // keeps this line to one entry while it stays set.
    if (!plan && adapter.warp && hardware_present && !g_retry.gave_up_logged) {
        g_retry.gave_up_logged = true;
        log_line("overlay: the hardware failed " + std::to_string(kHardwareTriesMax) +
                 " tries; staying on WARP until the displays change");
    }
    return plan;
}

bool hardware_try_due(const HardwareRetryPlan& plan) {
    return claim_hardware_try(g_retry, plan);
}

void note_display_change() {
    hardware_retry_display_changed(g_retry);
}

void log_device_removed(ID3D11Device* device, const DeviceAdapter& adapter) {
    if (!device) return;
    const HRESULT reason = device->GetDeviceRemovedReason();
    // S_OK means the device was not lost, so nothing is logged.
    if (reason == S_OK) return;
    log_line("overlay: device lost: " + device_removed_text(reason) + " on " + adapter.description);
}

}  // namespace nivora
