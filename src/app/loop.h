#pragma once
// The program's spine: start-up, the pass of the main loop and the work frame. Only
// the main thread runs it; it asks the outside world for everything through the ports.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/frost_layer.h"
#include "app/overlay.h"
#include "app/settings.h"
#include "app/show_layer.h"
#include "app/tray_icon.h"
#include "app/wallpaper_loop.h"
#include "base/backoff.h"
#include "base/geometry.h"
#include "base/time.h"
#include "fireworks/show.h"
#include "maintenance/report.h"
#include "maintenance/update.h"
#include "platform/ports.h"
#include "snow/field.h"
#include "snow/painter.h"

namespace nivora {

// Everything drawn on one display.
struct MonitorSlot {
    Overlay overlay;
    SnowField snow;
    SnowPainter painter;  // owns geometries made with the overlay's canvas: dropped first
    std::unique_ptr<FrostLayer> frost;  // from the first freeze on
    Backoff frost_retry;                // after a frost layer could not be made
};

// Facts fixed at start-up that the loop needs.
struct LoopConfig {
    bool development = false;
    bool english = true;
    bool installed = false;
    bool first_run = false;
    std::filesystem::path data_folder;
    std::filesystem::path settings_path;
    // SNOW_FROST_NOW and SNOW_MIDNIGHT_IN as read from the environment.
    std::optional<std::string> frost_now;
    std::optional<std::string> midnight_in;
};

// The maintenance services of the process, owned by whoever starts the loop; any of
// them may be absent (the development profile runs no updater).
struct LoopServices {
    Updater* updater = nullptr;
    ProblemReporter* reporter = nullptr;
    // What the platform knows about the computer; the loop adds the displays.
    std::function<ComputerFacts()> computer_facts;
};

// The values sampled once per second.
struct Conditions {
    std::uint32_t notification_state = 0;
    Foreground foreground;
    bool display_required = false;
};

struct LoopState {
    LoopConfig config;
    LoopServices services;
    Settings settings;
    std::vector<MonitorSlot> slots;
    std::vector<std::uint8_t> covered;  // per slot: its work area lies under one window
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
    std::vector<WindowRect> windows;
    std::uint32_t last_input = 0;
    PointI last_cursor;
    Instant melt_guard{};
    std::optional<MidnightOverride> midnight_override;
    bool midnight_latch = false;
    LocalDateTime midnight_latched_on{};  // the local date on which the latch was set
    bool update_install_tried = false;
    std::uint32_t slow_count = 0;
    float slow_worst_ms = 0.0f;
    std::string slow_description;
    Instant slow_window_start{};
    bool after_idle_wait = false;
    float last_dt = 0.0f;  // the step of the latest work frame, in 1/60 s
    // The command of this pass, taken from the menu panel.
    std::optional<TrayCommand> pending_command;
    std::unique_ptr<MenuWindow> menu;  // the open menu panel, if any
    bool running = false;
    bool stopping = false;
    Conditions conditions;
    FireworksLoop fireworks;  // the show and the sound thread
    WallpaperLoop wallpaper;  // the live wallpaper's thread and its control
    TrayIconRetry tray_icon;  // a refused tray icon is offered again
};

// A fresh set of slots for the current displays, all or nothing.
Result<std::vector<MonitorSlot>> create_slots(Ports& ports, bool over_windows, float density,
                                               bool development);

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
std::optional<PointF> cursor_on_work_area(PointI cursor, const RectD& work,
                                          std::uint32_t width, std::uint32_t height);

}  // namespace nivora
