#pragma once
// The program's spine: start-up, the pass of the main loop and the work frame. Only
// the main thread runs it; it asks the outside world for everything through the ports.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/commands.h"
#include "app/conditions.h"
#include "app/frost_layer.h"
#include "app/loop_config.h"
#include "app/monitor_slot.h"
#include "app/settings.h"
#include "app/show_layer.h"
#include "app/slow_frames.h"
#include "app/tray_icon.h"
#include "app/wallpaper_loop.h"
#include "base/geometry.h"
#include "base/result.h"
#include "base/time.h"
#include "platform/ports.h"

namespace nivora {

// The loop's own fields, then one record per layer. Each layer is handed its record and
// the few inputs it reads (the slots, the settings, the config); none of them sees the
// whole state.
struct LoopState {
    LoopConfig config;
    LoopServices services;
    Settings settings;
    std::vector<MonitorSlot> slots;
    std::optional<Instant> rebuild_at;
    std::uint32_t refresh_hz = 60;
    bool on_battery = false;
    std::uint32_t pass_counter = 0;
    Instant last_work_frame{};
    Instant perf_last_frame{};  // when the previous work frame began, for its CSV row
    Instant last_window_scan{};
    Instant last_monitor_check{};
    Instant last_power_check{};
    Instant long_ago{};
    std::vector<WindowRect> windows;  // those of the last window scan
    bool update_install_tried = false;
    bool after_idle_wait = false;
    float last_dt = 0.0f;  // the step of the latest work frame, in 1/60 s
    // The command of this pass, taken from the menu panel.
    std::optional<TrayCommand> pending_command;
    std::unique_ptr<MenuWindow> menu;  // the open menu panel, if any
    bool running = false;
    bool stopping = false;
    Conditions conditions;
    FrostRules frost_rules;   // when input melts the frost and idleness freezes it
    FireworksLoop fireworks;  // the show, the sound thread and New Year's midnight
    SlowFrames slow_frames;   // the slow work frames of the current minute
    WallpaperLoop wallpaper;  // the live wallpaper's thread and its control
    TrayIconRetry tray_icon;  // a refused tray icon is offered again
};

// Start-up from loading the settings on: slots, tray icon, first-run save and balloon,
// timers, refresh rate, environment switches.
LoopState start_loop(const LoopConfig& config, Ports& ports, LoopServices services = {});

enum class PassOutcome : std::uint8_t { Continue, Shutdown };

// One pass of the main loop.
PassOutcome run_pass(LoopState& state, Ports& ports);

// Ends the run: menu, wallpaper, show and slots are dropped (the tray icon is gone by
// then on every path).
void shut_down(LoopState& state);

// Runs passes until the program ends; returns the exit code.
int run_loop(LoopState& state, Ports& ports);

// A command from the menu or the demo file, performed on the loop.
CommandOutcome perform(const TrayCommand& command, LoopState& state, Ports& ports);

// After a problem report: its page opens when it was sent.
void on_report_finished(LoopState& state, Ports& ports);

// Each pass while snow is switching off: done when every slot has cleared, is hidden or
// is covered by a window.
void check_switch_off_done(LoopState& state, Ports& ports);
// Snow is off from here on: the overlays hide with the next visibility decision. A
// rebuild during the clear-out ends it this way too, since its fresh slots hold no snow.
void finish_switch_off(LoopState& state);

// The install rule's inputs as the loop sees them now.
UpdateInstallCheck install_check_now(const LoopState& state, Ports& ports);
// Once per second; true when an installer was started and the program must end.
bool maybe_install_update(LoopState& state, Ports& ports);

// The computer's description with the displays of the current slots.
ComputerFacts computer_facts(const LoopState& state);
// The same, gathered later on whichever thread calls it (the report's sender): the
// displays as the loop knows them now, the rest sampled by the platform then.
std::function<ComputerFacts()> computer_facts_gatherer(const LoopState& state);

// The composition rate in use: 24..500 Hz, otherwise 60.
std::uint32_t refresh_rate_from(const std::optional<CompositionRate>& rate);
// Work frames come on every divider-th pass: about 60 a second, 30 on battery.
std::uint32_t frame_divider(std::uint32_t refresh_hz, bool on_battery);
// Whether the cursor lies on a work area, as physical pixels relative to its corner.
std::optional<PointF> cursor_on_work_area(PointI cursor, const RectD& work, std::uint32_t width,
                                          std::uint32_t height);

}  // namespace nivora
