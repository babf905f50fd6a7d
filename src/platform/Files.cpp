#include "platform/Files.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <glib/gstdio.h>

#include "platform/Error.h"

namespace platform {

// The browser's folders and documents hold private data: only their owner may read them.
// Folders that already exist keep their modes.
constexpr int privateFolderMode = 0700;
constexpr int privateFileMode = 0600;

void createDirectories(const std::filesystem::path& folder, ExistingFolder existing) {
    if (g_mkdir_with_parents(folder.c_str(), privateFolderMode) != 0) {
        int code = errno;
        throw Error(filesDomain,
                    "The folder “" + folder.string() + "” could not be created: " + g_strerror(code));
    }
    if (existing == ExistingFolder::keepMode)
        return;
    GStatBuf status;
    if (g_lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return;
    if ((status.st_mode & 07777) != privateFolderMode && g_chmod(folder.c_str(), privateFolderMode) != 0) {
        int code = errno;
        throw Error(filesDomain,
                    "The folder “" + folder.string() + "” could not be made private: " + g_strerror(code));
    }
}

namespace {
// A write's temporary file is hidden beside its document and named
// ".<document>.vannicostrel-write-XXXXXX" (g_mkstemp's six letters or digits): a name no one
// gives a file of their own, so the launch's sweep takes no user's copy ("session.json.backup")
// for a write cut short.
constexpr std::string_view temporaryMark = ".vannicostrel-write-";
constexpr std::size_t temporarySuffixLength = 6;

std::string temporaryNameOf(const std::string& document) {
    return "." + document + std::string(temporaryMark) + std::string(temporarySuffixLength, 'X');
}

// The document a name of that form was written for; nullopt for any other name. Earlier
// versions let GLib name their temporary files "<document>.XXXXXX", which is also how a
// user names a copy ("session.json.backup", "profiles.json.backup"): those names are not
// recognised, so a leftover of an earlier version stays rather than a user's file going.
std::optional<std::string_view> documentOfTemporaryName(std::string_view name) {
    if (name.size() <= 1 + temporaryMark.size() + temporarySuffixLength || name.front() != '.')
        return std::nullopt;
    for (char c : name.substr(name.size() - temporarySuffixLength))
        if (!g_ascii_isalnum(c))
            return std::nullopt;
    std::string_view marked = name.substr(1, name.size() - 1 - temporarySuffixLength);
    if (!marked.ends_with(temporaryMark))
        return std::nullopt;
    return marked.substr(0, marked.size() - temporaryMark.size());
}

Error writeFailure(const std::filesystem::path& file, int code) {
    return Error(filesDomain, "The file “" + file.string() + "” could not be written: " + g_strerror(code));
}
} // namespace

void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes) {
    std::string temporary = (file.parent_path() / temporaryNameOf(file.filename().string())).string();
    // Created new (O_EXCL) with the documents' mode, so the bytes are never readable by others.
    int fd = g_mkstemp_full(temporary.data(), O_RDWR | O_CLOEXEC, privateFileMode);
    if (fd < 0)
        throw writeFailure(file, errno);
    auto fail = [&](int code) {
        if (fd >= 0)
            close(fd);
        g_unlink(temporary.c_str());
        return writeFailure(file, code);
    };
    for (std::string_view rest = bytes; !rest.empty();) {
        ssize_t written = write(fd, rest.data(), rest.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw fail(errno);
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    // The bytes reach the disk before the rename does, so after a crash the document is the
    // old one or the whole new one, never a short or empty file.
    if (fsync(fd) != 0)
        throw fail(errno);
    int closed = close(fd);
    fd = -1;
    if (closed != 0)
        throw fail(errno);
    if (g_rename(temporary.c_str(), file.c_str()) != 0)
        throw fail(errno);
}

void removeStaleTemporaryFiles(const std::filesystem::path& folder,
                               const std::function<bool(std::string_view document)>& isDocument) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        auto document = documentOfTemporaryName(name);
        if (!document || !isDocument(*document))
            continue;
        std::error_code ignored;
        if (entry.symlink_status(ignored).type() == std::filesystem::file_type::regular)
            std::filesystem::remove(entry.path(), ignored);
    }
}

std::optional<std::string> readFile(const std::filesystem::path& file) {
    gchar* contents = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    if (!g_file_get_contents(file.c_str(), &contents, &length, &error)) {
        g_clear_error(&error);
        return std::nullopt;
    }
    std::string out(contents, length);
    g_free(contents);
    return out;
}

std::filesystem::path userDataDirectory() {
    return g_get_user_data_dir();
}
std::filesystem::path userCacheDirectory() {
    // GLib reads $XDG_CACHE_HOME once per process; read here at each call, it follows the
    // environment as the data directory does, so a process that names a new data directory
    // and cache folder (each test of a test process) keeps one's caches out of the other's.
    if (const char* configured = std::getenv("XDG_CACHE_HOME"); configured && *configured)
        return configured;
    return g_get_user_cache_dir();
}
std::filesystem::path userConfigDirectory() {
    return g_get_user_config_dir();
}
std::filesystem::path temporaryDirectory() {
    return g_get_tmp_dir();
}
std::filesystem::path homeDirectory() {
    return g_get_home_dir();
}

} // namespace platform
