// The desktop file the install step writes, and the registration of the installed browser as
// the default browser in this process's own data and configuration folders, with the
// prefix's data folder in XDG_DATA_DIRS (the test's environment).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/wait.h>

#include "platform/ApplicationID.h"
#include "platform/GObjectRef.h"
#include "settings/DefaultBrowser.h"
#include "support/Environment.h"
#include "support/MainLoop.h"

namespace fs = std::filesystem;

namespace {

const fs::path prefix = MARROWGATE_INSTALLED_PREFIX;

// Runs `argv`; its exit status, or -1 when it could not start or did not exit.
int run(const std::vector<std::string>& arguments, std::string* output = nullptr) {
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    gchar* out = nullptr;
    gint status = 0;
    GError* error = nullptr;
    if (!g_spawn_sync(nullptr, argv.data(), nullptr,
                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                      nullptr, &out, nullptr, &status, &error)) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return -1;
    }
    if (output)
        *output = out ? out : "";
    g_free(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Writes the desktop file as the install step does for a program installed under `root`.
int writeDesktopFile(const fs::path& root, const fs::path& file) {
    return run({MARROWGATE_CMAKE, "-DCMAKE_INSTALL_PREFIX=" + root.string(),
                "-Dmarrowgate_desktop_bindir=bin",
                "-Dmarrowgate_desktop_template=" MARROWGATE_SOURCE_DIR
                "/packaging/com.vannicostrel.Browser.desktop.in",
                "-Dmarrowgate_desktop_file=" + file.string(), "-P",
                MARROWGATE_SOURCE_DIR "/cmake/WriteDesktopFile.cmake"});
}

} // namespace

TEST(InstalledDesktopFile, StartsTheInstalledProgramWhateverItsPathHolds) {
    testsupport::TempDir root;
    const fs::path started = root / "started";
    int index = 0;
    for (const std::string name :
         {"plain", "with space", "quote\"and\\backslash", "dollar$and`tick", "it's;#~|&<>*?=(x)"}) {
        SCOPED_TRACE(name);
        // A stand-in program that writes down how it was started.
        const fs::path program = root / name / "bin" / "marrowgate";
        testsupport::writeFile(program,
                               "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + started.string() + "'\n");
        fs::permissions(program, fs::perms::owner_all);
        fs::remove(started);
        const fs::path file = root / (std::to_string(++index) + ".desktop");
        ASSERT_EQ(writeDesktopFile(root / name, file), 0);
        std::string report;
        EXPECT_EQ(run({"desktop-file-validate", file.string()}, &report), 0) << report;
        // The desktop starts that very program with the address it opens.
        auto info =
            platform::GRef<GDesktopAppInfo>::adopt(g_desktop_app_info_new_from_filename(file.c_str()));
        ASSERT_TRUE(info) << testsupport::readFile(file);
        GList uris{const_cast<char*>("https://example.com/a b"), nullptr, nullptr};
        GError* error = nullptr;
        ASSERT_TRUE(g_app_info_launch_uris(G_APP_INFO(info.get()), &uris, nullptr, &error)) << error->message;
        ASSERT_TRUE(testsupport::runUntil([&] { return fs::exists(started) && fs::file_size(started) > 0; }));
        EXPECT_EQ(testsupport::readFile(started), program.string() + "\nhttps://example.com/a b\n")
            << testsupport::readFile(file);
    }
    // A line break cannot be written into the file, and a percent sign the desktop would take
    // for a field code: the install step stops instead.
    for (const std::string name : {"line\nbreak", "100%u"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(writeDesktopFile(root / name, root / "refused.desktop"), 0);
        EXPECT_FALSE(fs::exists(root / "refused.desktop"));
    }
}

TEST(InstalledDesktopFile, TheInstalledBrowserBecomesTheDefaultBrowser) {
    DefaultBrowser browser = DefaultBrowser::system();
    EXPECT_FALSE(browser.isDefault());
    EXPECT_EQ(browser.makeDefault(), std::nullopt);
    EXPECT_TRUE(browser.isDefault());
    // The desktop's handler of both schemes is the installed desktop file, which starts the
    // installed program.
    const fs::path desktopFile = prefix / MARROWGATE_INSTALLED_DATADIR / "applications" /
                                 (std::string(platform::applicationID) + ".desktop");
    for (const char* scheme : {"http", "https"}) {
        SCOPED_TRACE(scheme);
        auto handler = platform::GRef<GAppInfo>::adopt(g_app_info_get_default_for_uri_scheme(scheme));
        ASSERT_TRUE(handler && G_IS_DESKTOP_APP_INFO(handler.get()));
        EXPECT_EQ(g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(handler.get())), desktopFile.string());
        EXPECT_EQ(g_app_info_get_executable(handler.get()),
                  (prefix / MARROWGATE_INSTALLED_BINDIR / "marrowgate").string());
    }
    // Recorded in this user's own configuration, nowhere else.
    const std::string associations =
        testsupport::readFile(fs::path(std::getenv("XDG_CONFIG_HOME")) / "mimeapps.list");
    EXPECT_NE(associations.find("x-scheme-handler/http=" + DefaultBrowser::desktopID), std::string::npos)
        << associations;
    EXPECT_NE(associations.find("x-scheme-handler/https=" + DefaultBrowser::desktopID), std::string::npos)
        << associations;
}
