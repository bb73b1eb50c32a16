#pragma once
// Everything the user can ask for: a click in the menu, or in the development profile
// the demo-command file.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "app/settings.h"

namespace nivora {

struct LoopState;
struct Ports;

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

// What performing a command means for the loop afterwards.
enum class CommandOutcome : std::uint8_t { Continue, Shutdown };

CommandOutcome perform(const TrayCommand& command, LoopState& state, Ports& ports);

// After a problem report: its page opens when it was sent.
void on_report_finished(LoopState& state, Ports& ports);

// Each pass while snow is switching off: done when every slot has cleared, is hidden or
// is covered by a window.
void check_switch_off_done(LoopState& state, Ports& ports);
// Snow is off from here on: the overlays hide with the next visibility decision. A
// rebuild during the clear-out ends it this way too, since its fresh slots hold no snow.
void finish_switch_off(LoopState& state);

// The development profile's demo-command file: read, delete, trim; "midnight" sets the
// pretend New Year, "freeze" and "salute" are commands, "crash" ends the program through
// the fatal-error path.
std::optional<TrayCommand> demo_command(LoopState& state, Ports& ports);

// The trimmed text as a demo command, or nullopt (also for "midnight", which the caller
// handles itself).
std::optional<TrayCommand> parse_demo_command(std::string_view text);
std::string_view trim_white_space(std::string_view text);

}  // namespace nivora
