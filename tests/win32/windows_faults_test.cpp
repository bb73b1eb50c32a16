// Faults a real Windows would show: capture exclusion before Windows 10 2004, DPI
// awareness fixed before start-up, unreadable input times, disconnected sessions,
// queued input during the idle wait, and graphics devices lost or fallen back to WARP.
#include <gtest/gtest.h>

#include <windows.h>
#include <wtsapi32.h>

#include <chrono>

#include "app/signal_flags.h"
#include "win32/app_window.h"
#include "win32/capture_exclusion.h"
#include "win32/d2d_canvas.h"
#include "win32/device_health.h"
#include "win32/dpi_awareness.h"
#include "win32/system_win32.h"

namespace nivora {
namespace {

TEST(CaptureExclusion, OnlyFromWindows10Version2004On) {
    struct Case {
        std::uint32_t build;
        bool capture_visible;
        DWORD affinity;
    } cases[] = {
        {19041, false, WDA_EXCLUDEFROMCAPTURE},  // Windows 10 2004
        {22631, false, WDA_EXCLUDEFROMCAPTURE},  // Windows 11
        {19041, true, WDA_NONE},
        // Before 2004 the value means WDA_MONITOR: black in every capture.
        {19040, false, WDA_NONE},
        {18363, false, WDA_NONE},  // 1909
        {0, false, WDA_NONE},      // unknown build
    };
    for (const Case& c : cases) {
        EXPECT_EQ(capture_affinity(c.capture_visible, c.build), c.affinity) << c.build;
        EXPECT_EQ(capture_exclusion_available(c.build), c.build >= 19041) << c.build;
    }
    EXPECT_GT(running_windows_build(), 0u);
}

// Fake system functions: each call is recorded and answers as the case says.
struct FakeDpi {
    DWORD context_errors[2] = {0, 0};  // per call: 0 succeeds, else fails with this error
    HRESULT awareness_result = S_OK;
    int context_calls = 0;
    DPI_AWARENESS_CONTEXT contexts[2] = {};
    int awareness_calls = 0;
};
FakeDpi g_fake;

BOOL WINAPI fake_set_context(DPI_AWARENESS_CONTEXT context) {
    const int i = g_fake.context_calls++;
    if (i < 2) g_fake.contexts[i] = context;
    const DWORD error = i < 2 ? g_fake.context_errors[i] : ERROR_GEN_FAILURE;
    if (error == 0) return TRUE;
    SetLastError(error == 0xFFFFFFFF ? 0 : error);  // all ones: fails without an error
    return FALSE;
}
HRESULT WINAPI fake_set_awareness(PROCESS_DPI_AWARENESS) {
    ++g_fake.awareness_calls;
    return g_fake.awareness_result;
}

TEST(DpiAwareness, AlreadySetCountsAsDoneAndMissingFunctionsFallBack) {
    struct Case {
        const char* name;
        bool context_exists, awareness_exists;
        DWORD context_errors[2];
        HRESULT awareness_result;
        DWORD outcome;
        int context_calls, awareness_calls;
    } cases[] = {
        {"set", true, true, {0, 0}, S_OK, 0, 1, 0},
        {"already set by a manifest", true, true, {ERROR_ACCESS_DENIED, 0}, S_OK, 0, 1, 0},
        {"version 2 unknown, version 1 set",
         true,
         true,
         {ERROR_INVALID_PARAMETER, 0},
         S_OK,
         0,
         2,
         0},
        {"version 2 unknown, already set",
         true,
         true,
         {ERROR_INVALID_PARAMETER, ERROR_ACCESS_DENIED},
         S_OK,
         0,
         2,
         0},
        {"version 2 unknown, version 1 fails",
         true,
         true,
         {ERROR_INVALID_PARAMETER, ERROR_NOT_ENOUGH_MEMORY},
         S_OK,
         ERROR_NOT_ENOUGH_MEMORY,
         2,
         0},
        {"a real failure",
         true,
         true,
         {ERROR_NOT_ENOUGH_MEMORY, 0},
         S_OK,
         ERROR_NOT_ENOUGH_MEMORY,
         1,
         0},
        {"fails without an error", true, true, {0xFFFFFFFF, 0}, S_OK, 0, 1, 0},
        {"no context function", false, true, {0, 0}, S_OK, 0, 0, 1},
        {"no context function, already set", false, true, {0, 0}, E_ACCESSDENIED, 0, 0, 1},
        {"no context function, fails",
         false,
         true,
         {0, 0},
         E_INVALIDARG,
         static_cast<DWORD>(E_INVALIDARG),
         0,
         1},
        {"neither function", false, false, {0, 0}, S_OK, ERROR_PROC_NOT_FOUND, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_fake = FakeDpi{};
        g_fake.context_errors[0] = c.context_errors[0];
        g_fake.context_errors[1] = c.context_errors[1];
        g_fake.awareness_result = c.awareness_result;
        DpiAwarenessCalls calls;
        if (c.context_exists) calls.set_context = &fake_set_context;
        if (c.awareness_exists) calls.set_awareness = &fake_set_awareness;
        EXPECT_EQ(make_per_monitor_dpi_aware(calls), c.outcome);
        EXPECT_EQ(g_fake.context_calls, c.context_calls);
        EXPECT_EQ(g_fake.awareness_calls, c.awareness_calls);
        if (c.context_calls >= 1) {
            EXPECT_EQ(g_fake.contexts[0], DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
        }
        if (c.context_calls >= 2) {
            EXPECT_EQ(g_fake.contexts[1], DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
        }
    }
    // The real functions are found by name on this system.
    EXPECT_NE(system_dpi_awareness_calls().set_context, nullptr);
}

TEST(Win32Input, AnUnreadableLastInputCountsAsInputJustNow) {
    EXPECT_EQ(last_input_or_now(std::uint32_t{1000}, 5000), 1000u);
    // Idle time = now − last input: 0, not the whole uptime.
    EXPECT_EQ(5000u - last_input_or_now(std::nullopt, 5000), 0u);
    EXPECT_EQ(last_input_or_now(std::nullopt, 0xFFFFFFF0u), 0xFFFFFFF0u);
}

TEST(Session, DisconnectedSessionsHideTheEffectsLikeALock) {
    struct Step {
        DWORD event;
        bool hides;
    } steps[] = {
        {WTS_REMOTE_DISCONNECT, true},
        {WTS_REMOTE_CONNECT, false},
        {WTS_CONSOLE_DISCONNECT, true},
        {WTS_CONSOLE_CONNECT, false},
        // Locked, then disconnected: reconnecting alone leaves the lock.
        {WTS_SESSION_LOCK, true},
        {WTS_REMOTE_DISCONNECT, true},
        {WTS_REMOTE_CONNECT, true},
        {WTS_SESSION_UNLOCK, false},
        // Disconnected while unlocked: an unlock does not bring the session back.
        {WTS_CONSOLE_DISCONNECT, true},
        {WTS_SESSION_UNLOCK, true},
        {WTS_CONSOLE_CONNECT, false},
        {WTS_SESSION_LOGON, false},
    };
    SessionState state;
    for (const Step& s : steps) {
        state = next_session_state(state, s.event);
        EXPECT_EQ(session_hides_effects(state), s.hides) << s.event;
    }

    // Through the application window: the lock flag follows.
    auto window = create_app_window();
    ASSERT_TRUE(window.has_value());
    SignalFlags& flags = signal_flags();
    SendMessageW(*window, WM_WTSSESSION_CHANGE, WTS_REMOTE_DISCONNECT, 0);
    EXPECT_TRUE(level(flags.locked));
    SendMessageW(*window, WM_WTSSESSION_CHANGE, WTS_REMOTE_CONNECT, 0);
    EXPECT_FALSE(level(flags.locked));
    // Registration works here, so there is nothing to log.
    EXPECT_EQ(session_registration_error(), 0u);
}

TEST(Win32MessagePump, IdleWaitWakesForInputAlreadyQueued) {
    static HWND window = CreateWindowExW(0, L"STATIC", L"queue", WS_POPUP, 0, 0, 10, 10, nullptr,
                                         nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    Win32MessagePump pump;
    pump.pump_messages();
    // A message that an earlier peek saw and left: without MWMO_INPUTAVAILABLE it no
    // longer counts as new, and the wait would sleep its full time.
    PostMessageW(window, WM_APP + 9, 0, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, window, WM_APP + 9, WM_APP + 9, PM_NOREMOVE));
    const auto start = std::chrono::steady_clock::now();
    pump.wait_for_messages(std::chrono::seconds(5));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    pump.pump_messages();
}

TEST(DeviceHealth, AdaptersRetriesAndRemovalReasons) {
    DXGI_ADAPTER_DESC1 gpu{};
    gpu.VendorId = 0x10DE;
    DXGI_ADAPTER_DESC1 basic{};
    basic.VendorId = 0x1414;
    basic.DeviceId = 0x8c;
    DXGI_ADAPTER_DESC1 software = gpu;
    software.Flags = DXGI_ADAPTER_FLAG_SOFTWARE;
    DXGI_ADAPTER_DESC1 other_microsoft = basic;
    other_microsoft.DeviceId = 0x8d;  // not the Basic Render Driver, still Microsoft's
    DXGI_ADAPTER_DESC1 other_vendor = basic;
    other_vendor.VendorId = 0x1415;
    EXPECT_TRUE(is_hardware_adapter(gpu));
    EXPECT_FALSE(is_hardware_adapter(basic));
    EXPECT_FALSE(is_hardware_adapter(software));
    EXPECT_FALSE(is_hardware_adapter(other_microsoft));
    EXPECT_TRUE(is_hardware_adapter(other_vendor));

    EXPECT_EQ(device_removed_text(static_cast<HRESULT>(0x887A0006)),
              "DXGI_ERROR_DEVICE_HUNG (0x887A0006)");
    EXPECT_EQ(device_removed_text(static_cast<HRESULT>(0x80004005)), "0x80004005");

    // A WARP device with hardware present plans a try back; three tries that land on
    // WARP again end them until the displays change; hardware starts them anew.
    const DeviceAdapter warp{"Microsoft Basic Render Driver", true};
    const DeviceAdapter hardware{"GPU", false};
    note_display_change();
    EXPECT_FALSE(note_device_adapter(warp, false).has_value());  // nothing better to go to
    for (std::uint32_t tries = 0; tries < kHardwareTriesMax; ++tries) {
        const auto plan = note_device_adapter(warp, true);
        ASSERT_TRUE(plan.has_value()) << tries;
        EXPECT_EQ(plan->delay_ms, 5000u << tries);
        EXPECT_TRUE(hardware_try_due(*plan));
        EXPECT_FALSE(hardware_try_due(*plan));  // a second overlay's plan for the same try
    }
    EXPECT_FALSE(note_device_adapter(warp, true).has_value());
    note_display_change();
    EXPECT_TRUE(note_device_adapter(warp, true).has_value());
    EXPECT_FALSE(note_device_adapter(hardware, true).has_value());

    // A real device names its adapter and is not lost.
    auto device = create_d3d_device();
    ASSERT_TRUE(device.has_value());
    EXPECT_FALSE(device_adapter(device->get()).description.empty());
    EXPECT_EQ((*device)->GetDeviceRemovedReason(), S_OK);
}

}  // namespace
}  // namespace nivora
