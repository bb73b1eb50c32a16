/*
 * Writes the development performance CSV. format_perf_row turns one PerfRow into a text line.
 * PerfCsv opens its file lazily at the first row, under its mutex, and flushes every line.
 * configure_perf_csv publishes a single process-wide instance through an atomic pointer that
 * perf_row reads.
 */
#include "maintenance/perf_csv.h"

#include <atomic>
#include <memory>

#include "base/file_access.h"
#include "base/text.h"

namespace nivora {

std::string format_perf_row(double t_ms, const PerfRow& row) {
    std::string line = to_fixed(t_ms, 1);
    line += ',';
    line += row.thread;
    for (double v : {row.interval_ms, row.work_ms, row.frost_ms, row.salute_ms, row.snow_ms}) {
        line += ',';
        line += to_fixed(v, 2);
    }
    line += '\n';
    return line;
}

PerfCsv::PerfCsv(std::optional<std::filesystem::path> path) : path_(std::move(path)) {}

PerfCsv::~PerfCsv() {
    if (file_ != nullptr) std::fclose(file_);
}

bool PerfCsv::enabled() const {
    std::lock_guard lock(mutex_);
    return file_ != nullptr;
}

// Caller holds mutex_. tried_ is set before the open, so a path that fails is not retried at every
// row. start_ makes the first row's t_ms 0.
void PerfCsv::open_locked(Instant now) {
    tried_ = true;
    if (!path_) return;
    file_ = file_access::open_for_writing(*path_);
    if (file_ == nullptr) return;
    // setvbuf must come before any other operation on the stream, so it precedes the header write.
    std::setvbuf(file_, buffer_, _IOFBF, sizeof buffer_);
    std::fwrite(kPerfHeader.data(), 1, kPerfHeader.size(), file_);
    start_ = now;
}

void PerfCsv::row(Instant now, const PerfRow& row) {
    std::lock_guard lock(mutex_);
    if (!tried_) open_locked(now);
    if (file_ == nullptr) return;
    // Time is measured from the first row: a row 16.66 ms after it is written as "16.7".
    const double t_ms = to_seconds(now - start_) * 1000.0;
    const std::string line = format_perf_row(t_ms, row);
    // Errors are ignored: a full disk must not disturb the frames being measured.
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
}

namespace {
std::atomic<PerfCsv*> g_perf{nullptr};
}

void configure_perf_csv(std::optional<std::filesystem::path> path) {
    if (!path) return;
    // Lives to the end of the process: the wallpaper thread may write its last row late.
    static PerfCsv* const csv = new PerfCsv(std::move(path));
    g_perf.store(csv, std::memory_order_release);
}

void perf_row(Instant now, const PerfRow& row) {
    // The acquire load pairs with the release store, so a writer that sees the pointer also sees
    // the constructed object.
    if (PerfCsv* csv = g_perf.load(std::memory_order_acquire)) csv->row(now, row);
}

}  // namespace nivora
