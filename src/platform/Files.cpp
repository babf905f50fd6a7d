#include "platform/Files.h"

#include <cerrno>

#include <glib.h>
#include <glib/gstdio.h>

#include "platform/Error.h"

namespace platform {

namespace {
constexpr const char* filesDomain = "VannicOstrel.Files";
}

void createDirectories(const std::filesystem::path& folder) {
    if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) {
        int code = errno;
        throw Error(filesDomain,
                    "The folder “" + folder.string() + "” could not be created: " + g_strerror(code));
    }
}

void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes) {
    GError* error = nullptr;
    if (!g_file_set_contents_full(file.c_str(), bytes.data(), static_cast<gssize>(bytes.size()),
                                  G_FILE_SET_CONTENTS_CONSISTENT, 0644, &error)) {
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
