#pragma once
// What the main thread is doing, for the crash filter and the hang watchdog: a stage,
// when it was last stamped, and a detail word (the window message being dispatched).
// Plain word-sized atomics: the main thread writes, other threads read without locks.
#include <cstdint>
#include <string_view>

namespace nivora {

enum class MainStageId : std::uint64_t {
    Idle = 0,
    MainLoop = 1,
    Drawing = 2,
    MenuOpen = 3,
    MenuMessage = 4,
    MenuPaint = 5,
    MenuCommand = 6,
    Start = 7,
};

struct MainStageSnapshot {
    std::uint64_t stage;
    std::uint64_t since_ms;
    std::uint64_t detail;
};

// "idle", "main loop", …, "start"; "?" for any other index.
std::string_view main_stage_label(std::uint64_t stage);

// Milliseconds since the process's start instant (created on first use).
std::uint64_t ms_since_start();

// Sets the stage and stamps it with the current ms_since_start.
void set_main_stage(MainStageId stage);
// Refreshes the stamp without changing the stage.
void main_stage_heartbeat();
void set_main_detail(std::uint64_t detail);
MainStageSnapshot read_main_stage();

}  // namespace nivora
