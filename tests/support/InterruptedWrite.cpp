/*
 * Runs platform::writeFileAtomically in a forked child under a file-size limit, so that the kernel
 * kills the child with SIGXFSZ partway through the write. It then diffs the parent folder's
 * listing from before and after to find the one file the write left. The first listing is taken
 * before fork, so anything the child creates counts as new.
 */
#include "support/InterruptedWrite.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Files.h"

namespace testsupport {

namespace fs = std::filesystem;

namespace {
// Full paths in a sorted set, which lets set_difference at 408 subtract one listing from the other
// directly.
std::set<fs::path> entriesOf(const fs::path& folder) {
    std::set<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder))
        entries.insert(entry.path());
    return entries;
}
} // namespace

fs::path interruptedWrite(const fs::path& file, std::string_view bytes, std::size_t limit) {
    if (bytes.size() <= limit)
        throw std::invalid_argument("A write of " + std::to_string(bytes.size()) +
                                    " bytes is not cut short at " + std::to_string(limit));
    const fs::path folder = file.parent_path();
    const std::set<fs::path> before = entriesOf(folder);
    pid_t child = fork();
    if (child < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (child == 0) {
        // No core file; the signal's default action, whatever the test process set.
        const rlimit noCore{0, 0};
        // With limit 4096 and 5000 bytes, the write crosses byte 4096 of its temporary file and
        // the child dies there, before any rename can happen.
        const rlimit size{limit, limit};
        setrlimit(RLIMIT_CORE, &noCore);
        signal(SIGXFSZ, SIG_DFL);
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGXFSZ);
        // If SIGXFSZ stayed blocked, the oversized write would fail with EFBIG instead and the
        // child would exit normally.
        sigprocmask(SIG_UNBLOCK, &signals, nullptr);
        setrlimit(RLIMIT_FSIZE, &size);
        try {
            platform::writeFileAtomically(file, bytes);
        } catch (...) {
        }
        // _exit skips atexit handlers and inherited stdio buffers, so the child never runs the
        // test process's teardown; exiting 0 is then caught as a failure at 403.
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGXFSZ)
        throw std::runtime_error("The write of " + file.string() + " was not cut short (status " +
                                 std::to_string(status) + ")");
    const std::set<fs::path> after = entriesOf(folder);
    std::vector<fs::path> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    // Exactly one new entry is required; none or several is reported as an error.
    if (added.size() != 1)
        throw std::runtime_error("The write of " + file.string() + " cut short left " +
                                 std::to_string(added.size()) + " new files");
    return added.front();
}

} // namespace testsupport
