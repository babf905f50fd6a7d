#include "platform/Files.h"

#include <cerrno>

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
