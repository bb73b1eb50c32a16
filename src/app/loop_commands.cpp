// What each command does to the loop, and the end of a switch-off.
#include "app/loop.h"

#include <variant>

#include "app/menu_loop.h"
#include "app/overlay.h"
#include "app/signal_flags.h"
#include "maintenance/deployment.h"
#include "snow/field.h"

namespace nivora {

namespace {

// The visitor for TrayCommand: one overload per command, each changing the state in place and
// returning Continue, except Quit and a successful Update.
struct Performer {
    LoopState& state;
    Ports& ports;

    Instant now() const { return ports.clock.now(); }

    // Running and not stopping begins a switch-off. Not running, or a switch-off in progress,
    // switches on through an immediate rebuild. running stays true in both branches, and
    // finish_switch_off clears it later. The monitor check is made due, so visibility is decided
    // on the next pass.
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
    // Applied to the existing fields here; a rebuild reads the saved level.
    CommandOutcome operator()(const cmd::SetIntensity& c) const {
        state.settings.intensity = c.level;
        for (MonitorSlot& slot : state.slots) set_intensity(slot.snow, density_factor(c.level));
        return CommandOutcome::Continue;
    }
    CommandOutcome operator()(const cmd::Clear&) const {
        for (MonitorSlot& slot : state.slots) clear_drifts(slot.snow);
        return CommandOutcome::Continue;
    }
    // Every overlay's topmost state follows the new setting, and a window scan is made due so that
    // stacking and coverage are redone.
    CommandOutcome operator()(const cmd::OverWindows&) const {
        state.settings.over_windows = !state.settings.over_windows;
        for (MonitorSlot& slot : state.slots)
            set_topmost(slot.overlay, state.settings.over_windows, now());
        state.last_window_scan = state.long_ago;
        return CommandOutcome::Continue;
    }
    CommandOutcome operator()(const cmd::Frost&) const {
        // Forbidding frost melts what has grown (or is growing).
        if (state.settings.frost) melt_frost(state.slots);
        state.settings.frost = !state.settings.frost;
        return CommandOutcome::Continue;
    }
    CommandOutcome operator()(const cmd::FrostAfter& c) const {
        state.settings.frost_after = c.minutes;
        return CommandOutcome::Continue;
    }
    CommandOutcome operator()(const cmd::FreezeNow&) const {
        freeze_now(state.frost_rules, state.slots, ports, state.config.development);
        return CommandOutcome::Continue;
    }
    CommandOutcome operator()(const cmd::Salute&) const {
        start_salute(state.fireworks, state.slots, state.settings, state.config.development, ports);
        return CommandOutcome::Continue;
    }
    CommandOutcome operator()(const cmd::SaluteSound&) const {
        state.settings.salute_sound = !state.settings.salute_sound;
        // The sound is started when it is turned on; the show follows the setting in both cases.
        if (state.settings.salute_sound) start_sound(state.fireworks, ports);
        follow_show_sound(state.fireworks, state.settings.salute_sound, ports);
        return CommandOutcome::Continue;
    }
    CommandOutcome operator()(const cmd::Wallpaper&) const {
        state.settings.wallpaper = !state.settings.wallpaper;
        wallpaper_setting_changed(state.wallpaper, state.settings.wallpaper, state.slots, ports,
                                  state.config.development);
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
    // Shutdown only when the installer was started; otherwise the program runs on.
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
        // The capture flag follows the setting alone, while overlays, frost overlays and the show
        // also stay visible to capture in development; their results are ignored.
        set_level(signal_flags().capture_visible, state.settings.screenshots);
        // Development copies stay visible to capture so that they can be recorded.
        const bool visible = state.settings.screenshots || state.config.development;
        for (MonitorSlot& slot : state.slots) {
            (void)set_capture_visible(slot.overlay, visible);
            if (slot.frost) (void)set_capture_visible(slot.frost->overlay, visible);
        }
        set_show_capture_visible(state.fireworks, visible);
        return CommandOutcome::Continue;
    }
    CommandOutcome operator()(const cmd::CheckUpdates&) const {
        if (state.services.updater)
            state.services.updater->request_update_check(state.config.data_folder);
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

// Dispatches on the variant's alternative to the matching overload of Performer.
CommandOutcome perform(const TrayCommand& command, LoopState& state, Ports& ports) {
    return std::visit(Performer{state, ports}, command);
}

// The report page opens only for a sent report; the menu panel is refreshed in every case.
void on_report_finished(LoopState& state, Ports& ports) {
    ProblemReporter* reporter = state.services.reporter;
    if (reporter && reporter->report_status() == ReportStatus::Sent)
        ports.shell.open_url(
            report_chat_address(site_origin(state.config.english), reporter->report_code()));
    refresh_menu_panel(state.menu.get(), state.settings, wallpaper_block(state.wallpaper),
                       state.services);
}

void check_switch_off_done(LoopState& state, Ports& ports) {
    // A slot that is hidden, or covered by a window in beneath-windows mode, is never
    // stepped, so its field would never finish clearing: it counts as cleared.
    for (const MonitorSlot& slot : state.slots)
        if (slot.overlay.shown && !slot.covered && !is_cleared(slot.snow)) return;
    // The rebuild check later in the same pass picks this up, since its clock reading comes no
    // earlier.
    state.rebuild_at = ports.clock.now();  // the next slots start clean
    finish_switch_off(state);
}

// With running false, the visibility decision made due here hides the overlays on the next pass.
// rebuild also calls this when it happens during a switch-off.
void finish_switch_off(LoopState& state) {
    state.last_monitor_check = state.long_ago;
    state.running = false;
    state.stopping = false;
}

}  // namespace nivora
