#pragma once
// The development profile's performance file: one CSV row per frame of the main loop and
// of the wallpaper thread, so a developer can plot where a frame's time went. It exists
// only when the development profile is on and SNOW_PERF names a file; everywhere else a
// row costs one relaxed check.
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/time.h"

namespace nivora {

inline constexpr std::string_view kPerfHeader =
    "t_ms,thread,interval_ms,work_ms,frost_ms,salute_ms,snow_ms\n";

// One frame's figures, in milliseconds. The wallpaper thread leaves the effect shares 0.
struct PerfRow {
    std::string_view thread;  // "main" or "wallpaper"
    double interval_ms = 0.0;
    double work_ms = 0.0;
    double frost_ms = 0.0;
    double salute_ms = 0.0;
    double snow_ms = 0.0;
};

// "t_ms,thread,interval_ms,work_ms,frost_ms,salute_ms,snow_ms" for one row, with its line
// feed: t_ms with one fractional digit, the rest with two.
std::string format_perf_row(double t_ms, const PerfRow& row);

// The file itself. Opened at the first row (truncating what was there); a path that
// cannot be created leaves it disabled for the rest of the run, silently.
class PerfCsv {
  public:
    // `path` is SNOW_PERF when the development profile is on, otherwise nothing.
    explicit PerfCsv(std::optional<std::filesystem::path> path);
    ~PerfCsv();
    PerfCsv(const PerfCsv&) = delete;
    PerfCsv& operator=(const PerfCsv&) = delete;

    void row(Instant now, const PerfRow& row);
    bool enabled() const;

  private:
    void open_locked(Instant now);

    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> path_;
    bool tried_ = false;
    std::FILE* file_ = nullptr;
    Instant start_{};
    char buffer_[8192];
};

// The process's one performance file, set up at start-up from the environment (before
// any thread that writes rows starts); rows before that, or without it, go nowhere.
void configure_perf_csv(std::optional<std::filesystem::path> path);
void perf_row(Instant now, const PerfRow& row);

}  // namespace nivora
