#pragma once

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <sys/inotify.h>
#include <unistd.h>

// Counts the times a document in one folder is replaced (every save renames a finished
// temporary file onto it). A watch the system refuses (the per-user limits on inotify
// instances and watches are easily reached where many GUI processes run) throws with the
// system's reason, so the test fails for it rather than for a count of 0.
class DocumentWrites {
public:
    DocumentWrites(const std::filesystem::path& folder, std::string name) : name_(std::move(name)) {
        std::filesystem::create_directories(folder);
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0)
            throw std::runtime_error(refusal(folder, "inotify_init1", errno));
        if (inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
            int code = errno;
            close(fd_);
            throw std::runtime_error(refusal(folder, "inotify_add_watch", code));
        }
    }
    ~DocumentWrites() { close(fd_); }
    DocumentWrites(const DocumentWrites&) = delete;
    DocumentWrites& operator=(const DocumentWrites&) = delete;
    // The writes since the last call.
    int take() {
        int writes = 0;
        alignas(inotify_event) char buffer[8192];
        for (ssize_t length; (length = read(fd_, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + length;) {
                auto* event = reinterpret_cast<inotify_event*>(at);
                if (event->len && name_ == event->name)
                    ++writes;
                at += sizeof(inotify_event) + event->len;
            }
        return writes;
    }

private:
    static std::string refusal(const std::filesystem::path& folder, const char* call, int code) {
        std::string text =
            "The writes in " + folder.string() + " cannot be watched: " + call + ": " + std::strerror(code);
        if (code == EMFILE || code == ENOSPC)
            text += " (the per-user inotify limits, fs.inotify.max_user_instances and "
                    "fs.inotify.max_user_watches, or the open-file limit may be reached)";
        return text;
    }

    int fd_ = -1;
    std::string name_;
};
