#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace testsupport {

// A real filesystem of a few kilobytes (a tmpfs mounted on a fresh folder), to fill up and
// free again: what a user's data folder does when the disk runs out of space. Mounting
// needs root; without it `unavailable()` says why, for GTEST_SKIP. Unmounted, with what it
// held, when it goes away.
class SmallFilesystem {
public:
    explicit SmallFilesystem(std::size_t kilobytes = 256);
    ~SmallFilesystem();
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;

    // Why no filesystem could be mounted; nullopt when it is.
    const std::optional<std::string>& unavailable() const { return unavailable_; }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Takes every free block but `leaving` bytes (rounded down to whole pages) with one
    // filler file, so a write of more than that gets part of its bytes in and then ENOSPC.
    void fill(std::size_t leaving = 0);
    // Removes the filler: the space is free again.
    void release();

private:
    std::filesystem::path path_;
    std::filesystem::path filler_;
    std::optional<std::string> unavailable_;
    bool mounted_ = false;
};

} // namespace testsupport
