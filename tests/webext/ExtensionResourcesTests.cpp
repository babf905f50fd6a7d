/*
 * Checks the snapshot of an extension's files, read either from a folder or from ZIP archive
 * bytes. ExtensionResources::fromFolder and fromArchiveBytes return the files keyed by relative
 * path or throw platform::Error, and errorOf captures that error's message, empty when nothing is
 * thrown. deflatedZeros builds real deflated archives with libzip, and declareSize rewrites their
 * headers. Together they show that size limits are judged from the declared sizes before anything
 * is inflated, and that inflating stops at the declared size. normalizedRequestPath is checked on
 * its own for how it decodes and refuses request paths.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/Error.h"
#include "support/Environment.h"
#include "webext/ExtensionResources.h"
#include "webext/PackageFixtures.h"

#include <sys/stat.h>
#include <zip.h>

using webext::ExtensionResources;

namespace {

// Runs the action and returns the message of the platform::Error it throws, or the empty string
// when it returns. Several tests only check that the result is non-empty, leaving the exact
// wording free.
std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const platform::Error& error) {
        return error.message();
    }
    return "";
}

// A real archive of deflated entries, as archivers write it: `copies` entries of `size`
// zero bytes each.
std::string deflatedZeros(std::size_t size, int copies) {
    // The archive is written to a temporary folder and read back before the folder is removed at
    // return, so callers only ever get bytes.
    testsupport::TempDir folder;
    auto file = folder / "bomb.zip";
    int error = 0;
    // ZIP_TRUNCATE starts an empty archive even if the file existed; error receives libzip's code
    // but is not checked.
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    std::string zeros(size, '\0');
    for (int i = 0; i < copies; ++i) {
        // libzip reads the buffer when the archive is written at zip_close, so zeros must outlive
        // that call. The last argument 0 keeps libzip from freeing it, and every copy shares the
        // one buffer.
        zip_source_t* source = zip_source_buffer(archive, zeros.data(), zeros.size(), 0);
        zip_int64_t index = zip_file_add(archive, ("zeros" + std::to_string(i)).c_str(), source, 0);
        // Even at level 1, deflate shrinks long runs of zeros to a tiny fraction of their size,
        // which is what lets a small archive declare huge files.
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
    }
    zip_close(archive);
    return testsupport::readFile(file);
}

// Sets the uncompressed size that both headers of the archive's one entry declare.
void declareSize(std::string& bytes, std::uint32_t size) {
    // Writes size as four little-endian bytes at the given offset, as ZIP fields are stored; for
    // example, 16 becomes the bytes 10 00 00 00 in hex.
    auto put = [&](std::size_t at) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>(size >> (8 * i) & 0xFF);
    };
    // In a ZIP local file header, the uncompressed size sits at offset 22.
    put(22); // the local header at the start
    // A central directory entry starts with PK\x01\x02 and holds the uncompressed size at offset
    // 24. find takes the first such entry, so this expects an archive of one entry.
    put(bytes.find("PK\x01\x02") + 24);
}

} // namespace

TEST(ExtensionResources, RefusesBombsAndEncryptedArchivesBeforeInflatingThem) {
    // A small archive of large files whose first file is damaged: what the headers declare
    // is refused before any file is read.
    std::string bomb = deflatedZeros(16u * 1024 * 1024, 17);
    // 17 entries of 16 MiB declare 272 MiB in all, yet the archive must stay under 2 MiB, so the
    // excess can be seen only from the headers.
    ASSERT_LT(bomb.size(), 2u * 1024 * 1024);
    // The first entry's data follows three things: the 30-byte local header, the 6-character name
    // zeros0, and the extra field, whose little-endian length is at offsets 28 and 29.
    std::size_t firstData =
        30 + 6 + (static_cast<unsigned char>(bomb[28]) | static_cast<unsigned char>(bomb[29]) << 8);
    // Corrupting a byte inside the first deflate stream means that inflating it would end in a
    // damage error. Getting the size refusal instead shows the declared sizes were judged first.
    bomb[firstData + 100] ^= 0x55;
    EXPECT_EQ(errorOf([&] { ExtensionResources::fromArchiveBytes(bomb); }), "The extension is too large.");

    // The entry built with the trailing 0, 1 fields is the one refused as encrypted, again before
    // its content is read.
    EXPECT_EQ(errorOf([] {
                  ExtensionResources::fromArchiveBytes(
                      fixtures::zipBytes({{"manifest.json", "{}"}, {"secret.js", "x", 0, 1}}));
              }),
              "The extension archive contains an encrypted file.");

    // A file that says it is small and is not: reading stops after the declared bytes.
    std::string lying = deflatedZeros(64u * 1024 * 1024, 1);
    // The declared 16 bytes become the cap on reading the 64 MiB of zeros. Since the real stream
    // is longer, the archive is refused as damaged instead of being inflated in full.
    declareSize(lying, 16);
    EXPECT_EQ(errorOf([&] { ExtensionResources::fromArchiveBytes(lying); }),
              "The extension archive is damaged.");
}

TEST(ExtensionResources, ReadsAFolderWithNestedFiles) {
    testsupport::TempDir folder;
    fixtures::writeFolder(folder.path(),
                          {{"manifest.json", "{}"}, {"js/a.js", "A"}, {"css/deep/b.css", "B"}});
    // An empty folder holds no file, so it does not appear in paths.
    std::filesystem::create_directories(folder / "empty");
    auto resources = ExtensionResources::fromFolder(folder.path());
    // paths comes back sorted, with nested files named by forward-slash relative paths.
    EXPECT_EQ(resources.paths(), (std::vector<std::string>{"css/deep/b.css", "js/a.js", "manifest.json"}));
    ASSERT_TRUE(resources.file("js/a.js"));
    EXPECT_EQ(*resources.file("js/a.js"), "A");
    // totalSize sums file contents: the 2 bytes of {} plus A and B give 4.
    EXPECT_EQ(resources.totalSize(), 4u);
    // The snapshot does not follow the folder.
    testsupport::writeFile(folder / "js/a.js", "changed");
    EXPECT_EQ(*resources.file("js/a.js"), "A");
}

TEST(ExtensionResources, RefusesLinksAndSpecialFilesInAFolder) {
    testsupport::TempDir folder;
    fixtures::writeFolder(folder.path(), {{"manifest.json", "{}"}, {"sub/a.js", "A"}});
    // A relative link inside the folder, to a file that exists, is still refused: any symbolic
    // link is, whatever it points at.
    std::filesystem::create_symlink("a.js", folder / "sub/link.js");
    EXPECT_EQ(errorOf([&] { ExtensionResources::fromFolder(folder.path()); }),
              "Extension folders containing symbolic links aren't supported.");

    testsupport::TempDir linkedFolder;
    fixtures::writeFolder(linkedFolder.path(), {{"manifest.json", "{}"}});
    // A link to a folder outside the extension gives the same message, so the walk does not follow
    // links into their targets.
    std::filesystem::create_directory_symlink("/etc", linkedFolder / "etc");
    EXPECT_EQ(errorOf([&] { ExtensionResources::fromFolder(linkedFolder.path()); }),
              "Extension folders containing symbolic links aren't supported.");

    testsupport::TempDir fifoFolder;
    fixtures::writeFolder(fifoFolder.path(), {{"manifest.json", "{}"}});
    // A named pipe is neither a regular file nor a folder; only that it is refused is checked, not
    // the wording.
    ASSERT_EQ(mkfifo((fifoFolder / "pipe").c_str(), 0600), 0);
    EXPECT_FALSE(errorOf([&] { ExtensionResources::fromFolder(fifoFolder.path()); }).empty());

    // A folder that does not exist is refused too.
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
    // Every row keeps a valid manifest, so the refusal can come only from the entry named in the
    // row. Mode 0120777 marks a Unix symbolic link inside the archive.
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
    // Bytes that are not an archive, and no bytes at all, are refused rather than read as an empty
    // extension.
    EXPECT_FALSE(errorOf([] { ExtensionResources::fromArchiveBytes("not a zip archive"); }).empty());
    EXPECT_FALSE(errorOf([] { ExtensionResources::fromArchiveBytes(""); }).empty());
}

TEST(ExtensionResources, RefusesADamagedEntry) {
    // The local header is 30 bytes and manifest.json is 13 characters, so with no extra field its
    // data starts at 43; the flip then hits the third byte of the content.
    std::string bytes = fixtures::zipBytes({{"manifest.json", "{\"name\":\"x\"}"}});
    // Flip one byte of the stored data: the checksum no longer fits.
    bytes[30 + 13 + 2] ^= 0x20;
    EXPECT_FALSE(errorOf([&] { ExtensionResources::fromArchiveBytes(bytes); }).empty());
}

TEST(ExtensionResources, EnforcesTheFileCountLimit) {
    std::vector<fixtures::ZipEntry> entries;
    // The loop is inclusive, so it builds maximumFileCount + 1 empty files, one past the limit.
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
    // Percent escapes are decoded before the path is checked, so encoded dots, slashes,
    // backslashes and NUL are refused like their plain forms. The leading slash is dropped, and
    // paths that name no file, such as / or /js/, give nullopt.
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
    // Each row's path is streamed, so a failure names the request that caused it.
    for (const auto& c : cases)
        EXPECT_EQ(webext::normalizedRequestPath(c.path), c.normalized) << c.path;
}
