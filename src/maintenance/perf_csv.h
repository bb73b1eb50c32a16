#pragma once
// The development profile's performance file: one CSV row per frame of the main loop
// and of the wallpaper thread, so a slow frame can be found in time and blamed on an
// effect. Rows from both threads go through one lock and interleave in time order.
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/time.h"

namespace nivora {

struct PerfRow {
    std::string_view thread;  // "main" or "wallpaper"
    double interval_ms = 0, work_ms = 0, frost_ms = 0, salute_ms = 0, snow_ms = 0;
};

// "t_ms,thread,…" rows, t_ms with one decimal and the times with two.
std::string format_perf_row(double t_ms, const PerfRow& row);

class PerfCsv {
  public:
    PerfCsv() = default;
    PerfCsv(const PerfCsv&) = delete;
    PerfCsv& operator=(const PerfCsv&) = delete;
    ~PerfCsv();

    // Creates (truncates) the file and writes the header; false (and disabled) on failure.
    bool open(const std::filesystem::path& path, Instant start);
    bool enabled() const;
    // Appends one row stamped with the time since `start`; errors are ignored.
    void row(Instant now, const PerfRow& row);

  private:
    mutable std::mutex lock_;
    std::FILE* file_ = nullptr;
    Instant start_{};
};

// The process's file: set up once at start (SNOW_PERF in the development profile; none
// keeps it off), then fed by both threads.
PerfCsv& perf_csv();

}  // namespace nivora
