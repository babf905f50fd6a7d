#pragma once

#include <filesystem>
#include <string>

#include <sys/inotify.h>
#include <unistd.h>

// Counts the times a document in one folder is replaced (every save renames a finished
// temporary file onto it).
class DocumentWrites {
public:
    DocumentWrites(const std::filesystem::path& folder, std::string name) : name_(std::move(name)) {
        std::filesystem::create_directories(folder);
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~DocumentWrites() { close(fd_); }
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
    int fd_ = -1;
    std::string name_;
};
