#include "linux/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace nivora {

InstanceLock acquire_instance_lock(const std::filesystem::path& lock_file) {
    std::error_code ec;
    std::filesystem::create_directories(lock_file.parent_path(), ec);
    // O_NOFOLLOW: a link planted in the folder does not redirect us elsewhere.
    const int fd = open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return InstanceLock::Failed;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool taken = errno == EWOULDBLOCK;
        close(fd);
        return taken ? InstanceLock::Taken : InstanceLock::Failed;
    }
    return InstanceLock::Acquired;  // fd stays open on purpose
}

}  // namespace nivora
