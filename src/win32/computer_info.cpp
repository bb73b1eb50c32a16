/*
 * Gathers facts about the machine. The Windows build comes from ntdll's RtlGetVersion, the edition
 * and display version from the registry, and each DXGI adapter's name, dedicated memory, software
 * flag and driver version from DXGI. Physical memory, hardware thread count and power source are
 * added at the end. A part that cannot be read keeps its default, and the rest of the sample still
 * goes ahead.
 */
#include "win32/computer_info.h"

#include <dxgi.h>
#include <windows.h>

#include <thread>

#include "win32/wide.h"

namespace nivora {

using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);

// RtlGetVersion tells the truth whatever the manifest says; GetVersionEx does not.
std::uint32_t windows_build_number() {
    // ntdll is already loaded in every process, so GetModuleHandleW is enough and no LoadLibrary
    // reference has to be released.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return 0;
    auto fn = reinterpret_cast<RtlGetVersionFn>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (!fn) return 0;
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    // RtlGetVersion returns an NTSTATUS, and 0 means success. Any other value yields build 0.
    if (fn(&info) != 0) return 0;
    return info.dwBuildNumber;
}

namespace {

std::string current_version_value(const wchar_t* name) {
    const wchar_t* key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    DWORD bytes = 0;
    // The first call only asks for the size in bytes, including the terminating null. A missing
    // value, or one too short to hold a single character, gives an empty string.
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
            ERROR_SUCCESS ||
        bytes < sizeof(wchar_t))
        return {};
    std::wstring value(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, value.data(), &bytes) !=
        ERROR_SUCCESS)
        return {};
    // The buffer was sized for the stored data, so the trailing null characters are trimmed before
    // conversion.
    value.resize(wcsnlen(value.c_str(), value.size()));
    return narrow(value);
}

// A local owner that releases the interface on scope exit. Copying is deleted so that the
// reference can never be released twice.
template <class T>
struct Com {
    T* p = nullptr;
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() {
        if (p) p->Release();
    }
};

std::vector<AdapterFacts> graphics_adapters() {
    std::vector<AdapterFacts> out;
    Com<IDXGIFactory1> factory;
    if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory.p))))
        return out;
    for (UINT i = 0;; ++i) {
        Com<IDXGIAdapter1> adapter;
        // Enumeration ends at the first index DXGI no longer knows. An adapter whose description
        // cannot be read is skipped, but the loop goes on to the next one.
        if (factory.p->EnumAdapters1(i, &adapter.p) == DXGI_ERROR_NOT_FOUND) break;
        if (!adapter.p) break;
        DXGI_ADAPTER_DESC1 desc{};
        if (FAILED(adapter.p->GetDesc1(&desc))) continue;
        AdapterFacts facts;
        facts.description =
            narrow(std::wstring_view(desc.Description, wcsnlen(desc.Description, 128)));
        facts.dedicated_video_memory = desc.DedicatedVideoMemory;
        facts.software = (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0;
        LARGE_INTEGER umd{};
        // Asking CheckInterfaceSupport for IDXGIDevice returns the user-mode driver version in
        // umd. When the call fails, the version stays at its default.
        if (SUCCEEDED(adapter.p->CheckInterfaceSupport(__uuidof(IDXGIDevice), &umd)))
            facts.driver_version = static_cast<std::uint64_t>(umd.QuadPart);
        out.push_back(std::move(facts));
    }
    return out;
}

}  // namespace

ComputerFacts sample_computer_facts() {
    ComputerFacts facts;
    facts.build_number = windows_build_number();
    facts.edition = current_version_value(L"EditionID");
    facts.display_version = current_version_value(L"DisplayVersion");
    facts.adapters = graphics_adapters();
    MEMORYSTATUSEX memory{};
    memory.dwLength = sizeof memory;
    if (GlobalMemoryStatusEx(&memory)) facts.total_physical_memory = memory.ullTotalPhys;
    facts.hardware_threads = std::thread::hardware_concurrency();
    SYSTEM_POWER_STATUS power{};
    // Only a reported offline AC line means battery; a failed call counts as mains.
    facts.on_battery = GetSystemPowerStatus(&power) && power.ACLineStatus == 0;
    return facts;
}

}  // namespace nivora
