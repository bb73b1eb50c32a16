/*
 * Gives each tray command its log name and reads the development profile's demo-command file.
 * command_name visits the command variant with one overload per alternative. demo_command reads
 * and removes the file, trims it, and handles "crash" and "midnight" itself before passing the
 * rest to parse_demo_command.
 */
#include "app/commands.h"

#include <filesystem>

#include "base/fatal.h"
#include "base/file.h"
#include "base/text.h"

namespace nivora {

namespace {

// Medium, and any value other than Low and High, leaves the switch and reads "Medium".
std::string_view level_name(Intensity level) {
    switch (level) {
        case Intensity::Low:
            return "Low";
        case Intensity::High:
            return "High";
        case Intensity::Medium:
            break;
    }
    return "Medium";
}

// std::visit needs an overload for every alternative of TrayCommand, so a command added to the
// variant does not compile until it is named here.
struct NameOf {
    std::string operator()(const cmd::Toggle&) const { return "Toggle"; }
    std::string operator()(const cmd::SetIntensity& c) const {
        return "Intensity(" + std::string(level_name(c.level)) + ")";
    }
    std::string operator()(const cmd::Clear&) const { return "Clear"; }
    std::string operator()(const cmd::OverWindows&) const { return "OverWindows"; }
    std::string operator()(const cmd::Frost&) const { return "Frost"; }
    std::string operator()(const cmd::FrostAfter& c) const {
        return "FrostAfter(" + to_dec(c.minutes) + ")";
    }
    std::string operator()(const cmd::FreezeNow&) const { return "FreezeNow"; }
    std::string operator()(const cmd::Salute&) const { return "Salute"; }
    std::string operator()(const cmd::SaluteSound&) const { return "SaluteSound"; }
    std::string operator()(const cmd::Wallpaper&) const { return "Wallpaper"; }
    std::string operator()(const cmd::Autostart&) const { return "Autostart"; }
    std::string operator()(const cmd::About&) const { return "About"; }
    std::string operator()(const cmd::Channel&) const { return "Channel"; }
    std::string operator()(const cmd::Update&) const { return "Update"; }
    std::string operator()(const cmd::Support&) const { return "Support"; }
    std::string operator()(const cmd::Screenshots&) const { return "Screenshots"; }
    std::string operator()(const cmd::CheckUpdates&) const { return "CheckUpdates"; }
    std::string operator()(const cmd::SendReport&) const { return "SendReport"; }
    std::string operator()(const cmd::Quit&) const { return "Quit"; }
};

}  // namespace

std::string command_name(const TrayCommand& command) {
    return std::visit(NameOf{}, command);
}

// Example: "  freeze\r\n" gives "freeze", and text of only white space gives an empty view. The
// result views the caller's text and lives no longer than it.
std::string_view trim_white_space(std::string_view text) {
    constexpr std::string_view kWhite = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(kWhite);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(kWhite);
    return text.substr(first, last - first + 1);
}

// The comparison is exact and case-sensitive after trimming, so "Freeze" or "freeze now" give
// nullopt.
std::optional<TrayCommand> parse_demo_command(std::string_view text) {
    text = trim_white_space(text);
    if (text == "freeze") return cmd::FreezeNow{};
    if (text == "salute") return cmd::Salute{};
    return std::nullopt;
}

DemoRequest demo_command(const std::filesystem::path& data_folder) {
    const std::filesystem::path file = data_folder / "demo-command";
    const auto bytes = read_file_bytes(file);
    // With no file, or one that cannot be read, the request is empty: no command and no midnight.
    if (!bytes) return {};
    std::error_code ec;
    // The file is removed before its text is acted on, so a request is performed once as long as
    // the removal succeeds; a failed removal is ignored through ec.
    std::filesystem::remove(file, ec);
    // A forced crash, to prove that a fatal error leaves its line in the log and ends
    // the process at once, with no box and nothing left half alive.
    if (trim_white_space(*bytes) == "crash") fatal_error("crash asked for by the demo command");
    // Checked here because parse_demo_command gives nullopt for "midnight".
    if (trim_white_space(*bytes) == "midnight") return DemoRequest{std::nullopt, true};
    return DemoRequest{parse_demo_command(*bytes), false};
}

}  // namespace nivora
