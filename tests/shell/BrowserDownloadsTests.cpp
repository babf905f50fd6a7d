/*
 * Tests the download helpers on real temporary folders: safeFilename turns a server's suggested
 * name into one file name, withServersTrailingDots restores dots the engine dropped, availablePath
 * numbers a name until it is free, and planDestination turns the preferences into saving, asking
 * or refusing. The expected names never exceed 244 bytes, so adding the engine's 11-byte
 * ".wkdownload" suffix for the partial file stays within the 255-byte limit.
 * BrowserDownloads::validate applies the same rule of what is taken to a place the user chose.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include "platform/Error.h"
#include "shell/BrowserDownloads.h"
#include "shell/DownloadDestination.h"
#include "support/Environment.h"

namespace fs = std::filesystem;

namespace {
// The fixed refusal for a chosen folder that is missing, a file, relative or empty; a failure of
// the user's own Downloads folder reads differently.
constexpr const char* unavailable =
    "The download folder is unavailable. Choose a folder in Settings → Downloads.";
}

// Either separator keeps only the last component, leading dots and removed characters are dropped,
// and a name left empty becomes "Download": "a/.." leaves "..", which strips to nothing.
TEST(DownloadNames, ServerNamesBecomeSafeFileNames) {
    struct Case {
        const char* suggested;
        const char* safe;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"..\\reports\\q1.pdf", "q1.pdf"},
        {"../../etc/passwd", "passwd"},
        {"folder/", "folder"},
        {"///", "Download"},
        {"\\\\", "Download"},
        {"...", "Download"},
        {"a/..", "Download"},
        {"", "Download"},
        {".hidden", "hidden"},
        {"..\xE2\x80\x8B.profile", "profile"}, // a zero-width space between dots hides nothing
        {"a\tb\nc.txt", "abc.txt"},
        {"in\xE2\x80\x8Bvoice.pdf", "invoice.pdf"},
        {"photo\xE2\x80\xAEgpj.exe", "photogpj.exe"}, // right-to-left override
        {"\x01\x7F", "Download"},
        {"Résumé: final draft. ", "Résumé: final draft. "},
        {"end.", "end."}, // trailing dots stay
        {"notes..", "notes.."},
        {"..dots..", "dots.."},
        {"caf\xFF.txt", "caf\xEF\xBF\xBD.txt"}, // invalid UTF-8 becomes U+FFFD
    };
    for (const Case& c : cases)
        EXPECT_EQ(downloads::safeFilename(c.suggested), c.safe) << c.suggested;
}

// Worked numbers: 300 'a' plus ".pdf" becomes 240 + 4 = 244 bytes. A name with no extension is cut
// to 244. 200 two-byte characters become 120 of them (240 bytes) plus ".txt", because a 121st
// would reach 246.
TEST(DownloadNames, NamesTooLongForAFolderAreShortenedKeepingTheirExtension) {
    // 255 bytes is the most one name may have; a longer one could never be created. The
    // engine's partial file, named after the destination, is the longest name a download uses.
    const std::string e = "\xC3\xA9"; // two bytes
    // An extension is kept only if it fits: "a." plus 300 'x' is cut to 244 bytes as a whole. For
    // "../" plus 1000 'b' plus ".tar.gz", only the last extension ".gz" is kept, with 241 'b'.
    struct Case {
        std::string suggested;
        std::string safe;
    } cases[] = {
        {std::string(300, 'a') + ".pdf", std::string(240, 'a') + ".pdf"},
        {std::string(244, 'a'), std::string(244, 'a')},
        {std::string(245, 'a'), std::string(244, 'a')},
        // Never cut inside a character.
        {[&] {
             std::string s;
             for (int i = 0; i < 200; ++i)
                 s += e;
             return s + ".txt";
         }(),
         [&] {
             std::string s;
             for (int i = 0; i < 120; ++i)
                 s += e;
             return s + ".txt";
         }()},
        // An "extension" too long to keep is cut with the rest.
        {"a." + std::string(300, 'x'), "a." + std::string(242, 'x')},
        {"../" + std::string(1000, 'b') + ".tar.gz", std::string(241, 'b') + ".gz"},
    };
    for (const Case& c : cases) {
        std::string safe = downloads::safeFilename(c.suggested);
        EXPECT_EQ(safe, c.safe) << c.suggested.size() << " bytes";
        // partialFile adds the engine's suffix, and this is the length the 244-byte ceiling
        // protects.
        EXPECT_LE(downloads::partialFile(safe).string().size(), 255u);
    }

    // Numbered places fit too, and can be created.
    testsupport::TempDir folder;
    const std::string name = downloads::safeFilename(std::string(400, 'r') + ".zip");
    std::vector<std::string> made;
    // Each round creates the partial file and renames it onto the place, as a finished download
    // does, so the next call must pass over it.
    for (int n = 0; n < 12; ++n) {
        fs::path place = downloads::availablePath(name, folder.path(), {});
        EXPECT_LE(downloads::partialFile(place).filename().string().size(), 255u);
        testsupport::writeFile(downloads::partialFile(place), "x");
        fs::rename(downloads::partialFile(place), place);
        ASSERT_TRUE(fs::exists(place)) << place;
        made.push_back(place.filename().string());
    }
    // The number eats into the stem to stay at 244 bytes: " 2" costs 2 bytes, leaving 238 'r', and
    // " 12" costs 3, leaving 237.
    EXPECT_EQ(made[0], std::string(240, 'r') + ".zip");
    EXPECT_EQ(made[1], std::string(238, 'r') + " 2.zip");
    EXPECT_EQ(made[11], std::string(237, 'r') + " 12.zip");
}

// Dots are restored only when the server's name is the engine's name followed by dots alone.
// "other." differs, an empty server name adds nothing, and "..." leaves an empty stem that does
// not match "Download".
TEST(DownloadNames, TheServersTrailingDotsComeBack) {
    struct Case {
        const char* engine;
        const char* server;
        const char* name;
    } cases[] = {
        {"end", "end.", "end."},
        {"end", "end...", "end..."},
        {"end", "end", "end"},
        {"end", "", "end"},
        {"end", "other.", "end"},
        {"Download", "...", "Download"},
        {"report.pdf", "report.pdf", "report.pdf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(downloads::withServersTrailingDots(c.engine, c.server), c.name) << c.server;
}

// A place is taken when anything exists there (a file, a folder, or a link, dangling or not), when
// anything exists at its partial file, or when it or its partial file is reserved. Numbering
// starts at 2 before the last extension: with "report.pdf" and "report 2.pdf" taken, the result is
// "report 3.pdf".
TEST(DownloadNames, TakenPlacesGetTheNextNumber) {
    testsupport::TempDir folder;
    for (const char* name :
         {"report.pdf", "report 2.pdf", "README", "README.", "name", "archive.tar.gz", "photo.jpg"})
        testsupport::writeFile(folder / name, "x");
    fs::create_directory(folder / "photos");
    fs::create_symlink(folder / "nowhere", folder / "a.zip");
    fs::create_symlink(folder / "photo.jpg", folder / "link.jpg");
    // The engine writes a running download beside its destination, under the destination's
    // name and ".wkdownload"; whatever is there would be replaced, and a link followed.
    testsupport::writeFile(folder / "d.zip.wkdownload", "x");
    fs::create_symlink(folder / "nowhere", folder / "e.zip.wkdownload");
    // Reserved paths are running downloads. b.zip and "b 2.zip" push "b.zip" to 3. b.zip's partial
    // file makes "b.zip.wkdownload" taken though nothing is on disk. f.zip.wkdownload takes f.zip.
    const std::set<fs::path> reserved = {folder / "b.zip", folder / "b 2.zip", folder / "c.zip",
                                         folder / "f.zip.wkdownload"};

    struct Case {
        const char* name;
        const char* available;
    } cases[] = {
        {"fresh.txt", "fresh.txt"},
        {"report.pdf", "report 3.pdf"},
        {"report 2.pdf", "report 2 2.pdf"},
        {"README", "README 2"},
        {"archive.tar.gz", "archive.tar 2.gz"},
        {"a.zip", "a 2.zip"},       // a dangling link still takes the name
        {"link.jpg", "link 2.jpg"}, // so does a link that leads somewhere
        {"photos", "photos 2"},     // and a folder
        {"b.zip", "b 3.zip"},       // running downloads reserve theirs
        {"c.zip", "c 2.zip"},
        {"d.zip", "d 2.zip"},                       // an existing file where its partial file goes
        {"e.zip", "e 2.zip"},                       // a link there, even a dangling one
        {"b.zip.wkdownload", "b.zip 2.wkdownload"}, // a running download's partial file
        {"f.zip", "f 2.zip"},                       // a running download at its partial file
        {"name.", "name."},                         // "name" is there, "name." is free
        {"README.", "README 2"},                    // a trailing dot begins no extension
    };
    for (const Case& c : cases) {
        EXPECT_EQ(downloads::availablePath(c.name, folder.path(), reserved), folder / c.available) << c.name;
        EXPECT_EQ(downloads::availablePath(c.name, folder.path() / "", reserved), folder / c.available)
            << c.name << " (folder with a trailing separator)";
    }
}

// GLib caches the special folders, so the cache is reloaded around the write. With no
// user-dirs.dirs the result is home/Downloads; with one, it is XDG_DOWNLOAD_DIR with $HOME
// expanded.
TEST(DownloadFolder, TheDesktopsDownloadsFolderElseHomeDownloads) {
    g_reload_user_special_dirs_cache();
    EXPECT_EQ(downloads::userDownloadsFolder(), fs::path(g_get_home_dir()) / "Downloads");
    testsupport::writeFile(fs::path(g_get_user_config_dir()) / "user-dirs.dirs",
                           "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
    g_reload_user_special_dirs_cache();
    EXPECT_EQ(downloads::userDownloadsFolder(), fs::path(g_get_home_dir()) / "Fetched");
}

// A set folder is used only when it is an absolute path to an existing directory, with or without
// a trailing separator. Its contents are numbered against: a.zip is there, so the result is "a
// 2.zip". Anything else is refused and never created.
TEST(DownloadFolder, AChosenFolderMustExistAndIsNeverCreated) {
    testsupport::TempDir root;
    testsupport::writeFile(root / "file", "x");
    testsupport::writeFile(root / "here" / "a.zip", "x");
    struct Case {
        std::optional<std::string> folder;
        bool ask;
        std::variant<fs::path, std::string> expected; // a file to save to, or a refusal
    } cases[] = {
        {(root / "here").string(), false, root / "here" / "a 2.zip"},
        {(root / "here").string() + "/", false, root / "here" / "a 2.zip"},
        {(root / "gone").string(), false, std::string(unavailable)},
        {(root / "file").string(), false, std::string(unavailable)},
        {std::string("relative/folder"), false, std::string(unavailable)},
        {std::string(""), false, std::string(unavailable)},
    };
    for (const auto& c : cases) {
        BrowserPreferences preferences;
        preferences.downloadsFolder = c.folder;
        preferences.askWhereToSave = c.ask;
        auto plan = downloads::planDestination(preferences, "a.zip", {});
        if (auto* file = std::get_if<fs::path>(&c.expected)) {
            ASSERT_TRUE(std::holds_alternative<downloads::SaveTo>(plan)) << *c.folder;
            EXPECT_EQ(std::get<downloads::SaveTo>(plan).file, *file);
        } else {
            ASSERT_TRUE(std::holds_alternative<downloads::Refuse>(plan)) << *c.folder;
            EXPECT_EQ(std::get<downloads::Refuse>(plan).message, std::get<std::string>(c.expected));
        }
    }
    EXPECT_FALSE(fs::exists(root / "gone"));

    // Asking proposes the safe name unnumbered and leaves the folder alone.
    BrowserPreferences asking;
    asking.downloadsFolder = (root / "gone").string();
    asking.askWhereToSave = true;
    // When asking, the set folder comes back unchecked and the name is only made safe:
    // "..\\x\\.a.zip" keeps ".a.zip", which loses its leading dot, and gets no number.
    auto plan = downloads::planDestination(asking, "..\\x\\.a.zip", {});
    ASSERT_TRUE(std::holds_alternative<downloads::AskWhereToSave>(plan));
    EXPECT_EQ(std::get<downloads::AskWhereToSave>(plan).folder, root / "gone");
    EXPECT_EQ(std::get<downloads::AskWhereToSave>(plan).name, "a.zip");
    EXPECT_FALSE(fs::exists(root / "gone"));
}

// With no folder set, the user's Downloads folder is created when a download needs it. The
// reserved a.zip pushes the result to "a 2.zip".
TEST(DownloadFolder, TheUsersDownloadsFolderIsMadeOnDemand) {
    const fs::path downloads = downloads::userDownloadsFolder();
    ASSERT_FALSE(fs::exists(downloads));
    BrowserPreferences preferences;
    auto plan = downloads::planDestination(preferences, "a.zip", {downloads / "a.zip"});
    ASSERT_TRUE(std::holds_alternative<downloads::SaveTo>(plan));
    EXPECT_EQ(std::get<downloads::SaveTo>(plan).file, downloads / "a 2.zip");
    EXPECT_TRUE(fs::is_directory(downloads));

    // When it cannot be made, the reason is what the user reads.
    fs::remove(downloads);
    // A file in the folder's place makes creation fail, and the refusal names that path instead of
    // giving the fixed text.
    testsupport::writeFile(downloads, "not a folder");
    plan = downloads::planDestination(preferences, "a.zip", {});
    ASSERT_TRUE(std::holds_alternative<downloads::Refuse>(plan));
    EXPECT_NE(std::get<downloads::Refuse>(plan).message.find(downloads.string()), std::string::npos);
    EXPECT_NE(std::get<downloads::Refuse>(plan).message, unavailable);
}

// validate throws when the chosen place or its partial file exists, whether as a file or as a
// link, dangling or not. A free name passes.
TEST(DownloadSavePanel, RefusesPlacesTheEngineWouldReplace) {
    testsupport::TempDir folder;
    testsupport::writeFile(folder / "kept.zip", "x");
    testsupport::writeFile(folder / "a.zip.wkdownload", "x");
    fs::create_symlink(folder / "nowhere", folder / "b.zip.wkdownload");
    fs::create_symlink(folder / "nowhere", folder / "c.zip");
    BrowserDownloads downloads([] { return BrowserPreferences(); }, [] { return nullptr; });
    for (const char* name : {"kept.zip", "a.zip", "b.zip", "c.zip"}) {
        try {
            downloads.validate(folder / name);
            ADD_FAILURE() << name << " was accepted";
        } catch (const platform::Error& refusal) {
            EXPECT_EQ(refusal.message(), "Choose a different filename to avoid replacing an existing file.");
        }
    }
    EXPECT_NO_THROW(downloads.validate(folder / "fresh.zip"));
}
