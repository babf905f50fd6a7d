#include <filesystem>

#include <gtest/gtest.h>

#include "platform/Error.h"
#include "support/Environment.h"
#include "webext/ExtensionResources.h"
#include "webext/PackageFixtures.h"

#include <sys/stat.h>

using webext::ExtensionResources;

namespace {

std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const platform::Error& error) {
        return error.message();
    }
    return "";
}

} // namespace

TEST(ExtensionResources, ReadsAFolderWithNestedFiles) {
    testsupport::TempDir folder;
    fixtures::writeFolder(folder.path(),
                          {{"manifest.json", "{}"}, {"js/a.js", "A"}, {"css/deep/b.css", "B"}});
    std::filesystem::create_directories(folder / "empty");
    auto resources = ExtensionResources::fromFolder(folder.path());
    EXPECT_EQ(resources.paths(), (std::vector<std::string>{"css/deep/b.css", "js/a.js", "manifest.json"}));
    ASSERT_TRUE(resources.file("js/a.js"));
    EXPECT_EQ(*resources.file("js/a.js"), "A");
    EXPECT_EQ(resources.totalSize(), 4u);
    // The snapshot does not follow the folder.
    testsupport::writeFile(folder / "js/a.js", "changed");
    EXPECT_EQ(*resources.file("js/a.js"), "A");
}

TEST(ExtensionResources, RefusesLinksAndSpecialFilesInAFolder) {
    testsupport::TempDir folder;
    fixtures::writeFolder(folder.path(), {{"manifest.json", "{}"}, {"sub/a.js", "A"}});
    std::filesystem::create_symlink("a.js", folder / "sub/link.js");
    EXPECT_EQ(errorOf([&] { ExtensionResources::fromFolder(folder.path()); }),
              "Extension folders containing symbolic links aren't supported.");

    testsupport::TempDir linkedFolder;
    fixtures::writeFolder(linkedFolder.path(), {{"manifest.json", "{}"}});
    std::filesystem::create_directory_symlink("/etc", linkedFolder / "etc");
    EXPECT_EQ(errorOf([&] { ExtensionResources::fromFolder(linkedFolder.path()); }),
              "Extension folders containing symbolic links aren't supported.");

    testsupport::TempDir fifoFolder;
    fixtures::writeFolder(fifoFolder.path(), {{"manifest.json", "{}"}});
    ASSERT_EQ(mkfifo((fifoFolder / "pipe").c_str(), 0600), 0);
    EXPECT_FALSE(errorOf([&] { ExtensionResources::fromFolder(fifoFolder.path()); }).empty());

    EXPECT_FALSE(errorOf([&] { ExtensionResources::fromFolder(fifoFolder / "missing"); }).empty());
}

TEST(ExtensionResources, ReadsAnArchive) {
    auto resources = ExtensionResources::fromArchiveBytes(fixtures::zipBytes(
        {{"manifest.json", "{}"}, {"js/", ""}, {"js/a.js", "A"}, {"empty.txt", ""}, {"b.js", "B", 0100644}}));
    EXPECT_EQ(resources.paths(), (std::vector<std::string>{"b.js", "empty.txt", "js/a.js", "manifest.json"}));
    EXPECT_EQ(*resources.file("js/a.js"), "A");
    EXPECT_EQ(*resources.file("empty.txt"), "");
}

TEST(ExtensionResources, RefusesUnsafeArchiveEntries) {
    struct Case {
        const char* what;
        std::vector<fixtures::ZipEntry> entries;
    };
    const Case cases[] = {
        {"parent segment", {{"manifest.json", "{}"}, {"../evil.js", "x"}}},
        {"inner parent segment", {{"manifest.json", "{}"}, {"js/../../evil.js", "x"}}},
        {"absolute name", {{"manifest.json", "{}"}, {"/etc/evil", "x"}}},
        {"backslash", {{"manifest.json", "{}"}, {"js\\..\\evil.js", "x"}}},
        {"empty segment", {{"manifest.json", "{}"}, {"js//a.js", "x"}}},
        {"dot segment", {{"manifest.json", "{}"}, {"./a.js", "x"}}},
        {"duplicate", {{"manifest.json", "{}"}, {"a.js", "one"}, {"a.js", "two"}}},
        {"file and folder of one name", {{"manifest.json", "{}"}, {"a", "one"}, {"a/b.js", "two"}}},
        {"symbolic link", {{"manifest.json", "{}"}, {"link.js", "/etc/passwd", 0120777}}},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(
            errorOf([&] { ExtensionResources::fromArchiveBytes(fixtures::zipBytes(c.entries)); }).empty())
            << c.what;
    EXPECT_FALSE(errorOf([] { ExtensionResources::fromArchiveBytes("not a zip archive"); }).empty());
    EXPECT_FALSE(errorOf([] { ExtensionResources::fromArchiveBytes(""); }).empty());
}

TEST(ExtensionResources, RefusesADamagedEntry) {
    std::string bytes = fixtures::zipBytes({{"manifest.json", "{\"name\":\"x\"}"}});
    // Flip one byte of the stored data: the checksum no longer fits.
    bytes[30 + 13 + 2] ^= 0x20;
    EXPECT_FALSE(errorOf([&] { ExtensionResources::fromArchiveBytes(bytes); }).empty());
}

TEST(ExtensionResources, EnforcesTheFileCountLimit) {
    std::vector<fixtures::ZipEntry> entries;
    for (std::size_t i = 0; i <= ExtensionResources::maximumFileCount; ++i)
        entries.push_back({"f" + std::to_string(i), ""});
    EXPECT_EQ(errorOf([&] { ExtensionResources::fromArchiveBytes(fixtures::zipBytes(entries)); }),
              "The extension has too many files.");
}

TEST(ExtensionResources, NormalisesRequestPaths) {
    struct Case {
        const char* path;
        std::optional<std::string> normalized;
    };
    const Case cases[] = {
        {"/popup.html", "popup.html"},
        {"/js/a%20b.js", "js/a b.js"},
        {"/", std::nullopt},
        {"", std::nullopt},
        {"/js/", std::nullopt},
        {"/../manifest.json", std::nullopt},
        {"/js/%2e%2e/manifest.json", std::nullopt},
        {"/js%2f..%2fmanifest.json", std::nullopt},
        {"/js\\a.js", std::nullopt},
        {"/js%5ca.js", std::nullopt},
        {"/js//a.js", std::nullopt},
        {"/./a.js", std::nullopt},
        {"/a%00.js", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(webext::normalizedRequestPath(c.path), c.normalized) << c.path;
}
