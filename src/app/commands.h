#pragma once
// Everything the user can ask for: a click in the menu, or in the development profile
// the demo-command file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "app/settings.h"

namespace nivora {

namespace cmd {
struct Toggle {};
struct SetIntensity {
    Intensity level = Intensity::Medium;
};
struct Clear {};
struct OverWindows {};
struct Frost {};
struct FrostAfter {
    std::uint32_t minutes = 5;
};
struct FreezeNow {};
struct Salute {};
struct SaluteSound {};
struct Wallpaper {};
struct Autostart {};
struct About {};
struct Channel {};
struct Update {};
struct Support {};
struct Screenshots {};
struct CheckUpdates {};
struct SendReport {};
struct Quit {};
}  // namespace cmd

using TrayCommand =
    std::variant<cmd::Toggle, cmd::SetIntensity, cmd::Clear, cmd::OverWindows, cmd::Frost,
                 cmd::FrostAfter, cmd::FreezeNow, cmd::Salute, cmd::SaluteSound, cmd::Wallpaper,
                 cmd::Autostart, cmd::About, cmd::Channel, cmd::Update, cmd::Support,
                 cmd::Screenshots, cmd::CheckUpdates, cmd::SendReport, cmd::Quit>;

// "Toggle", "Intensity(High)", "FrostAfter(10)": what the log says after "menu: ".
std::string command_name(const TrayCommand& command);

// What performing a command means for the loop afterwards (the loop performs them).
enum class CommandOutcome : std::uint8_t { Continue, Shutdown };

// What the development profile's demo-command file asked for.
struct DemoRequest {
    std::optional<TrayCommand> command;  // "freeze" and "salute"
    bool midnight = false;               // a pretend New Year: the countdown begins shortly
};

// The development profile's demo-command file in `data_folder`: read, delete, trim;
// "midnight" asks for the pretend New Year, "freeze" and "salute" are commands, "crash"
// ends the program through the fatal-error path.
DemoRequest demo_command(const std::filesystem::path& data_folder);

// The trimmed text as a demo command, or nullopt (also for "midnight", which the caller
// handles itself).
std::optional<TrayCommand> parse_demo_command(std::string_view text);
std::string_view trim_white_space(std::string_view text);

}  // namespace nivora
