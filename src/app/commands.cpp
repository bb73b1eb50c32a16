#include "app/commands.h"

#include <filesystem>

#include "app/loop.h"
#include "app/overlay.h"
#include "app/menu_loop.h"
#include "app/signal_flags.h"
#include "base/fatal.h"
#include "base/file.h"
#include "base/text.h"
#include "maintenance/deployment.h"
#include "snow/field.h"

namespace nivora {

namespace {

std::string_view level_name(Intensity level) {
    switch (level) {
        case Intensity::Low: return "Low";
        case Intensity::High: return "High";
        case Intensity::Medium: break;
    }
    return "Medium";
}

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

struct Performer {
    LoopState& state;
    Ports& ports;

    Instant now() const { return ports.clock.now(); }

    CommandOutcome operator()(const cmd::Toggle&) const {
        if (state.running && !state.stopping) {
            // Switch off: the overlays stay while every field plays its clear-out.
            for (MonitorSlot& slot : state.slots)
                if (!is_clearing(slot.snow)) begin_clear(slot.snow);
            state.stopping = true;
            state.settings.enabled = false;
        } else {
            // Switch on, also in the middle of a clear-out: fresh slots on this pass.
            state.rebuild_at = now();
            state.stopping = false;
            state.settings.enabled = true;
        }
        state.running = true;
        state.last_monitor_check = state.long_ago;
        return CommandOutcome::Continue;
    }
    CommandOutcome operator()(const cmd::SetIntensity& c) const {
        state.settings.intensity = c.level;
        for (MonitorSlot& slot : state.slots) set_intensity(slot.snow, density_factor(c.level));
        return CommandOutcome::Continue;
    }
    CommandOutcome operator()(const cmd::Clear&) const {
        for (MonitorSlot& slot : state.slots) clear_drifts(slot.snow);
        return CommandOutcome::Continue;
    }
    CommandOutcome operator()(const cmd::OverWindows&) const {
        state.settings.over_windows = !state.settings.over_windows;
        for (MonitorSlot& slot : state.slots)
            set_topmost(slot.overlay, state.settings.over_windows, now());
        state.last_window_scan = state.long_ago;
        return CommandOutcome::Continue;
    }
    CommandOutcome operator()(const cmd::Frost&) const {
        // Forbidding frost melts what has grown (or is growing).
        if (state.settings.frost) melt_frost(state);
        state.settings.frost = !state.settings.frost;
        return CommandOutcome::Continue;
    }
    CommandOutcome operator()(const cmd::FrostAfter& c) const {
        state.settings.frost_after = c.minutes;
        return CommandOutcome::Continue;
    }
    CommandOutcome operator()(const cmd::FreezeNow&) const {
        freeze_now(state, ports);
        return CommandOutcome::Continue;
    }
    CommandOutcome operator()(const cmd::Salute&) const {
        start_salute(state, ports);
        return CommandOutcome::Continue;
    }
    CommandOutcome operator()(const cmd::SaluteSound&) const {
        state.settings.salute_sound = !state.settings.salute_sound;
        if (state.settings.salute_sound) start_sound(state, ports);
        follow_show_sound(state, ports);
        return CommandOutcome::Continue;
    }
    CommandOutcome operator()(const cmd::Wallpaper&) const {
        state.settings.wallpaper = !state.settings.wallpaper;
        wallpaper_setting_changed(state, ports);
        return CommandOutcome::Continue;
    }
    CommandOutcome operator()(const cmd::Autostart&) const {
        state.settings.autostart = !state.settings.autostart;
        ports.shell.write_autostart(state.settings.autostart);
        return CommandOutcome::Continue;
    }
    CommandOutcome operator()(const cmd::About&) const {
        ports.shell.open_url(site_origin(state.config.english));
        return CommandOutcome::Continue;
    }
    CommandOutcome operator()(const cmd::Channel&) const {
        ports.shell.open_url(deployment().news_channel_url);
        return CommandOutcome::Continue;
    }
    CommandOutcome operator()(const cmd::Update&) const {
        if (state.services.updater && state.services.updater->install_ready_update()) {
            ports.tray.remove_icon();
            return CommandOutcome::Shutdown;
        }
        return CommandOutcome::Continue;
    }
    CommandOutcome operator()(const cmd::Support&) const {
        ports.shell.open_url(std::string(site_origin(state.config.english)) + "/#chat");
        return CommandOutcome::Continue;
    }
    CommandOutcome operator()(const cmd::Screenshots&) const {
        state.settings.screenshots = !state.settings.screenshots;
        set_level(signal_flags().capture_visible, state.settings.screenshots);
        // Development copies stay visible to capture so that they can be recorded.
        const bool visible = state.settings.screenshots || state.config.development;
        for (MonitorSlot& slot : state.slots) {
            (void)set_capture_visible(slot.overlay, visible);
            if (slot.frost) (void)set_capture_visible(slot.frost->overlay, visible);
        }
        set_show_capture_visible(state, visible);
        return CommandOutcome::Continue;
    }
    CommandOutcome operator()(const cmd::CheckUpdates&) const {
        if (state.services.updater) state.services.updater->request_update_check(state.config.data_folder);
        return CommandOutcome::Continue;
    }
    CommandOutcome operator()(const cmd::SendReport&) const {
        if (state.services.reporter)
            state.services.reporter->send_problem_report(state.config.data_folder,
                                                         computer_facts_gatherer(state));
        return CommandOutcome::Continue;
    }
    CommandOutcome operator()(const cmd::Quit&) const {
        ports.tray.remove_icon();
        return CommandOutcome::Shutdown;
    }
};

}  // namespace

std::string command_name(const TrayCommand& command) { return std::visit(NameOf{}, command); }

CommandOutcome perform(const TrayCommand& command, LoopState& state, Ports& ports) {
    return std::visit(Performer{state, ports}, command);
}

void on_report_finished(LoopState& state, Ports& ports) {
    ProblemReporter* reporter = state.services.reporter;
    if (reporter && reporter->report_status() == ReportStatus::Sent)
        ports.shell.open_url(
            report_chat_address(site_origin(state.config.english), reporter->report_code()));
    refresh_menu_panel(state);
}

void check_switch_off_done(LoopState& state, Ports& ports) {
    // A slot that is hidden, or covered by a window in beneath-windows mode, is never
    // stepped, so its field would never finish clearing: it counts as cleared.
    for (std::size_t i = 0; i < state.slots.size(); ++i) {
        const MonitorSlot& slot = state.slots[i];
        const bool covered = i < state.covered.size() && state.covered[i];
        if (slot.overlay.shown && !covered && !is_cleared(slot.snow)) return;
    }
    state.rebuild_at = ports.clock.now();  // the next slots start clean
    finish_switch_off(state);
}

void finish_switch_off(LoopState& state) {
    state.last_monitor_check = state.long_ago;
    state.running = false;
    state.stopping = false;
}

std::string_view trim_white_space(std::string_view text) {
    constexpr std::string_view kWhite = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(kWhite);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(kWhite);
    return text.substr(first, last - first + 1);
}

std::optional<TrayCommand> parse_demo_command(std::string_view text) {
    text = trim_white_space(text);
    if (text == "freeze") return cmd::FreezeNow{};
    if (text == "salute") return cmd::Salute{};
    return std::nullopt;
}

std::optional<TrayCommand> demo_command(LoopState& state, Ports& ports) {
    const std::filesystem::path file = state.config.data_folder / "demo-command";
    const auto bytes = read_file_bytes(file);
    if (!bytes) return std::nullopt;
    std::error_code ec;
    std::filesystem::remove(file, ec);
    // A forced crash, to prove that a fatal error leaves its line in the log and ends
    // the process at once, with no box and nothing left half alive.
    if (trim_white_space(*bytes) == "crash") fatal_error("crash asked for by the demo command");
    if (trim_white_space(*bytes) == "midnight") {
        // A pretend New Year: the countdown begins one second later.
        state.midnight_override = MidnightOverride{11, ports.clock.now()};
        state.midnight_latch = false;
        return std::nullopt;
    }
    return parse_demo_command(*bytes);
}

}  // namespace nivora
