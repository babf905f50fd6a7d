#pragma once

#include <filesystem>

namespace platform {

// Whether this process may write the documents of a folder: only one process at a time
// holds the folder's lock, and the system lets go of it when that process ends, however it
// ends (a kill included), so a relaunch after a crash takes it again at once.
enum class FolderHold {
    // This process holds the folder.
    held,
    // Another running process holds it.
    heldElsewhere,
    // No lock could be taken there (a folder that cannot be made, a file system without
    // locks): nothing is known of other processes.
    unavailable,
};

// Holds the lock file ".lock" of a folder (the folder made first, readable by its owner
// only) for its own life.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    FolderHold hold() const { return hold_; }

private:
    int fd_ = -1;
    FolderHold hold_ = FolderHold::unavailable;
};

} // namespace platform
