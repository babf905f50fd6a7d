/*
 * Gives a test a tmpfs of a chosen size mounted on a fresh temporary folder. fill packs it with
 * one filler file until writes get ENOSPC, and release frees that space again. When the
 * constructor cannot mount, because the process is not root or mount fails, it records why in
 * unavailable_ instead of throwing. The destructor unmounts only a filesystem it mounted, then
 * removes the folder.
 */
#include "support/SmallFilesystem.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <glib.h>

#include "support/Environment.h"

namespace testsupport {

SmallFilesystem::SmallFilesystem(std::size_t kilobytes) {
    // g_mkdtemp replaces XXXXXX in place, so the pattern must live in a writable std::string.
    std::string pattern =
        (processRoot().empty() ? std::filesystem::path("/tmp") : processRoot()) / "small-XXXXXX";
    if (!g_mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a folder to mount on");
    path_ = pattern;
    filler_ = path_ / ".filler";
    // The folder already exists at this point, so the destructor removes it even when nothing gets
    // mounted.
    if (geteuid() != 0) {
        unavailable_ = "a full disk is made with a small tmpfs, which only root may mount";
        return;
    }
    std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0700";
    if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        unavailable_ = std::string("a small tmpfs could not be mounted: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

SmallFilesystem::~SmallFilesystem() {
    if (mounted_)
        ::umount2(path_.c_str(), MNT_DETACH);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void SmallFilesystem::fill(std::size_t leaving) {
    int fd = ::open(filler_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error(std::string("cannot make the filler: ") + std::strerror(errno));
    const std::vector<char> block(4096, 'f');
    for (;;) {
        ssize_t written = ::write(fd, block.data(), block.size());
        // Whole or partial writes keep going; only a failed or zero-length write leaves the loop.
        if (written > 0)
            continue;
        int code = errno;
        if (written < 0 && code == EINTR)
            continue;
        if (written < 0 && code != ENOSPC) {
            ::close(fd);
            throw std::runtime_error(std::string("cannot fill the filesystem: ") + std::strerror(code));
        }
        // ENOSPC, or a write of zero bytes, means the filesystem is full.
        break;
    }
    if (leaving > 0) {
        off_t size = ::lseek(fd, 0, SEEK_END);
        // For leaving = 10000, 10000 - 10000 % 4096 = 8192 bytes are cut from the end. Negative
        // sizes clamp to 0.
        off_t kept = size - static_cast<off_t>(leaving - leaving % block.size());
        if (::ftruncate(fd, kept < 0 ? 0 : kept) != 0) {
            ::close(fd);
            throw std::runtime_error(std::string("cannot free part of the filler: ") + std::strerror(errno));
        }
    }
    ::close(fd);
}

void SmallFilesystem::release() {
    std::filesystem::remove(filler_);
}

} // namespace testsupport
