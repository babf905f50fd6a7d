#include "platform/Files.h"

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>

#include <glib.h>
#include <glib/gstdio.h>

#include "platform/Error.h"

namespace platform {

namespace {
constexpr const char* filesDomain = "VannicOstrel.Files";
}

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

void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes) {
    GError* error = nullptr;
    if (!g_file_set_contents_full(file.c_str(), bytes.data(), static_cast<gssize>(bytes.size()),
                                  G_FILE_SET_CONTENTS_CONSISTENT, privateFileMode, &error)) {
        std::string message = error ? error->message : "The file could not be written.";
        g_clear_error(&error);
        throw Error(filesDomain, message);
    }
}

namespace {
// g_file_set_contents_full names its temporary file "<file>.XXXXXX" (g_mkstemp's letters
// and digits).
constexpr std::size_t temporarySuffixLength = 6;

std::optional<std::string_view> documentOfTemporaryName(std::string_view name) {
    if (name.size() < temporarySuffixLength + 2 || name[name.size() - temporarySuffixLength - 1] != '.')
        return std::nullopt;
    for (char c : name.substr(name.size() - temporarySuffixLength))
        if (!g_ascii_isalnum(c))
            return std::nullopt;
    return name.substr(0, name.size() - temporarySuffixLength - 1);
}
} // namespace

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
