/*
 * Checks that the fingerprint of an extension folder is the digest of every file's slash-prefixed
 * relative path followed by its bytes, joined in order of the whole relative path. It also checks
 * that other spellings of the same folder, or a link to it, give the same digest. It checks which
 * edits change the digest, and that links inside the folder, a missing manifest and an unreadable
 * subfolder throw platform::Error instead. The Folder fixture builds a two-file extension in a
 * temporary folder, and failure() turns a thrown error into one comparable string. The review
 * texts and the order of ExtensionReview::sorted are checked last.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "extensions/ChromeWebStore.h"
#include "extensions/ExtensionErrors.h"
#include "extensions/ExtensionFingerprint.h"
#include "extensions/ExtensionReview.h"
#include "support/Environment.h"

using ExtensionFingerprint::fingerprint;

namespace {
// Turns a thrown platform::Error into "domain: message", so a test can compare the error's domain
// and sentence in one string. Returns "no failure" when nothing is thrown, which never equals an
// expected error text; errors of any other type propagate.
std::string failure(const std::filesystem::path& folder) {
    try {
        fingerprint(folder);
    } catch (const platform::Error& error) {
        return error.domain() + ": " + error.message();
    }
    return "no failure";
}

// A small extension folder: a manifest and one script in a subfolder.
struct Folder {
    // Declared before path, so it is constructed first; path is derived from it.
    testsupport::TempDir root;
    // The extension sits one level down so the root can also hold the alias link made beside it.
    std::filesystem::path path = root / "ext";
    Folder() {
        testsupport::writeFile(path / "manifest.json", "{\"name\":\"x\"}");
        testsupport::writeFile(path / "js" / "bg.js", "run();");
    }
};
} // namespace

TEST(ExtensionFingerprint, HashesRelativePathsAndBytesInPathOrder) {
    Folder folder;
    // The expected input is "/js/bg.js" + "run();" + "/manifest.json" + the manifest text; "/js/…"
    // comes first because 'j' < 'm'.
    std::string expected = ChromeWebStore::digest("/js/bg.jsrun();/manifest.json{\"name\":\"x\"}");
    EXPECT_EQ(fingerprint(folder.path), expected);
    // The same folder spelled another way gives the same digest.
    EXPECT_EQ(fingerprint(folder.path.string() + "/"), expected);
    // "." and ".." components resolve to the same folder, so they do not reach the hashed relative
    // paths.
    EXPECT_EQ(fingerprint(folder.root / "." / "ext" / ".." / "ext"), expected);
    // A link naming the folder itself is followed, unlike the links inside it that the third test
    // refuses.
    std::filesystem::create_directory_symlink(folder.path, folder.root / "alias");
    EXPECT_EQ(fingerprint(folder.root / "alias"), expected);

    // Order is by the whole relative path: "/a-c" sorts before "/a/b" ('-' < '/').
    testsupport::writeFile(folder.path / "a" / "b", "1");
    // With these two files added, the order is "/a-c", "/a/b", "/js/bg.js", "/manifest.json", as
    // the expected string below spells out.
    testsupport::writeFile(folder.path / "a-c", "2");
    EXPECT_EQ(fingerprint(folder.path),
              ChromeWebStore::digest("/a-c2/a/b1/js/bg.jsrun();/manifest.json{\"name\":\"x\"}"));
}

TEST(ExtensionFingerprint, WhatChangesTheDigestAndWhatDoesNot) {
    Folder folder;
    std::string before = fingerprint(folder.path);
    // Only files are hashed, so folders with no files in them leave the digest as it was.
    std::filesystem::create_directories(folder.path / "empty" / "deeper");
    EXPECT_EQ(fingerprint(folder.path), before) << "an empty folder adds nothing";

    testsupport::writeFile(folder.path / "js" / "bg.js", "run();!");
    EXPECT_NE(fingerprint(folder.path), before) << "one more byte";
    // Writing back the original bytes restores the original digest: only paths and contents count,
    // not when a file was written.
    testsupport::writeFile(folder.path / "js" / "bg.js", "run();");
    EXPECT_EQ(fingerprint(folder.path), before);

    // The path is part of the hashed input, so a rename alone changes the digest.
    std::filesystem::rename(folder.path / "js" / "bg.js", folder.path / "js" / "bh.js");
    EXPECT_NE(fingerprint(folder.path), before) << "a rename with the same bytes";
    std::filesystem::rename(folder.path / "js" / "bh.js", folder.path / "js" / "bg.js");

    // An empty file still adds its relative path, though it adds no bytes.
    testsupport::writeFile(folder.path / "empty" / "file", "");
    EXPECT_NE(fingerprint(folder.path), before) << "an empty file";
}

TEST(ExtensionFingerprint, RefusesLinksAFolderWithoutManifestAndUnreadableParts) {
    // Both expected texts use the same "domain: " prefix that failure() builds.
    const std::string link = std::string("Marrowgate.Extensions: ") + ExtensionErrors::symbolicLink;
    const std::string manifest = std::string("Marrowgate.Extensions: ") + ExtensionErrors::manifestMissing;
    {
        Folder folder;
        // A relative link to a file in the same folder is refused, even though it stays inside the
        // extension.
        std::filesystem::create_symlink("bg.js", folder.path / "js" / "inside.js");
        EXPECT_EQ(failure(folder.path), link);
    }
    {
        Folder folder;
        // A folder link back to its own parent makes a loop; it is refused rather than followed.
        std::filesystem::create_directory_symlink(folder.path / "js", folder.path / "js" / "again");
        EXPECT_EQ(failure(folder.path), link);
    }
    {
        Folder folder;
        // A link whose target does not exist is refused for being a link, not for the missing
        // target.
        std::filesystem::create_symlink("/nowhere", folder.path / "dangling");
        EXPECT_EQ(failure(folder.path), link);
    }
    {
        Folder folder;
        std::filesystem::remove(folder.path / "manifest.json");
        EXPECT_EQ(failure(folder.path), manifest);
        // A folder that does not exist at all reports the missing manifest rather than a file
        // error.
        EXPECT_EQ(failure(folder.root / "missing"), manifest);
    }
    // Permissions do not stop the superuser from reading, so this case runs only for other users.
    if (geteuid() != 0) {
        // An unreadable subfolder fails instead of hashing as empty.
        Folder folder;
        std::filesystem::permissions(folder.path / "js", std::filesystem::perms::none);
        // Only the domain prefix is compared, because the rest of the message comes from the file
        // layer; rfind at 0 tests that the text starts with it.
        EXPECT_EQ(failure(folder.path).rfind("VannicOstrel.Files: ", 0), 0u) << failure(folder.path);
        // Gives access back so the temporary folder can be deleted afterwards.
        std::filesystem::permissions(folder.path / "js", std::filesystem::perms::owner_all);
    }
}

TEST(ExtensionReview, TextsOfTheQuestion) {
    // The name is inserted as written, markup included; the empty permission and site lists each
    // print as "None".
    ExtensionReview empty{"Colour <b>Pages</b>", {}, {}, "/profile/Extensions/X", {}};
    EXPECT_EQ(empty.message(), "Install Colour <b>Pages</b>?");
    EXPECT_EQ(empty.informative(), "Install only if you trust this extension.\n\nPermissions: None\nSites: "
                                   "None\n\nSource: /profile/Extensions/X");
    // The lists are joined with ", " in the order given, not sorted, as "storage, alarms" shows.
    ExtensionReview some{"N", {"storage", "alarms"}, {"<all_urls>"}, "Chrome Web Store (verified)", {}};
    EXPECT_EQ(some.informative(), "Install only if you trust this extension.\n\nPermissions: storage, "
                                  "alarms\nSites: <all_urls>\n\nSource: Chrome Web Store (verified)");
    // What the browser does not offer is said once, under the sites.
    ExtensionReview lacking{
        "N", {"notifications", "storage"}, {}, "/x", {"chrome_url_overrides", "notifications"}};
    // The unoffered items sit on their own line after the sites, ending with a full stop, before
    // the blank line and source.
    EXPECT_EQ(
        lacking.informative(),
        "Install only if you trust this extension.\n\nPermissions: notifications, storage\nSites: None\n"
        "This browser does not offer: chrome_url_overrides, notifications.\n\nSource: /x");

    // Code-point order of the composed form: "é" written decomposed sorts as U+00E9.
    EXPECT_EQ(ExtensionReview::sorted({"tabs", "e\u0301x", "Z", "alarms", "f", "tabs"}),
              (std::vector<std::string>{"Z", "alarms", "f", "tabs", "e\u0301x"}));
}
