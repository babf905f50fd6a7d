// Safari export archives (ZIP), read through Debian's unzip tool one entry at a time, so
// the archive is never held in memory whole.
#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gio/gio.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "data/ImportReaders.h"
#include "platform/GObjectRef.h"
#include "platform/Text.h"

namespace BrowserImporter {

namespace {

constexpr const char* unzipTool = "/usr/bin/unzip";
constexpr std::size_t pipeChunk = 65536;
// The archive reaches the tool as this descriptor, named by `archivePath`.
constexpr int archiveDescriptor = 3;
constexpr const char* archivePath = "/dev/fd/3";

platform::Error gioError(GError* error) {
    platform::Error out(error ? g_quark_to_string(error->domain) : "GLib",
                        error ? error->message : "The unzip tool failed.");
    g_clear_error(&error);
    return out;
}

platform::Error tooLarge() {
    return failure("A file in the Safari export is too large.");
}

void detachFromTerminal(gpointer) {
    // Without a controlling terminal the tool cannot stop to ask for the password of an
    // encrypted entry; it skips the entry and fails instead.
    setsid();
}

// Stops and reaps the tool on every path that leaves it running.
class RunningTool {
public:
    explicit RunningTool(GSubprocess* process) : process_(platform::GRef<GSubprocess>::adopt(process)) {}
    RunningTool(const RunningTool&) = delete;
    RunningTool& operator=(const RunningTool&) = delete;
    ~RunningTool() {
        if (!waited_) {
            g_subprocess_force_exit(process_.get());
            g_subprocess_wait(process_.get(), nullptr, nullptr);
        }
    }
    GSubprocess* get() const { return process_.get(); }
    void kill() {
        g_subprocess_force_exit(process_.get());
        wait();
    }
    void wait() {
        g_subprocess_wait(process_.get(), nullptr, nullptr);
        waited_ = true;
    }

private:
    platform::GRef<GSubprocess> process_;
    bool waited_ = false;
};

// Closes a descriptor on every path.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// The last non-empty component of an entry name, lower-cased.
std::string lastComponent(const std::string& name) {
    std::size_t end = name.size();
    while (end > 0 && name[end - 1] == '/')
        --end;
    if (end == 0)
        return {};
    std::size_t start = name.rfind('/', end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    return platform::lowercased(std::string_view(name).substr(start, end - start));
}

bool isImportFile(const std::string& name) {
    std::string component = lastComponent(name);
    if (component == "bookmarks.html" || component == "history.json")
        return true;
    return component.starts_with("history - ") && component.ends_with(".json");
}

// The tool takes a name starting with "-" as an option and treats * ? [ ] \ as wildcards;
// a control or format character has no business in an exported name.
bool isSafeToExtract(const std::string& name) {
    if (name.empty() || name.front() == '-')
        return false;
    if (name.find_first_of("*?[]\\") != std::string::npos)
        return false;
    int32_t i = 0;
    const int32_t length = static_cast<int32_t>(name.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
    while (i < length) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        int8_t type = u_charType(c);
        if (c < 0 || type == U_CONTROL_CHAR || type == U_FORMAT_CHAR)
            return false;
    }
    return true;
}

} // namespace

std::vector<std::string> archiveEntries(std::string_view listing) {
    if (!g_utf8_validate_len(listing.data(), listing.size(), nullptr))
        throw failure("Safari export filenames could not be read.");

    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < listing.size()) {
        std::size_t end = listing.find('\n', start);
        if (end == std::string_view::npos)
            end = listing.size();
        if (end > start) {
            std::string line(listing.substr(start, end - start));
            if (isImportFile(line))
                names.push_back(std::move(line));
        }
        start = end + 1;
    }
    if (names.empty() || names.size() > maximumArchiveEntries)
        throw failure(
            "Choose a Safari export containing bookmarks or history, or select an individual exported "
            "file.");
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::erase_if(names, [](const std::string& name) { return !isSafeToExtract(name); });
    return names;
}

std::string unzip(const std::vector<std::string>& arguments, std::size_t limit, int archive) {
    platform::GRef<GSubprocessLauncher> launcher =
        platform::GRef<GSubprocessLauncher>::adopt(g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
            G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE)));
    // The tool reads default options from these; none may change what the arguments say.
    for (const char* variable : {"UNZIP", "UNZIPOPT", "ZIPINFO", "ZIPINFOOPT"})
        g_subprocess_launcher_unsetenv(launcher.get(), variable);
    g_subprocess_launcher_set_child_setup(launcher.get(), detachFromTerminal, nullptr, nullptr);
    if (archive >= 0) {
        int inherited = fcntl(archive, F_DUPFD_CLOEXEC, 3);
        if (inherited < 0)
            throw platform::Error(platform::filesDomain, g_strerror(errno));
        g_subprocess_launcher_take_fd(launcher.get(), inherited, archiveDescriptor);
    }

    std::vector<const char*> argv{unzipTool};
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    GError* error = nullptr;
    GSubprocess* started = g_subprocess_launcher_spawnv(launcher.get(), argv.data(), &error);
    if (!started)
        throw gioError(error);
    RunningTool tool(started);

    GInputStream* output = g_subprocess_get_stdout_pipe(tool.get());
    std::string collected;
    std::string piece(pipeChunk, '\0');
    for (;;) {
        gssize got = g_input_stream_read(output, piece.data(), piece.size(), nullptr, &error);
        if (got < 0) {
            g_input_stream_close(output, nullptr, nullptr);
            tool.kill();
            throw gioError(error);
        }
        if (got == 0)
            break;
        if (collected.size() + static_cast<std::size_t>(got) > limit) {
            g_input_stream_close(output, nullptr, nullptr);
            tool.kill();
            throw tooLarge();
        }
        collected.append(piece.data(), static_cast<std::size_t>(got));
    }
    g_input_stream_close(output, nullptr, nullptr);
    tool.wait();
    if (!g_subprocess_get_if_exited(tool.get()) || g_subprocess_get_exit_status(tool.get()) != 0)
        throw failure("This Safari ZIP couldn’t be read.");
    return collected;
}

ImportResult safariArchive(const std::filesystem::path& archive) {
    // The tool takes its archive argument for a wildcard pattern, so a file named with "*"
    // or "?" could stand for other archives beside it. It is handed the opened file as a
    // descriptor instead, under a name that means nothing else; the size checked is then
    // that of the very file it reads.
    Descriptor file(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        int code = errno;
        throw platform::Error(platform::filesDomain, "The file “" + archive.filename().string() +
                                                         "” couldn’t be opened: " + g_strerror(code));
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        int code = errno;
        throw platform::Error(platform::filesDomain, "The file “" + archive.filename().string() +
                                                         "” couldn’t be examined: " + g_strerror(code));
    }
    if (info.st_size > 0 && static_cast<std::uintmax_t>(info.st_size) > maximumArchiveSize)
        throw failure("This Safari export exceeds 128 MB.");

    std::vector<std::string> names =
        archiveEntries(unzip({"-Z1", archivePath}, maximumListingSize, file.get()));

    ImportResult result;
    std::size_t budget = archiveOutputBudget;
    for (const std::string& name : names) {
        std::string bytes = unzip({"-p", archivePath, name}, std::min(budget, maximumEntrySize), file.get());
        budget -= bytes.size();
        if (platform::lowercased(name).ends_with(".html")) {
            result.bookmarks.append(bookmarksHTML(std::string_view(bytes)));
        } else {
            result.history.append(std::move(parseJSON(bytes).history));
        }
    }
    return result;
}

} // namespace BrowserImporter
