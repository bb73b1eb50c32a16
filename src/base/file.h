#pragma once
// File reading that never throws: a missing file, a folder in its place or a read error
// all come back as nullopt. Every file is opened so that others may still read, write,
// rename or delete it while we read (on Windows: all three sharing modes), so a reader
// never makes a save of that file fail.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/time.h"

namespace nivora {

std::optional<std::string> read_file_bytes(const std::filesystem::path& path);

// The whole file when it holds at most `limit` bytes; nullopt when it holds more (read
// no further than just past the limit).
std::optional<std::string> read_file_at_most(const std::filesystem::path& path,
                                             std::uint64_t limit);

// The last `max_bytes` of a file (all of it when smaller).
std::optional<std::string> read_file_tail(const std::filesystem::path& path,
                                          std::uint64_t max_bytes);

// Hands the file's bytes to `piece` in order, a buffer at a time; false when the file
// cannot be opened or a read fails.
bool read_file_pieces(const std::filesystem::path& path,
                      const std::function<void(std::string_view)>& piece);

// A replace that fails because another program holds the file open (a backup tool, a
// virus scanner, our own report thread) is tried again for up to this long.
inline constexpr Duration kReplaceRetryBudget = seconds(1);
inline constexpr Duration kReplaceRetryPause = millis(50);

// Whether an error of a failed rename means that someone holds the file open: on Windows
// a sharing violation or access denied; never elsewhere, where renaming over an open
// file succeeds.
bool held_open_error(std::uint32_t code);

// Runs `attempt` until it succeeds, fails with an error that `busy` does not accept, or
// kReplaceRetryBudget has passed since the first try (the last try comes at the budget
// at the latest); between tries `pause` waits kReplaceRetryPause or what is left of the
// budget. Returns the last attempt's result.
Result<> retry_while_busy(const std::function<Result<>()>& attempt,
                          const std::function<bool(std::uint32_t)>& busy,
                          const std::function<Instant()>& now,
                          const std::function<void(Duration)>& pause);

// Replaces `path` with `bytes` so that after a crash or a power cut it holds either
// its old bytes or the new ones: the bytes go to `temp`, are forced to the disk, and
// only then is `temp` renamed over `path` (and, where the system allows, the rename
// itself is forced to the disk). On failure `path` is untouched.
Result<> replace_file_durably(const std::filesystem::path& path, const std::filesystem::path& temp,
                              std::string_view bytes);

}  // namespace nivora
