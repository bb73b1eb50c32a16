#pragma once
// One run of the program on a simulated desktop, for tests of the main loop.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/loop.h"
#include "app/signal_flags.h"
#include "headless/sim_desktop.h"
#include "test_support/temp_dir.h"

namespace nivora::testing {

// Per slot, in slot order: 1 when its work area lies under one window, else 0.
inline std::vector<std::uint8_t> covered_flags(const LoopState& state) {
    std::vector<std::uint8_t> flags;
    for (const MonitorSlot& slot : state.slots) flags.push_back(slot.covered ? 1 : 0);
    return flags;
}

struct LoopHarness {
    LoopHarness() {
        SignalFlags& f = signal_flags();
        for (auto* flag :
             {&f.menu_requested, &f.display_changed, &f.update_state_changed, &f.report_finished,
              &f.locked, &f.suspended, &f.capture_visible, &f.tray_icon_added, &f.tray_icon_refused,
              &f.display_settings_changed, &f.displays_off})
            flag->store(0);
        config.development = true;
        config.data_folder = dir.path();
        config.settings_path = dir.path() / "settings.json";
        config.first_run = !std::filesystem::exists(config.settings_path);
    }

    void start() { state.emplace(start_loop(config, ports, services)); }

    // Runs passes until the simulated clock reaches `t` after its start.
    void run_until(Duration t) {
        while (desk.now().time_since_epoch() < t) {
            ASSERT_EQ(run_pass(*state, ports), PassOutcome::Continue);
        }
    }
    void run_for(Duration d) { run_until(desk.now().time_since_epoch() + d); }

    SimOverlayWindow& overlay(std::size_t i) { return *desk.overlays().at(i); }
    std::uint64_t presents(std::size_t i) { return overlay(i).presents(); }

    // Runs until the first slot has presented another frame.
    void next_frame() {
        const std::uint64_t before = presents(0);
        while (presents(0) == before) run_for(millis(1));
    }

    TempDir dir;
    SimDesktop desk;
    Ports ports = desk.ports();
    LoopConfig config;
    LoopServices services;           // none unless a test gives them
    std::optional<LoopState> state;  // declared last: dropped before the desktop
};

}  // namespace nivora::testing
