/*
 * Reads each supply's type, online, status and scope files from sysfs into PowerSupply records,
 * and on_battery then weighs them. Evidence of outside power returns false at once. Otherwise,
 * once the whole list has been seen, a discharge, then a held battery, then an offline mains
 * supply decides, in that order.
 */
#include "linux/power_supply.h"

#include <fstream>

namespace nivora {
namespace {

// A sysfs attribute's first line without its newline and spaces; empty when it cannot
// be read (missing, a folder, no permission).
std::string attribute(const std::filesystem::path& file) {
    // The error_code overloads turn a missing or unreadable entry into an empty answer instead of
    // an exception.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return {};
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    // Trims the line: "Discharging" read with trailing spaces gives "Discharging", and a line of
    // only blanks gives empty.
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = line.find_last_not_of(" \t\r");
    return line.substr(first, last - first + 1);
}

bool is_system_battery(const PowerSupply& s) {
    // A battery whose scope cannot be read has an empty scope, so it counts as the system's own.
    return s.type == "Battery" && s.scope != "Device";
}

}  // namespace

std::vector<PowerSupply> read_power_supplies(const std::filesystem::path& folder) {
    std::vector<PowerSupply> supplies;
    std::error_code ec;
    // If listing fails part way, the loop stops and keeps the supplies read so far.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::filesystem::path entry = it->path();
        PowerSupply s;
        s.type = attribute(entry / "type");
        if (s.type.empty()) continue;
        const std::string online = attribute(entry / "online");
        // Any other value leaves online as nullopt.
        if (online == "1") s.online = true;
        if (online == "0") s.online = false;
        s.status = attribute(entry / "status");
        s.scope = attribute(entry / "scope");
        supplies.push_back(std::move(s));
    }
    return supplies;
}

std::optional<bool> on_battery(std::span<const PowerSupply> supplies) {
    bool discharging = false, held = false, mains_offline = false, system_battery = false;
    for (const PowerSupply& s : supplies) {
        if (s.type == "Battery") {
            if (!is_system_battery(s)) continue;
            system_battery = true;
            // A charging system battery proves outside power whatever the other supplies say, so
            // the result does not depend on their order.
            if (s.status == "Charging") return false;
            if (s.status == "Discharging") discharging = true;
            // A full battery or one held below its limit is plugged in, unless a second
            // battery says it is the one giving power.
            if (s.status == "Full" || s.status == "Not charging") held = true;
        } else if (s.type == "UPS") {
            if (s.status == "Discharging") {
                discharging = true;
            } else if (s.online == true) {
                return false;
            }
        } else if (s.online == true) {
            return false;  // mains, USB and the like
        } else if (s.online == false && s.type == "Mains") {
            mains_offline = true;
        }
    }
    // For example, one battery "Full" and another "Discharging" give true, because the discharge
    // is weighed before the held battery.
    if (discharging) return true;
    if (held) return false;
    if (mains_offline && system_battery) return true;
    return std::nullopt;
}

std::optional<bool> on_battery_in(const std::filesystem::path& folder) {
    const std::vector<PowerSupply> supplies = read_power_supplies(folder);
    return on_battery(supplies);
}

}  // namespace nivora
