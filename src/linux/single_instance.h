#pragma once
// One copy per user and display: an exclusive lock on a file, held for the life of the
// process (the system drops it when the process ends, however it ends).
#include <filesystem>

namespace nivora {

enum class InstanceLock { Acquired, Taken, Failed };

// Creates the lock file's folder when needed and takes the lock; the descriptor stays
// open until the process ends.
InstanceLock acquire_instance_lock(const std::filesystem::path& lock_file);

}  // namespace nivora
