#include "platform/FolderLock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/Error.h"
#include "platform/Files.h"

namespace platform {

FolderLock::FolderLock(const std::filesystem::path& folder) {
    try {
        createDirectories(folder);
    } catch (const Error&) {
        return;
    }
    // Not inherited by the engine's processes, which may outlive this one for a moment.
    fd_ = ::open((folder / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0)
        return;
    int taken;
    do
        taken = ::flock(fd_, LOCK_EX | LOCK_NB);
    while (taken != 0 && errno == EINTR);
    if (taken == 0) {
        hold_ = FolderHold::held;
        return;
    }
    if (errno == EWOULDBLOCK)
        hold_ = FolderHold::heldElsewhere;
    ::close(fd_);
    fd_ = -1;
}

FolderLock::~FolderLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace platform
