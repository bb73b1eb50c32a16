/*
 * Drives the program from start-up through repeated passes to shut-down. start_loop builds the
 * slots, tray icon and timers. Each run_pass pumps messages and performs at most one command, then
 * rebuilds when asked. A once-per-second block covers displays, conditions, updates and
 * visibility, followed by input, frost and fades. The pass then waits idle or paces on the
 * compositor, and does a work frame every divider-th pass. The Instant fields of LoopState
 * throttle these checks: one set to long_ago is due on the next pass. rebuild_at is the single
 * request for new slots; a failing frame sets it only when it is empty.
 */
#include "app/loop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "app/menu_loop.h"
#include "app/monitors.h"
#include "app/signal_flags.h"
#include "base/numeric.h"
#include "maintenance/log.h"
#include "maintenance/main_stage.h"
#include "maintenance/perf_csv.h"
#include "maintenance/worst_frame.h"
#include "menu/texts.h"
#include "snow/surfaces.h"

namespace nivora {

namespace {

// True once at least `age` has passed; a timer set to long_ago, ten seconds before start-up, is
// due for any age up to ten seconds.
bool older_than(Instant then, Instant now, Duration age) {
    return now - then >= age;
}

// Blocks for up to 250 ms on messages while the stage reads Idle, and marks the next work frame so
// that its long interval is not counted as slow.
void idle_wait(LoopState& state, Ports& ports) {
    set_main_stage(MainStageId::Idle);
    ports.messages.wait_for_messages(millis(250));
    set_main_stage(MainStageId::MainLoop);
    state.after_idle_wait = true;
}

void drop_slots(LoopState& state) {
    state.slots.clear();
}

// The old slots are dropped before the new ones are created, so both sets never exist at once.
// When creation fails, the slot list stays empty and another try is due in 5 s.
void rebuild(LoopState& state, Ports& ports, Instant now) {
    drop_slots(state);
    auto slots = create_slots(ports, state.settings.over_windows,
                              density_factor(state.settings.intensity), state.config.development);
    if (slots) {
        state.slots = std::move(*slots);
        state.rebuild_at.reset();
    } else {
        state.rebuild_at = now + seconds(5);  // no log line: a missing display is normal
        if (state.config.development)
            std::fprintf(stderr, "[loop] no slots: %s\n", slots.error().describe().c_str());
    }
    // Runs on failure too, so the wallpaper is handed the empty slot list.
    hand_displays_to_wallpaper(state.wallpaper, state.slots);
    state.refresh_hz = refresh_rate_from(ports.compositor.composition_rate());
    // Both checks become due on the next pass, so the new overlays get their visibility, stacking
    // and coverage at once.
    state.last_monitor_check = state.long_ago;
    state.last_window_scan = state.long_ago;
    // Fresh slots are clean and hidden: a switch-off still clearing out is complete.
    if (state.stopping) finish_switch_off(state);
}

void work_frame(LoopState& state, Ports& ports, std::uint32_t divider) {
    const Instant now = ports.clock.now();
    const Duration interval = now - state.last_work_frame;
    // dt is in 1/60 s: 16.7 ms gives 1.0, 33 ms about 2.0, and a 100 ms gap is capped at 3.0 so
    // that a long stall cannot send the snow leaping; interval_ms stays uncapped for the
    // statistics.
    const float dt = std::min(static_cast<float>(to_seconds(interval)) * 60.0f, 3.0f);
    const float interval_ms = static_cast<float>(to_seconds(interval) * 1000.0);
    state.last_dt = dt;

    note_frame_time(interval_ms, ports.clock.wall_clock().count());  // SNOW_FRAMES

    // A frame after an idle wait is late on purpose.
    if (!state.after_idle_wait) {
        // What was running during the frame, stored with a slow interval.
        const SlowFrameScene scene{frost_active(state.slots), show_exists(state.fireworks),
                                   wallpaper_running(state.wallpaper), state.settings.over_windows};
        note_frame_interval(state.slow_frames, interval_ms,
                            slow_frame_limit_ms(divider, state.refresh_hz), scene);
    }
    // Called on every frame, including the ones not counted above.
    end_slow_minute_if_due(state.slow_frames, now);
    // Set before stepping, so the next interval runs from this frame's start.
    state.last_work_frame = now;

    step_show(state.fireworks, state.settings, state.config, ports, dt);

    // Where the frame's time went, for the development profile's performance file.
    Duration frost_time{};
    Duration snow_time{};
    // The cursor is read once per frame and mapped onto each slot's work area; it is empty on
    // every slot it is not over.
    const std::optional<PointI> cursor = ports.input.cursor();
    for (MonitorSlot& slot : state.slots) {
        const MonitorInfo& d = slot.overlay.display;
        std::optional<PointF> at;
        if (cursor)
            at = cursor_on_work_area(*cursor, d.work, slot.overlay.width, slot.overlay.height);
        const Instant frost_began = ports.clock.now();
        // Frost runs on every slot, also hidden or covered ones; snow runs only on the shown and
        // uncovered ones below.
        const bool frost_ok = frost_frame(slot, dt, at, now, state.config.development);
        const Instant snow_began = ports.clock.now();
        frost_time += snow_began - frost_began;
        // A failed frame asks for a rebuild in 1 s; a request already pending is left as it is.
        if (!frost_ok && !state.rebuild_at) state.rebuild_at = now + seconds(1);
        // Fields of hidden or covered slots do not advance, which is why check_switch_off_done
        // counts such slots as cleared.
        if (!slot.overlay.shown || slot.covered) continue;
        update(slot.snow, dt, at);
        update_emphasis(slot.snow, dt, state.settings.over_windows, static_cast<float>(d.scale),
                        PointD{d.work.left, d.work.top}, d.monitor, state.windows);
        begin_frame(slot.overlay);
        Result<> drawn = draw_snow(slot.painter, slot.overlay.window->canvas(),
                                   slot.overlay.sprite_cache, slot.snow);
        Result<> presented = end_frame(slot.overlay);
        // Snow time covers updating, drawing and presenting.
        snow_time += ports.clock.now() - snow_began;
        if ((!drawn || !presented) && !state.rebuild_at) state.rebuild_at = now + seconds(1);
    }
    // Cleared only after the whole frame, so every slot's interval check above saw the same flag.
    state.after_idle_wait = false;

    const Instant done = ports.clock.now();
    const auto ms = [](Duration d) { return to_seconds(d) * 1000.0; };
    // Columns: time since the previous frame began, this frame's length, frost time, the show's
    // own frame time, snow time.
    perf_row(done, PerfRow{"main", ms(now - state.perf_last_frame), ms(done - now), ms(frost_time),
                           static_cast<double>(state.fireworks.frame_ms), ms(snow_time)});
    state.perf_last_frame = now;
}

void window_scan(LoopState& state, Ports& ports, Instant now) {
    state.last_window_scan = now;
    std::vector<WindowHandle> own;
    own.reserve(state.slots.size());
    for (const MonitorSlot& slot : state.slots) own.push_back(slot.overlay.window->handle());
    // The overlays' own window handles are passed to the scan.
    WindowSnapshot snapshot = ports.windows.scan_windows(own);

    // The overlays form a chain under the anchor, each below the one before: placed
    // below the same window, every placement would push the others down, and the next
    // scan would move them all again.
    WindowHandle below = snapshot.anchor;
    for (MonitorSlot& slot : state.slots) {
        if (!slot.overlay.shown) continue;
        // Without an anchor (handle 0) the overlay is placed with the flag false, and the chain
        // never starts.
        place_beneath(slot.overlay, below != 0, below);
        // A topmost overlay does not become the next link; the following overlays stay under the
        // same window.
        if (below != 0 && !slot.overlay.topmost) below = slot.overlay.window->handle();
        const RectD work = slot.overlay.display.work;
        // Coverage exists only in beneath-windows mode; over windows a slot is never covered.
        const bool covered =
            !state.settings.over_windows && covered_by_a_window(snapshot.windows, work);
        // On uncovering, the frame clock restarts here, so the next interval and dt do not span
        // the covered time.
        if (slot.covered && !covered) state.last_work_frame = now;
        slot.covered = covered;
        // Covered slots keep their previous surfaces until they are uncovered.
        if (!covered) {
            const auto surfaces = compute_surfaces(
                snapshot.windows, to_rect_i(slot.overlay.display.monitor), to_rect_i(work));
            sync_surfaces(slot.snow, surfaces);
        }
    }
    // Kept for the emphasis step of later frames and for the wallpaper's activity decision.
    state.windows = std::move(snapshot.windows);
}

}  // namespace

// 60000/1001 rounds to 60 and 144/1 gives 144; a missing rate, a zero denominator, anything
// rounding to 23 or less, or anything above 500 gives 60.
std::uint32_t refresh_rate_from(const std::optional<CompositionRate>& rate) {
    if (!rate || rate->denominator == 0) return 60;
    const double hz = std::round(static_cast<double>(rate->numerator) / rate->denominator);
    if (!(hz > 23.0)) return 60;
    return hz <= 500.0 ? static_cast<std::uint32_t>(hz) : 60;
}

// 144 Hz gives round(2.4) = 2, so 72 frames a second; on battery round(4.8) = 5, so 28.8. At 24
// Hz, round(0.4) = 0 is raised to 1, so every pass does a work frame.
std::uint32_t frame_divider(std::uint32_t refresh_hz, bool on_battery) {
    const double target = on_battery ? 30.0 : 60.0;
    const double d = std::round(static_cast<double>(refresh_hz) / target);
    return d < 1.0 ? 1u : static_cast<std::uint32_t>(d);
}

// The upper bounds are exclusive: for a work area at left 1920 and 2560 wide, x 1920 maps to 0,
// while 1919 and 4480 give nothing.
std::optional<PointF> cursor_on_work_area(PointI cursor, const RectD& work, std::uint32_t width,
                                          std::uint32_t height) {
    const double x = cursor.x - work.left;
    const double y = cursor.y - work.top;
    if (x < 0.0 || y < 0.0 || x >= width || y >= height) return std::nullopt;
    return PointF{static_cast<float>(x), static_cast<float>(y)};
}

// The displays are copied on the calling thread now, while the sampler is only called when the
// returned function runs; without a sampler the facts start from their defaults.
std::function<ComputerFacts()> computer_facts_gatherer(const LoopState& state) {
    std::vector<DisplayFacts> displays;
    for (const MonitorSlot& slot : state.slots) {
        const MonitorInfo& d = slot.overlay.display;
        displays.push_back(DisplayFacts{d.monitor.width(), d.monitor.height(), d.scale,
                                        static_cast<std::uint32_t>(d.refresh_hz)});
    }
    return [sample = state.services.computer_facts, displays = std::move(displays)] {
        ComputerFacts facts = sample ? sample() : ComputerFacts{};
        facts.displays = displays;
        return facts;
    };
}

// Gathers at once, on the loop's own thread.
ComputerFacts computer_facts(const LoopState& state) {
    return computer_facts_gatherer(state)();
}

// The settings are loaded first because the sound, capture, autostart and running state below all
// read them; autostart is written only for an installed copy.
LoopState start_loop(const LoopConfig& config, Ports& ports, LoopServices services) {
    LoopState state;
    state.config = config;
    state.services = std::move(services);
    set_main_stage(MainStageId::Start);
    state.settings = load_settings(config.settings_path);
    if (state.settings.salute_sound) start_sound(state.fireworks, ports);
    set_level(signal_flags().capture_visible, state.settings.screenshots);
    if (config.installed) ports.shell.write_autostart(state.settings.autostart);
    state.running = state.settings.enabled;

    Instant now = ports.clock.now();
    // A failure here is treated as in rebuild: empty slots and another try in 5 s.
    auto slots = create_slots(ports, state.settings.over_windows,
                              density_factor(state.settings.intensity), config.development);
    if (slots) {
        state.slots = std::move(*slots);
    } else {
        state.rebuild_at = now + seconds(5);
        if (config.development)
            std::fprintf(stderr, "[loop] no slots: %s\n", slots.error().describe().c_str());
    }
    offer_tray_icon(state.tray_icon, ports.tray, ports.clock.now(), true);
    log_computer_description(computer_facts(state));
    if (config.first_run) {
        (void)save_settings(config.settings_path, state.settings);
        show_tray_balloon(state.tray_icon, ports.tray, texts::kFirstRunTitle.pick(config.english),
                          texts::kFirstRunText.pick(config.english));
    }

    // Read again because the slot creation and the first-run work above take time.
    now = ports.clock.now();
    // Every throttle starts ten seconds back, so the monitor, window and power checks all run on
    // the first pass.
    state.long_ago = now - seconds(10);
    state.last_monitor_check = state.long_ago;
    state.last_window_scan = state.long_ago;
    state.last_power_check = state.long_ago;
    // Starting at now keeps the first work frame's dt small.
    state.last_work_frame = now;
    state.slow_frames.window_start = now;
    state.refresh_hz = refresh_rate_from(ports.compositor.composition_rate());
    state.windows.clear();
    // Input before start-up counts as the baseline, not as new input.
    state.frost_rules.last_input = ports.input.last_input_tick();
    // SNOW_FROST_NOW: every display freezes at once; input does not melt it for 15 s.
    if (config.frost_now) freeze_at_start(state.slots, ports, config.development);
    // Without the switch, the guard is already over.
    state.frost_rules.melt_guard = config.frost_now ? now + seconds(15) : now;
    state.fireworks.midnight_override = midnight_override_from(config.midnight_in, now);
    state.fireworks.midnight_latch = false;
    state.pass_counter = 0;
    start_wallpaper_if_on(state.wallpaper, state.settings.wallpaper, state.slots, ports,
                          config.development);
    return state;
}

PassOutcome run_pass(LoopState& state, Ports& ports) {
    set_main_stage(MainStageId::MainLoop);

    // Messages; WM_QUIT ends the run with the tray icon removed first.
    if (ports.messages.pump_messages()) {
        ports.tray.remove_icon();
        return PassOutcome::Shutdown;
    }
    SignalFlags& flags = signal_flags();

    // The demo command, the menu, one-shot signals, and at most one command.
    if (take_flag(flags.menu_requested))
        open_menu_panel(state.menu, state.settings, wallpaper_block(state.wallpaper),
                        state.config.installed, state.services, ports,
                        take_flag(flags.menu_by_keyboard));
    // While the panel stays open, input spent in it is not new input.
    if (take_menu_command(state.menu, state.pending_command))
        state.frost_rules.last_input = ports.input.last_input_tick();
    // The pending command is taken out and emptied, so each command is performed once.
    std::optional<TrayCommand> command = std::exchange(state.pending_command, std::nullopt);
    if (state.config.development) {
        // A command from the menu in the same pass takes precedence over the demo one.
        DemoRequest demo = demo_command(state.config.data_folder);
        if (demo.midnight) {
            // A pretend New Year: the countdown begins one second later.
            state.fireworks.midnight_override = MidnightOverride{11, ports.clock.now()};
            state.fireworks.midnight_latch = false;
        }
        if (!command) command = demo.command;
    }
    if (take_flag(flags.report_finished)) on_report_finished(state, ports);
    if (take_flag(flags.update_state_changed))
        refresh_menu_panel(state.menu.get(), state.settings, wallpaper_block(state.wallpaper),
                           state.services);
    // Runs on every pass, so a refused tray icon can be offered again.
    keep_tray_icon(state.tray_icon, ports.tray, ports.clock.now());
    if (command) {
        log_line("menu: " + command_name(*command));
        set_main_stage(MainStageId::MenuCommand);
        // After any command, including one that changed nothing, the settings are saved and the
        // menu panel is refreshed.
        const CommandOutcome outcome = perform(*command, state, ports);
        (void)save_settings(state.config.settings_path, state.settings);
        refresh_menu_panel(state.menu.get(), state.settings, wallpaper_block(state.wallpaper),
                           state.services);
        // Every Shutdown outcome has already removed the tray icon inside perform.
        if (outcome == CommandOutcome::Shutdown) return PassOutcome::Shutdown;
        // The time spent on the command is neither one big step for the next frame nor counted as
        // idleness.
        state.last_work_frame = ports.clock.now();
        state.frost_rules.last_input = ports.input.last_input_tick();
    }

    join_faded_wallpaper(state.wallpaper);

    // Switching off completes when every slot has cleared.
    if (state.stopping) check_switch_off_done(state, ports);

    // Rebuilds.
    Instant now = ports.clock.now();
    // A display settings change only reaches the wallpaper; a display change asks for a rebuild in
    // 300 ms, replacing any pending request, so a burst of changes keeps moving the rebuild back
    // until 300 ms of quiet.
    if (take_flag(flags.display_settings_changed)) state.wallpaper.displays_changed = true;
    if (take_flag(flags.display_changed)) state.rebuild_at = now + millis(300);
    if (state.rebuild_at && now >= *state.rebuild_at) rebuild(state, ports, now);

    // Once per second.
    now = ports.clock.now();
    // Runs when this check is more than a second old, or was set to long_ago.
    if (older_than(state.last_monitor_check, now, seconds(1))) {
        state.last_monitor_check = now;
        // The layout is compared only while no rebuild is pending; a difference makes the rebuild
        // due at once, and it happens on the next pass because this pass's rebuild check has
        // already run.
        if (!state.rebuild_at) {
            const std::vector<MonitorInfo> displays = ports.displays.enumerate_monitors();
            if (!same_layout(displays, slot_displays(state.slots))) state.rebuild_at = now;
        }
        // Sampled first, because the update check and the visibility decisions below read them.
        state.conditions = sample_conditions(ports.conditions);
        if (maybe_install_update(state, ports)) {
            ports.tray.remove_icon();
            return PassOutcome::Shutdown;
        }
        start_wallpaper_if_on(state.wallpaper, state.settings.wallpaper, state.slots, ports,
                              state.config.development);
        follow_wallpaper_block(state.menu.get(), state.settings, wallpaper_block(state.wallpaper),
                               state.services);
        for (MonitorSlot& slot : state.slots) {
            const bool visible =
                decide_visibility(state.running, state.conditions, slot.overlay.display);
            const bool was_showing = slot.overlay.shown;
            set_visible(slot.overlay, visible, now);
            // A slot counts as newly shown only if set_visible actually showed it; then it gets a
            // fresh frame clock and a window scan on the next chance.
            if (visible && !was_showing && slot.overlay.shown) {
                state.last_work_frame = now;  // no big step after a pause
                state.last_window_scan = state.long_ago;
            }
        }
        run_new_year_schedule(state.fireworks, state.slots, state.running,
                              state.conditions.notification_state, state.settings, state.config,
                              ports);
    }

    // Input and frost.
    input_and_frost(state.frost_rules, state.slots, state.settings,
                    state.conditions.display_required, ports, state.config.development);

    // Works from the windows of the latest scan, which may be up to 250 ms old or older when scans
    // are skipped.
    set_wallpaper_active(state.wallpaper, state.slots, state.windows);

    // Fades.
    now = ports.clock.now();
    for (MonitorSlot& slot : state.slots) {
        tick(slot.overlay, now);
        tick_frost(slot, now);
    }
    tick_show(state.fireworks, now);

    // Idle wait: nothing to show.
    const bool any_showing = std::any_of(state.slots.begin(), state.slots.end(),
                                         [](const MonitorSlot& s) { return s.overlay.shown; });
    now = ports.clock.now();
    // Computed once and used by both idle branches below.
    const bool scan_due = older_than(state.last_window_scan, now, millis(250));
    // Nothing shown, no frost and no show: windows are scanned only when the wallpaper needs the
    // scan.
    if (!any_showing && !frost_active(state.slots) && !show_exists(state.fireworks)) {
        // The wallpaper decides from the same scan whether it can be seen, snow or not.
        if (scan_due && wallpaper_needs_window_scan(state.wallpaper))
            window_scan(state, ports, now);
        idle_wait(state, ports);
        return PassOutcome::Continue;
    }

    // The window scan, at most every 250 ms.
    if (scan_due) window_scan(state, ports, now);

    // Idle wait: everything shown is covered by a window.
    const bool all_covered =
        std::all_of(state.slots.begin(), state.slots.end(),
                    [](const MonitorSlot& s) { return !s.overlay.shown || s.covered; });
    if (all_covered && !frost_active(state.slots) && !show_exists(state.fireworks)) {
        idle_wait(state, ports);
        return PassOutcome::Continue;
    }

    // Pacing on the compositor.
    if (!ports.compositor.flush()) {
        set_main_stage(MainStageId::Idle);
        ports.messages.wait_for_messages(
            millis(1000 / std::max<std::uint32_t>(state.refresh_hz, 1)));
        set_main_stage(MainStageId::MainLoop);
    }

    // Power, at most every 5 s.
    now = ports.clock.now();
    if (older_than(state.last_power_check, now, seconds(5))) {
        state.last_power_check = now;
        // An unknown power state counts as mains power.
        state.on_battery = ports.conditions.on_battery().value_or(false);
    }

    // Work on every divider-th pass.
    const std::uint32_t divider = frame_divider(state.refresh_hz, state.on_battery);
    ++state.pass_counter;
    if (state.pass_counter % divider != 0) return PassOutcome::Continue;
    work_frame(state, ports, divider);
    return PassOutcome::Continue;
}

// The menu, wallpaper and show go before the slots are dropped last.
void shut_down(LoopState& state) {
    state.slow_frames.description.clear();
    state.menu.reset();
    stop_wallpaper(state.wallpaper);
    drop_show(state.fireworks, state.config.development);
    drop_slots(state);
}

// Always exits with 0; shut_down runs on every Shutdown outcome.
int run_loop(LoopState& state, Ports& ports) {
    while (run_pass(state, ports) == PassOutcome::Continue) {
    }
    shut_down(state);
    return 0;
}

UpdateInstallCheck install_check_now(const LoopState& state, Ports& ports) {
    const Updater* updater = state.services.updater;
    UpdateInstallCheck check;
    check.tried = state.update_install_tried;
    // An installer that was started twice without the new version ever running is left
    // to the menu: started unasked it would end the program again and again.
    check.ready = updater && updater->ready_update_may_start_unattended();
    // Tick counts wrap after 49.7 days; the unsigned difference is still the idle time.
    check.idle_ms = ports.input.tick_count() - ports.input.last_input_tick();
    check.notification_state = state.conditions.notification_state;
    check.display_required = state.conditions.display_required;
    // Nobody wants the program to end under a running show or an open menu.
    check.show_or_menu = state.fireworks.show.has_value() || state.menu != nullptr;
    check.seconds_to_midnight = seconds_to_midnight(state.fireworks.midnight_override,
                                                    ports.clock.now(), ports.clock.local_time());
    return check;
}

// The try is marked before the installer starts, so a failed start still counts as tried.
bool maybe_install_update(LoopState& state, Ports& ports) {
    Updater* updater = state.services.updater;
    if (!update_install_due(install_check_now(state, ports))) return false;
    log_line("update: installing while nobody is at the computer");
    state.update_install_tried = true;
    return updater->install_ready_update(InstallOrigin::Unattended);
}

}  // namespace nivora
