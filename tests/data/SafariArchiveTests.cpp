/*
 * Tests reading Safari exports packed as ZIP archives through BrowserImporter::readFile, along
 * with the helpers unzip and archiveEntries that it builds on. Each test writes archives with
 * fixtures::zipArchive into a TempDir, runs the importer, and compares either the imported URLs or
 * a single failure string. failureOf turns every outcome into one comparable value: the importer's
 * own message, a tagged foreign error domain, or a success marker. The cases cover entry name
 * matching, the rule of 1 to 25 files, unreadable or oversized archives, and the byte budgets on
 * the tool's output.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <glib.h>

#include "data/BrowserImport.h"
#include "data/ImportFixtures.h"
#include "data/ImportReaders.h"
#include "support/Environment.h"

using fixtures::ZipEntry;
using testsupport::TempDir;

namespace {

// The importer gives this message when an archive holds no matching entries, and also when it
// holds more than 25.
const std::string kChoose =
    "Choose a Safari export containing bookmarks or history, or select an individual exported file.";
const std::string kTooLarge = "A file in the Safari export is too large.";
const std::string kUnreadable = "This Safari ZIP couldn’t be read.";
constexpr std::size_t MiB = 1024 * 1024;

// Reports how the read ended as a string. An importer error yields its message. Any other
// platform::Error yields "platform: " plus its domain, so messages from other domains never need
// matching. "no failure" means nothing was thrown. Exceptions of other types still propagate and
// fail the test.
std::string failureOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const platform::Error& error) {
        return error.domain() == BrowserImporter::errorDomain ? error.message()
                                                              : "platform: " + error.domain();
    }
    return "no failure";
}

std::string bookmarksFile(const std::string& url) {
    // This is the smallest bookmarks HTML these tests rely on: the doctype line and one link
    // titled B.
    return "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DT><A HREF=\"" + url + "\">B</A>\n";
}

// Each (url, time_usec) pair becomes one object, with commas between them. For example, {{"u",1}}
// gives {"history":[{"url":"u","time_usec":1}]}.
std::string historyFile(const std::vector<std::pair<std::string, long long>>& visits) {
    std::string json = R"({"history":[)";
    for (std::size_t i = 0; i < visits.size(); ++i)
        json += (i ? "," : "") + std::string(R"({"url":")") + visits[i].first + R"(","time_usec":)" +
                std::to_string(visits[i].second) + "}";
    return json + "]}";
}

// A history export padded with white space to exactly `size` bytes.
std::string paddedHistory(std::size_t size) {
    std::string json = R"({"history":[]})";
    // size must be at least 14, the length of the empty document, so the padding count is never
    // negative.
    return json + std::string(size - json.size(), ' ');
}

// Keeps only the URL of each record, in order, so that order expectations read as plain lists.
std::vector<std::string> urls(const ImportedPages& pages) {
    std::vector<std::string> out;
    for (const auto& r : pages)
        out.emplace_back(r.url);
    return out;
}

} // namespace

TEST(SafariArchive, ReadsImportFilesByTheirLastComponent) {
    TempDir dir;
    // Entries are matched by their last path component. History.json in any letter case, or with a
    // " - " suffix, is read. A .bak or .txt ending, another base name, or a directory entry is
    // skipped.
    fixtures::zipArchive(
        dir / "Export.ZIP",
        {
            {"Safari Export/", ""},
            {"Safari Export/History.json", historyFile({{"https://main.example/", 3000000}})},
            {"Safari Export/Bookmarks.html", bookmarksFile("https://bookmark.example/")},
            {"Safari Export/HISTORY - Work é.json",
             historyFile({{"https://work-old.example/", 1000000}, {"https://work-new.example/", 2000000}})},
            {"Safari Export/history.json.bak", "not read"},
            {"Safari Export/History - Notes.txt", "not read"},
            {"Safari Export/Extensions.json", "not read"},
        });
    // HISTORY - Work é.json sorts before History.json because 'I' (0x49) is below 'i' (0x69). So
    // its records come first, 2000000 before 1000000, and main's 3000000 comes last even though it
    // is the newest.
    ImportResult result = BrowserImporter::readFile(dir / "Export.ZIP");
    EXPECT_EQ(urls(result.bookmarks), std::vector<std::string>{"https://bookmark.example/"});
    // Files in ascending name order, each one's history newest first by itself.
    EXPECT_EQ(urls(result.history),
              (std::vector<std::string>{"https://work-new.example/", "https://work-old.example/",
                                        "https://main.example/"}));

    // The archive's own name is never a pattern that could pick other archives beside it.
    std::filesystem::copy_file(dir / "Export.ZIP", dir / "Safari [1] *.zip");
    // The glob Safari [1] *.zip would match this archive's name. If the path were passed on as a
    // pattern, its decoy bookmark could be read instead.
    fixtures::zipArchive(dir / "Safari 1 x.zip",
                         {{"Bookmarks.html", bookmarksFile("https://decoy.example/")}});
    ImportResult odd = BrowserImporter::readFile(dir / "Safari [1] *.zip");
    EXPECT_EQ(urls(odd.bookmarks), std::vector<std::string>{"https://bookmark.example/"});
    // The copy holds the same three history records as the original.
    EXPECT_EQ(odd.history.size(), 3u);
}

TEST(SafariArchive, CountsAndSkipsNamesByTheRules) {
    TempDir dir;
    const std::string json = historyFile({{"https://a.example/", 1000000}});
    // Builds count root-level history files with distinct names, each holding one record, to probe
    // the limit of 25.
    auto named = [&](int count) {
        std::vector<ZipEntry> entries;
        for (int i = 0; i < count; ++i)
            entries.push_back({"History - " + std::to_string(i) + ".json", json});
        return entries;
    };
    // Names the tool would take for an option or a wildcard, or with a format character,
    // count for the rule of 1 to 25 files but are never extracted.
    std::vector<ZipEntry> unsafe = {{"-x/History.json", json},   {"a[1]/History.json", json},
                                    {"b*/History.json", json},   {"c?/History.json", json},
                                    {"d\\e/History.json", json}, {"f\u200E/History.json", json}};
    // That makes seven counted entries, within the limit, of which only the ok entry is imported.
    std::vector<ZipEntry> unsafeAndOne = unsafe;
    unsafeAndOne.push_back({"ok/History.json", historyFile({{"https://ok.example/", 1000000}})});
    struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
        std::string failure;
        std::size_t history;
    } cases[] = {
        {"none", {{"notes.txt", "x"}, {"History/", ""}}, kChoose, 0},
        {"25", named(25), "no failure", 25},
        {"26", named(26), kChoose, 0},
        {"only unsafe names", unsafe, "no failure", 0},
        {"unsafe names and one good", unsafeAndOne, "no failure", 1},
        {"bookmarks that are no export",
         {{"Bookmarks.html", "<html>"}},
         "This file is not a Chrome or Safari bookmarks HTML export.",
         0},
        {"history that is no JSON", {{"History.json", "{"}}, "platform: VannicOstrel.JSON", 0},
    };
    // Each case overwrites e.zip, so no entries leak from one case into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::zipArchive(dir / "e.zip", c.entries);
        // result keeps its default value when the read throws, which is why every failing case
        // expects zero history records.
        ImportResult result;
        EXPECT_EQ(failureOf([&] { result = BrowserImporter::readFile(dir / "e.zip"); }), c.failure);
        EXPECT_EQ(result.history.size(), c.history);
    }
}

TEST(SafariArchive, RefusesArchivesItCannotRead) {
    TempDir dir;
    testsupport::writeFile(dir / "corrupt.zip",
                           "PK\x03\x04 this is not really an archive at all, only its first bytes");
    EXPECT_EQ(failureOf([&] { BrowserImporter::readFile(dir / "corrupt.zip"); }), kUnreadable);
    // A missing file is reported in the file layer's own domain, not with an importer message.
    EXPECT_EQ(failureOf([&] { BrowserImporter::readFile(dir / "missing.zip"); }),
              "platform: VannicOstrel.Files");

    // Names that are not UTF-8.
    fixtures::zipArchive(dir / "names.zip", {{"caf\xE9/History.json", "{}"}});
    EXPECT_EQ(failureOf([&] { BrowserImporter::readFile(dir / "names.zip"); }),
              "Safari export filenames could not be read.");

    // An encrypted entry: the tool cannot ask for a password and fails instead of waiting.
    testsupport::writeFile(dir / "History.json", "{\"history\":[]}");
    int status = 0;
    const std::string locked = dir / "locked.zip", member = dir / "History.json";
    // The system zip with -P writes one password-protected entry; -j drops its directories and -q
    // silences output.
    const char* zipArgv[] = {"/usr/bin/zip", "-q",           "-j",           "-P",
                             "secret",       locked.c_str(), member.c_str(), nullptr};
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char**>(zipArgv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                             nullptr, nullptr, &status, nullptr));
    EXPECT_EQ(failureOf([&] { BrowserImporter::readFile(dir / "locked.zip"); }), kUnreadable);

    // The size is asked of the file system before the tool runs; sparse files stand in.
    for (auto [size, failure] : {std::pair{128 * MiB + 1, std::string("This Safari export exceeds 128 MB.")},
                                 std::pair{128 * MiB, kUnreadable}}) {
        int fd = ::open((dir / "big.zip").c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
        ::close(fd);
        EXPECT_EQ(failureOf([&] { BrowserImporter::readFile(dir / "big.zip"); }), failure) << size;
    }
}

TEST(SafariArchive, LimitsTheToolsOutput) {
    TempDir dir;
    fixtures::zipArchive(dir / "a.zip", {{"History.json", std::string(1000, 'x')}});
    const std::string archive = (dir / "a.zip").string();
    struct Case {
        std::size_t limit;
        std::string failure;
    } cases[] = {{1000, "no failure"}, {999, kTooLarge}, {0, kTooLarge}};
    for (const Case& c : cases) {
        std::string bytes;
        EXPECT_EQ(failureOf([&] {
                      bytes = BrowserImporter::unzip({"-p", archive, "History.json"}, c.limit);
                  }),
                  c.failure)
            << c.limit;
        // On failure bytes stays empty, because the assignment inside the lambda never completes.
        EXPECT_EQ(bytes.size(), c.failure == "no failure" ? 1000u : 0u);
    }
    // The tool's exit status decides, not its output.
    EXPECT_EQ(failureOf([&] { BrowserImporter::unzip({"-p", archive, "Missing.json"}, MiB); }), kUnreadable);

    // A listing over 1 MiB: thousands of long names.
    std::vector<ZipEntry> many;
    // The names alone total about 4500 × 257 ≈ 1.16 million bytes, above the 1 MiB (1,048,576
    // bytes) listing limit, even though each entry is tiny.
    for (int i = 0; i < 4500; ++i)
        many.push_back({std::to_string(i) + std::string(240, 'n') + "/History.json", "{}"});
    fixtures::zipArchive(dir / "listing.zip", many);
    EXPECT_EQ(failureOf([&] { BrowserImporter::readFile(dir / "listing.zip"); }), kTooLarge);
}

TEST(SafariArchive, KeepsEachEntryAndTheWholeWithinBudget) {
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::size_t> sizes;
        std::string failure;
    } cases[] = {
        {"one entry of 32 MiB", {32 * MiB}, "no failure"},
        {"one entry over 32 MiB", {32 * MiB + 1}, kTooLarge},
        {"48 MiB in all", {30 * MiB, 18 * MiB}, "no failure"},
        {"over 48 MiB in all", {30 * MiB, 18 * MiB + 1}, kTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ZipEntry> entries;
        for (std::size_t i = 0; i < c.sizes.size(); ++i)
            entries.push_back({"History - " + std::to_string(i) + ".json", paddedHistory(c.sizes[i])});
        fixtures::zipArchive(dir / "big.zip", entries);
        EXPECT_EQ(failureOf([&] { BrowserImporter::readFile(dir / "big.zip"); }), c.failure);
    }
}

// archiveEntries takes the tool's newline-separated listing and returns the names to extract, or
// throws the same messages readFile shows.
TEST(SafariArchive, ChoosesEntriesFromTheListing) {
    const std::string noExport =
        "Choose a Safari export containing bookmarks or history, or select an individual "
        "exported file.";
    struct Case {
        std::string listing;
        std::vector<std::string> names;
        std::string failure = {};
    } cases[] = {
        {"S/History.json\nS/\nS/Bookmarks.html\nS/History.json\nnotes.txt",
         {"S/Bookmarks.html", "S/History.json"}},
        // Names the tool could misread are left out after counting.
        {"-History.json\na*/History.json\nb\x7f/history - x.json", {}},
        {"", {}, noExport},
        {"notes.txt\n\n", {}, noExport},
        {"Bookmarks.html\n\xff.json", {}, "Safari export filenames could not be read."},
    };
    std::string many;
    // i runs from 0 to 25 inclusive, giving 26 names, one over the limit.
    for (int i = 0; i <= 25; ++i)
        many += "History - " + std::to_string(i) + ".json\n";
    for (const Case& c : cases) {
        std::vector<std::string> names;
        std::string failure = failureOf([&] { names = BrowserImporter::archiveEntries(c.listing); });
        EXPECT_EQ(names, c.names) << c.listing;
        EXPECT_EQ(failure, c.failure.empty() ? "no failure" : c.failure) << c.listing;
    }
    EXPECT_EQ(failureOf([&] { BrowserImporter::archiveEntries(many); }), noExport);
}
