#include "maintenance/perf_csv.h"

#include "base/text.h"

namespace nivora {

std::string format_perf_row(double t_ms, const PerfRow& r) {
    std::string out = to_fixed(t_ms, 1);
    out += ',';
    out += r.thread;
    for (double v : {r.interval_ms, r.work_ms, r.frost_ms, r.salute_ms, r.snow_ms}) {
        out += ',';
        out += to_fixed(v, 2);
    }
    out += '\n';
    return out;
}

PerfCsv::~PerfCsv() {
    if (file_) std::fclose(file_);
}

bool PerfCsv::open(const std::filesystem::path& path, Instant start) {
    std::lock_guard guard(lock_);
    if (file_) std::fclose(file_);
    file_ = nullptr;
#ifdef _WIN32
    file_ = _wfopen(path.c_str(), L"wb");
#else
    file_ = std::fopen(path.c_str(), "wb");
#endif
    if (!file_) return false;
    std::setvbuf(file_, nullptr, _IOFBF, 8192);
    static constexpr char kHeader[] = "t_ms,thread,interval_ms,work_ms,frost_ms,salute_ms,snow_ms\n";
    std::fwrite(kHeader, 1, sizeof kHeader - 1, file_);
    start_ = start;
    return true;
}

bool PerfCsv::enabled() const {
    std::lock_guard guard(lock_);
    return file_ != nullptr;
}

void PerfCsv::row(Instant now, const PerfRow& r) {
    std::lock_guard guard(lock_);
    if (!file_) return;
    const std::string line = format_perf_row(to_seconds(now - start_) * 1000.0, r);
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
}

PerfCsv& perf_csv() {
    static PerfCsv csv;
    return csv;
}

}  // namespace nivora
