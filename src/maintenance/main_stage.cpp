/*
 * Keeps what the main thread is doing, since when, and a detail number in atomics, so that other
 * threads can read them without a lock; times are milliseconds from the first call to
 * ms_since_start.
 */
#include "maintenance/main_stage.h"

#include <atomic>
#include <chrono>

namespace nivora {
namespace {

// Stores and loads are relaxed and each field stands alone, so a snapshot may pair a stage with a
// time from a neighbouring update.
std::atomic<std::uint64_t> g_stage{static_cast<std::uint64_t>(MainStageId::Start)};
std::atomic<std::uint64_t> g_since_ms{0};
std::atomic<std::uint64_t> g_detail{0};

std::chrono::steady_clock::time_point start_instant() {
    // Fixed at the first call made by any function here.
    static const auto start = std::chrono::steady_clock::now();
    return start;
}

}  // namespace

std::string_view main_stage_label(std::uint64_t stage) {
    static constexpr std::string_view kLabels[] = {"idle",         "main loop",    "drawing",
                                                   "menu open",    "menu message", "menu paint",
                                                   "menu command", "start"};
    // A stage number beyond the table reads as "?".
    return stage < std::size(kLabels) ? kLabels[stage] : std::string_view("?");
}

std::uint64_t ms_since_start() {
    const auto elapsed = std::chrono::steady_clock::now() - start_instant();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void set_main_stage(MainStageId stage) {
    g_stage.store(static_cast<std::uint64_t>(stage), std::memory_order_relaxed);
    g_since_ms.store(ms_since_start(), std::memory_order_relaxed);
}

void main_stage_heartbeat() {
    // Refreshes the time only, leaving the stage as it was.
    g_since_ms.store(ms_since_start(), std::memory_order_relaxed);
}

void set_main_detail(std::uint64_t detail) {
    g_detail.store(detail, std::memory_order_relaxed);
}

MainStageSnapshot read_main_stage() {
    return {g_stage.load(std::memory_order_relaxed), g_since_ms.load(std::memory_order_relaxed),
            g_detail.load(std::memory_order_relaxed)};
}

}  // namespace nivora
