/*
 * Reads files through file_access::ReadHandle in 64 KiB chunks and replaces them through a
 * temporary file. The readers differ only in how far they go: the whole file, the whole file under
 * a limit, the last bytes after a seek, or each chunk handed to a callback. replace_file_durably
 * writes and flushes the temporary file, then renames it over the target through retry_while_busy.
 * That loop takes its clock and its sleep as parameters; here they are the steady clock and a real
 * sleep. A failure at either step removes the temporary file.
 */
#include "base/file.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <thread>

#include "base/file_access.h"

namespace nivora {

namespace {

using file_access::ReadHandle;
using file_access::rename_durably;
using file_access::write_and_flush;

// Reads from where the handle stands to the end.
std::optional<std::string> read_rest(ReadHandle& file, std::string bytes = {}) {
    // A read error at any point discards what was gathered. A read of 0 bytes is the end and
    // returns the bytes so far, an empty string for an empty file.
    char chunk[64 * 1024];
    for (;;) {
        const auto got = file.read(chunk, sizeof chunk);
        if (!got) return std::nullopt;
        if (*got == 0) return bytes;
        bytes.append(chunk, *got);
    }
}

}  // namespace

std::optional<std::string> read_file_bytes(const std::filesystem::path& path) {
    ReadHandle file(path);
    if (!file.ok()) return std::nullopt;
    return read_rest(file);
}

std::optional<std::string> read_file_at_most(const std::filesystem::path& path,
                                             std::uint64_t limit) {
    ReadHandle file(path);
    if (!file.ok()) return std::nullopt;
    std::string bytes;
    char chunk[64 * 1024];
    for (;;) {
        const auto got = file.read(chunk, sizeof chunk);
        if (!got) return std::nullopt;
        if (*got == 0) return bytes;
        bytes.append(chunk, *got);
        // The limit is checked after each chunk, so at most one chunk past it is held. With limit
        // 100, a 150-byte file fails on its first read, and a 100-byte file succeeds on the
        // following read of 0.
        if (bytes.size() > limit) return std::nullopt;
    }
}

std::optional<std::string> read_file_tail(const std::filesystem::path& path,
                                          std::uint64_t max_bytes) {
    ReadHandle file(path);
    if (!file.ok()) return std::nullopt;
    const auto size = file.size();
    // A size that cannot be read fails the whole call.
    if (!size) return std::nullopt;
    // With 1000 bytes and max 200, this seeks to 800 and reads 200. A file no longer than max is
    // read from its start.
    if (*size > max_bytes && !file.seek(*size - max_bytes)) return std::nullopt;
    auto bytes = read_rest(file);
    // A file that grew while we read: still only its last bytes.
    if (bytes && bytes->size() > max_bytes) bytes->erase(0, bytes->size() - max_bytes);
    return bytes;
}

bool read_file_pieces(const std::filesystem::path& path,
                      const std::function<void(std::string_view)>& piece) {
    ReadHandle file(path);
    if (!file.ok()) return false;
    char chunk[64 * 1024];
    for (;;) {
        const auto got = file.read(chunk, sizeof chunk);
        if (!got) return false;
        if (*got == 0) return true;
        piece(std::string_view(chunk, *got));
    }
}

Result<> retry_while_busy(const std::function<Result<>()>& attempt,
                          const std::function<bool(std::uint32_t)>& busy,
                          const std::function<Instant()>& now,
                          const std::function<void(Duration)>& pause) {
    const Instant first = now();
    Result<> result = attempt();
    // Only errors that `busy` accepts are retried; a success or any other error ends the loop at
    // once.
    while (!result && busy(result.error().code)) {
        const Duration spent = now() - first;
        // The budget is checked after each failed try, and the pause is cut to what is left of it.
        // With 980 ms spent, the loop pauses 20 ms and tries at about 1000 ms; if that try fails,
        // it stops with its result.
        if (spent >= kReplaceRetryBudget) break;
        pause(std::min(kReplaceRetryPause, kReplaceRetryBudget - spent));
        result = attempt();
    }
    return result;
}

Result<> replace_file_durably(const std::filesystem::path& path, const std::filesystem::path& temp,
                              std::string_view bytes) {
    // A half-written temporary file is removed. The removal's own error is ignored, so the write
    // error is the one returned.
    if (auto written = write_and_flush(temp, bytes); !written) {
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        return written;
    }
    // Whoever holds the old file open usually lets go within moments.
    const auto rename = [&] { return rename_durably(temp, path); };
    // Time comes from the steady clock, which does not jump when the wall clock is set.
    const auto now = [] {
        return Instant(std::chrono::duration_cast<Duration>(
            std::chrono::steady_clock::now().time_since_epoch()));
    };
    const auto pause = [](Duration d) { std::this_thread::sleep_for(d); };
    // On POSIX, held_open_error is always false, so the rename is tried exactly once.
    if (auto renamed = retry_while_busy(rename, held_open_error, now, pause); !renamed) {
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        return renamed;
    }
    return {};
}

}  // namespace nivora
