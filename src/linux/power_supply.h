#pragma once
// Whether the computer runs on its battery, from the kernel's power supply class
// (/sys/class/power_supply/<name>/type, online, status, scope).
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nivora {

// One supply as its files read; a file that cannot be read is empty (online: nullopt).
struct PowerSupply {
    std::string type;  // "Mains", "Battery", "UPS", "USB", ...
    std::optional<bool> online;
    std::string status;  // "Charging", "Discharging", "Full", "Not charging", "Unknown"
    std::string scope;   // "Device" for a mouse's or a headset's own battery
};

// Every supply in `folder`, in the folder's own order (the answer below does not depend
// on it); none when the folder cannot be listed. Supplies whose type cannot be read are
// left out.
std::vector<PowerSupply> read_power_supplies(const std::filesystem::path& folder);

// False when a supply brings power from outside (a mains or USB supply online, a UPS
// online and not discharging, a system battery charging); otherwise true when a system
// battery or a UPS discharges; otherwise false when a system battery is full or held at
// its charge limit (it is plugged in); otherwise true when a mains supply is offline
// while a system battery is there; nullopt when nothing tells (no supplies, only
// peripherals' batteries, unreadable files).
std::optional<bool> on_battery(std::span<const PowerSupply> supplies);

// The two together over a folder such as /sys/class/power_supply.
std::optional<bool> on_battery_in(const std::filesystem::path& folder);

}  // namespace nivora
