/*
 * Tests the importer's readers: choosing a reader by extension, bookmarks HTML and its character
 * references, and the address filter in BrowserImporter::record. It also covers bookmark and
 * history JSON, and a profile folder holding a Bookmarks JSON file and a History SQLite database.
 * Each test builds its input in a TempDir from strings, fixtures::sql or a named pipe, and calls
 * one BrowserImporter entry point. It then compares titles and URLs in order, or the failure text.
 * failureOf maps importer errors to their message and errors from other domains to "platform: "
 * plus the domain. This tells file and JSON failures apart from the importer's own refusals.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "data/BrowserImport.h"
#include "data/ImportFixtures.h"
#include "data/ImportReaders.h"
#include "support/Environment.h"

using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// The doctype a bookmarks HTML file must carry; a later test shows it is matched in any letter
// case.
const char* marker = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n";

// Returns "no failure" when read returns, so success compares like any message; exceptions other
// than platform::Error escape and fail the test.
std::string failureOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const platform::Error& error) {
        return error.domain() == BrowserImporter::errorDomain ? error.message()
                                                              : "platform: " + error.domain();
    }
    return "no failure";
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Keeps the importer's order, so expectations check both content and order.
Pairs titlesAndURLs(const ImportedPages& pages) {
    Pairs out;
    for (const auto& r : pages)
        out.emplace_back(r.title, r.url);
    return out;
}

// Chrome's urls table, trimmed to the columns the importer reads.
const char* chromeSchema = "CREATE TABLE urls(id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR, "
                           "visit_count INTEGER DEFAULT 0 NOT NULL, hidden INTEGER DEFAULT 0 NOT NULL, "
                           "last_visit_time INTEGER NOT NULL);";

// Chrome's clock: microseconds since 1601-01-01.
long long chromeTime(double unixSeconds) {
    // Adds the seconds between the two epochs, then scales to microseconds: 1700000000.25 gives
    // 13344473600.25 × 1e6 = 13344473600250000.
    return static_cast<long long>((unixSeconds + 11644473600.0) * 1e6);
}

const std::string kExtension = "Choose a Safari export ZIP, a bookmarks HTML file, or a history JSON export.";
const std::string kNotHTML = "This file is not a Chrome or Safari bookmarks HTML export.";
const std::string kNoData = "This JSON file does not contain Safari or Chrome browsing data.";
const std::string kProfile = "Choose a Chrome profile such as Default or Profile 1. The profile must contain "
                             "a Bookmarks or History file.";
const std::string kHistoryOpen = "Chrome’s history file couldn’t be read.";
const std::string kHistoryFormat =
    "Chrome’s history database format could not be read. Try quitting Chrome before importing.";
const std::string kHistoryBusy =
    "Chrome’s history database is busy or incomplete. Try quitting Chrome before importing.";

} // namespace

// The reader follows the extension alone, in any letter case. h.txt holds valid history yet is
// refused, and .json.bak counts as .bak.
TEST(ImportReaders, ChoosesTheReaderByExtensionInAnyCase) {
    TempDir dir;
    const std::string html = std::string(marker) + "<A HREF=\"https://a.example/\">A</A>";
    const std::string history = R"({"history":[{"url":"https://h.example/","time_usec":1e15}]})";
    struct Case {
        const char* name;
        std::string bytes;
        std::string failure;
        std::size_t bookmarks, history;
    } cases[] = {
        {"b.html", html, "no failure", 1, 0},      {"b.HTML", html, "no failure", 1, 0},
        {"b.Htm", html, "no failure", 1, 0},       {"h.JSON", history, "no failure", 0, 1},
        {"h.txt", history, kExtension, 0, 0},      {"no-extension", history, kExtension, 0, 0},
        {"h.json.bak", history, kExtension, 0, 0}, {"missing.json", "", "platform: VannicOstrel.Files", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // missing.json is never written, so the files layer fails first and reports its own
        // domain.
        if (c.failure != "platform: VannicOstrel.Files")
            writeFile(dir / c.name, c.bytes);
        ImportResult result;
        // result is assigned only when readFile returns, so a refused file leaves both lists
        // empty.
        EXPECT_EQ(failureOf([&] { result = BrowserImporter::readFile(dir / c.name); }), c.failure);
        EXPECT_EQ(result.bookmarks.size(), c.bookmarks);
        EXPECT_EQ(result.history.size(), c.history);
    }
}

// Folder headings are dropped, as are anchors without HREF and those with a javascript, ftp or
// credential-bearing address. Titles lose their tags, have &amp; and &nbsp; decoded, and are
// trimmed at the ends only, so inner newlines stay. A title left blank becomes the host. Single
// quotes, spaces around = and lowercase tags are accepted, and ABBR is not taken for A.
TEST(ImportReaders, ReadsTheLinksOfABookmarksExport) {
    TempDir dir;
    writeFile(
        dir / "bookmarks.html",
        "<!doctype netscape-bookmark-file-1>\n<TITLE>Bookmarks</TITLE><DL><p>\n"
        "<DT><H3 ADD_DATE=\"1\">Folder heading</H3>\n"
        "<DT><A HREF=\"https://a.example/?x=1&amp;y=2\" ADD_DATE=\"1\">  First &amp; <b>bold</b>&nbsp;</A>\n"
        "<dt><a id=x href = 'http://single.example/'>Single\nquoted</a >\n"
        "<DT><A NAME=\"no-href\">No address</A>\n"
        "<DT><A HREF=\"https://tags.example/path\"><img src=x><span></span></A>\n"
        "<DT><A HREF=\"javascript:alert(1)\">Script</A>\n"
        "<DT><A HREF=\"https://user:pw@secret.example/\">Credentials</A>\n"
        "<DT><A HREF=\"ftp://files.example/\">FTP</A>\n"
        "<DT><A HREF=\"https://&#x41;&#65;.example/&#X41;\">&lt;Refs&gt; &#128512;</A>\n"
        "<DT><ABBR>not a link</ABBR><A HREF=\"HTTPS://Upper.example/\">\n</A>\n"
        "</DL>");
    // Exported bookmarks carry no visit time here, so each is stamped with a time inside this
    // call.
    auto before = platform::now();
    ImportResult result = BrowserImporter::readFile(dir / "bookmarks.html");
    EXPECT_TRUE(result.history.empty());
    // References in the URL are decoded only in their accepted forms: &#x41; and &#65; become A
    // while &#X41; stays. The scheme keeps its case.
    EXPECT_EQ(titlesAndURLs(result.bookmarks), (Pairs{
                                                   {"First & bold", "https://a.example/?x=1&y=2"},
                                                   {"Single\nquoted", "http://single.example/"},
                                                   {"tags.example", "https://tags.example/path"},
                                                   {"<Refs> \U0001F600", "https://AA.example/&#X41;"},
                                                   {"Upper.example", "HTTPS://Upper.example/"},
                                               }));
    for (const auto& r : result.bookmarks)
        EXPECT_TRUE(r.visitedAt >= before && r.visitedAt <= platform::now());
}

// Each case is refused with kNotHTML: no marker, a shortened marker, empty input, or bytes that
// are not UTF-8 (0xC3 must be followed by a continuation byte, and 0x28 is not one).
TEST(ImportReaders, RefusesHTMLThatIsNoBookmarksExport) {
    TempDir dir;
    const std::string link = "<A HREF=\"https://a.example/\">A</A>";
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"links without the marker", "<html>" + link},
        {"invalid UTF-8", std::string(marker) + link + "\xC3\x28"},
        {"marker cut short", "<!DOCTYPE NETSCAPE-Bookmark-file>" + link},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir / "b.html", c.bytes);
        EXPECT_EQ(failureOf([&] { BrowserImporter::readFile(dir / "b.html"); }), kNotHTML);
    }
    // A NUL byte is valid UTF-8 and does not end the text.
    writeFile(dir / "b.html", std::string(marker) + std::string(1, '\0') + link);
    EXPECT_EQ(BrowserImporter::readFile(dir / "b.html").bookmarks.size(), 1u);
}

TEST(ImportReaders, BrokenMarkupCostsLinearTime) {
    // Unclosed tags and links must not make every later "<" or "<a" rescan the text: done
    // in quadratic time, this takes many minutes and the test runner's time-out fails it.
    std::string body(marker);
    // The first link's title is Bold followed by 300000 '<' characters, and 100000 unclosed '<a <'
    // fragments follow.
    body += "<a href=\"https://first.example/\"><b>Bold</b>" + std::string(300000, '<') + "</a>";
    for (int i = 0; i < 100000; ++i)
        body += "<a <";
    auto bookmarks = BrowserImporter::bookmarksHTML(body);
    ASSERT_EQ(bookmarks.size(), 1u);
    EXPECT_EQ(bookmarks[0].url, "https://first.example/");
    // The title is cut to 512 characters, Bold's 4 plus 508 '<'; the unclosed fragments add no
    // links.
    EXPECT_EQ(bookmarks[0].title, "Bold" + std::string(508, '<'));
}

// Only &amp;, &quot;, &apos;, &lt;, &gt; and &nbsp; are known names, and only in lowercase.
// Numeric references take decimal or lowercase-x hex with any leading zeros. Zero, surrogates and
// values past 0x10FFFF, however large, stay as written. Decoding is one pass, so &amp;lt; yields
// &lt;, and a reference without its semicolon stays.
TEST(ImportReaders, DecodesCharacterReferences) {
    struct Case {
        const char* text;
        const char* decoded;
    } cases[] = {
        {"a&amp;b", "a&b"},
        {"&AMP; &Amp;", "&AMP; &Amp;"},
        {"&unknown; &copy;", "&unknown; &copy;"},
        {"&quot;&apos;&lt;&gt;", "\"'<>"},
        {"&nbsp;", " "},
        {"&#x41;&#65;&#x00041;", "AAA"},
        {"&#X41;", "&#X41;"},
        {"&#xD800;&#xDFFF;", "&#xD800;&#xDFFF;"},
        {"&#x10FFFF;", "\U0010FFFF"},
        {"&#x110000;", "&#x110000;"},
        {"&#4294967295;&#4294967296;&#x100000000;", "&#4294967295;&#4294967296;&#x100000000;"},
        {"&#0;&#x0;", "&#0;&#x0;"},
        {"&amp;lt;", "&lt;"},
        {"&amp", "&amp"},
        {"&#x1F600;!", "\U0001F600!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BrowserImporter::decode(c.text), c.decoded) << c.text;
}

TEST(ImportReaders, RecordsOnlySafeWebAddresses) {
    const std::string longPath = "https://h.example/" + std::string(16384 - 18, 'p');
    // 600 pairs of e and a combining acute accent, 3 UTF-8 bytes per pair.
    const std::string combining = [] {
        std::string s;
        for (int i = 0; i < 600; ++i)
            s += "e\u0301";
        return s;
    }();
    // Titles are trimmed of whitespace, the ideographic space included, and fall back to the host
    // when blank or absent. They are cut to 512 characters, and the combining case keeps 512 pairs
    // (1536 bytes), so an e and its accent count as one. Addresses need http or https in any case,
    // a host, and no user or password; times must be finite.
    struct Case {
        std::string address;
        std::optional<std::string> title;
        double time;
        bool accepted;
        std::string expectedTitle;
    } cases[] = {
        {"https://a.example/x", std::string("Title"), 1, true, "Title"},
        {"HTTP://a.example/", std::string(" \t\n Padded \u3000"), 1, true, "Padded"},
        {"https://a.example/", std::string(" \n "), 1, true, "a.example"},
        {"https://a.example/", std::nullopt, 1, true, "a.example"},
        {"https://a.example/", std::string(600, 't'), 1, true, std::string(512, 't')},
        {"https://a.example/", combining, 1, true, combining.substr(0, 512 * 3)},
        {longPath, std::nullopt, 1, true, "h.example"},
        {longPath + "p", std::nullopt, 1, false, ""},
        {"ftp://a.example/", std::nullopt, 1, false, ""},
        {"file:///etc/passwd", std::nullopt, 1, false, ""},
        {"https:///no-host", std::nullopt, 1, false, ""},
        {"https://user@a.example/", std::nullopt, 1, false, ""},
        {"https://user:pw@a.example/", std::nullopt, 1, false, ""},
        {"https://:pw@a.example/", std::nullopt, 1, false, ""},
        {"not a url", std::nullopt, 1, false, ""},
        {"https://a.example/", std::nullopt, std::nan(""), false, ""},
        {"https://a.example/", std::nullopt, std::numeric_limits<double>::infinity(), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.substr(0, 40));
        auto entry = BrowserImporter::record(c.address, c.title, c.time);
        ASSERT_EQ(entry.has_value(), c.accepted);
        if (entry) {
            EXPECT_EQ(entry->title, c.expectedTitle);
            // An accepted address is stored as given, with its scheme's case.
            EXPECT_EQ(entry->url, c.address);
            EXPECT_EQ(entry->visitedAt, c.time);
        }
    }
}

// Roots are read bookmark_bar, other and synced first, then alpha before zeta although zeta comes
// first in the file; a root that is no object is skipped. Folders are walked depth-first in order,
// nameless ones included. A numeric name falls back to the host, and a non-string url drops the
// entry. The entry whose children hold a non-object yields nothing, not even Hidden. The history
// array beside roots is not read.
TEST(ImportReaders, FlattensChromeBookmarksInRootOrder) {
    const std::string bookmarks = R"({"checksum":"x","version":1,"roots":{
        "zeta":{"children":[{"type":"url","name":"Zeta","url":"https://zeta.example/"}]},
        "synced":{"children":[{"name":"Synced","url":"https://synced.example/"}]},
        "alpha":{"children":[{"name":"Alpha","url":"https://alpha.example/"}]},
        "other":{"children":[{"name":"Other","url":"https://other.example/"}]},
        "bookmark_bar":{"children":[
            {"name":"Bar 1","url":"https://bar1.example/"},
            {"type":"folder","name":"Folder","children":[
                {"name":"Nested","url":"https://nested.example/"},
                {"type":"folder","children":[{"name":"Deeper","url":"https://deeper.example/"}]}]},
            {"name":7,"url":"https://numeric-name.example/"},
            {"name":"Not a URL string","url":42},
            {"name":"Mixed children","children":[{"name":"Hidden","url":"https://hidden.example/"},3]},
            {"name":"Bar 2","url":"https://bar2.example/"}]},
        "notAnObject":[1,2]},
        "history":[{"url":"https://history.example/","time_usec":1}]})";
    ImportResult result = BrowserImporter::parseJSON(bookmarks);
    EXPECT_TRUE(result.history.empty());
    EXPECT_EQ(titlesAndURLs(result.bookmarks), (Pairs{
                                                   {"Bar 1", "https://bar1.example/"},
                                                   {"Nested", "https://nested.example/"},
                                                   {"Deeper", "https://deeper.example/"},
                                                   {"numeric-name.example", "https://numeric-name.example/"},
                                                   {"Bar 2", "https://bar2.example/"},
                                                   {"Other", "https://other.example/"},
                                                   {"Synced", "https://synced.example/"},
                                                   {"Alpha", "https://alpha.example/"},
                                                   {"Zeta", "https://zeta.example/"},
                                               }));
}

TEST(ImportReaders, WalksDeeplyNestedFoldersWithoutRecursion) {
    // 200000 levels of nested folders; a walk that spent a stack frame per level could overflow
    // the thread's stack at this depth.
    const int depth = 200000;
    std::string json = R"({"roots":{"bookmark_bar":)";
    for (int i = 0; i < depth; ++i)
        json += R"({"children":[)";
    json += R"({"name":"Bottom","url":"https://bottom.example/"})";
    for (int i = 0; i < depth; ++i)
        json += "]}";
    json += "}}";
    ImportResult result = BrowserImporter::parseJSON(json);
    ASSERT_EQ(result.bookmarks.size(), 1u);
    EXPECT_EQ(result.bookmarks[0].title, "Bottom");
}

// The export may use the key Browser History. Entries run newest first, and equal times keep file
// order. An entry lacking a numeric time_usec or a url, or with an ftp url, is dropped. A numeric
// title falls back to the host.
TEST(ImportReaders, ReadsHistoryExportsNewestFirst) {
    auto times = [](const ImportResult& r) {
        std::vector<std::pair<std::string, double>> out;
        for (const auto& p : r.history)
            out.emplace_back(p.url, platform::unixFromDate(p.visitedAt));
        return out;
    };
    ImportResult result = BrowserImporter::parseJSON(R"({"Browser History":[
        {"url":"https://old.example/","time_usec":1000000000000000,"title":"Old"},
        {"url":"https://tie-first.example/","time_usec":1500000000000000},
        {"url":"https://new.example/","time_usec":1700000000500000,"title":"New"},
        {"url":"https://string-time.example/","time_usec":"1700000000000000"},
        {"url":"https://no-time.example/"},
        {"time_usec":1600000000000000},
        {"url":"ftp://refused.example/","time_usec":1600000000000000},
        {"url":"https://tie-second.example/","time_usec":1500000000000000,"title":17}]})");
    EXPECT_TRUE(result.bookmarks.empty());
    using Times = std::vector<std::pair<std::string, double>>;
    // time_usec is microseconds since the Unix epoch: 1700000000500000 gives 1700000000.5 seconds.
    EXPECT_EQ(times(result), (Times{{"https://new.example/", 1700000000.5},
                                    {"https://tie-first.example/", 1500000000},
                                    {"https://tie-second.example/", 1500000000},
                                    {"https://old.example/", 1000000000}}));
    EXPECT_EQ(result.history[0].title, "New");
    EXPECT_EQ(result.history[2].title, "tie-second.example");

    // 30000 entries one second apart, with e0 the oldest.
    std::string many = R"({"history":[)";
    for (int i = 0; i < 30000; ++i)
        many += (i ? "," : "") + std::string(R"({"url":"https://e.example/)") + std::to_string(i) +
                R"(","time_usec":)" + std::to_string(1000000000000000LL + i * 1000000LL) + "}";
    many += "]}";
    ImportResult capped = BrowserImporter::parseJSON(many);
    // Only the newest 25000 stay: e29999 down to e5000, dropping e0 to e4999.
    ASSERT_EQ(capped.history.size(), 25000u);
    EXPECT_EQ(capped.history.front().url, "https://e.example/29999");
    EXPECT_EQ(capped.history.back().url, "https://e.example/5000");
}

// A top-level array is refused by the importer itself. An object whose history is not an array of
// objects, whose roots is not an object, or that has neither gives kNoData. Text that is not valid
// JSON, bad UTF-8 included, fails in the JSON layer's domain.
TEST(ImportReaders, RefusesJSONWithoutBrowsingData) {
    struct Case {
        const char* json;
        std::string failure;
    } cases[] = {
        {R"([{"url":"https://a.example/","time_usec":1}])", "Invalid browser export JSON."},
        {R"({"history":{"url":"x"},"Browser History":[]})", kNoData},
        {R"({"history":null,"Browser History":[]})", kNoData},
        {R"({"history":[{"url":"https://a.example/","time_usec":1},2]})", kNoData},
        {R"({"roots":[],"other":1})", kNoData},
        {R"({})", kNoData},
        {R"({"history":[)", "platform: VannicOstrel.JSON"},
        {R"("just a string")", "platform: VannicOstrel.JSON"},
        {"{\"history\":[{\"url\":\"\xC3\x28\"}]}", "platform: VannicOstrel.JSON"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf([&] { BrowserImporter::parseJSON(c.json); }), c.failure) << c.json;
    // An empty history is a history.
    EXPECT_TRUE(BrowserImporter::parseJSON(R"({"history":[]})").history.empty());
}

TEST(ImportReaders, CapsTheFileSizeAt32MiB) {
    TempDir dir;
    const std::string json = R"({"history":[]})";
    const std::size_t cap = 32u * 1024 * 1024;
    // Padding with spaces keeps the JSON valid, so only the size decides: 33554432 bytes pass and
    // one more byte is refused.
    writeFile(dir / "exact.json", json + std::string(cap - json.size(), ' '));
    writeFile(dir / "over.json", json + std::string(cap - json.size() + 1, ' '));
    EXPECT_EQ(failureOf([&] { BrowserImporter::readFile(dir / "exact.json"); }), "no failure");
    EXPECT_EQ(failureOf([&] { BrowserImporter::readFile(dir / "over.json"); }),
              "This export file exceeds 32 MB.");
}

TEST(ImportReaders, AnExportOfUnknownSizeIsReadWhole) {
    // A pipe tells no size in advance, so the buffer grows as the bytes arrive; the links
    // read from it are those of the same bytes in a plain file.
    TempDir dir;
    std::string html = marker;
    for (int i = 0; i < 5000; ++i)
        html += "<DT><A HREF=\"https://site" + std::to_string(i) + ".example/\">Site " + std::to_string(i) +
                "</A>\n";
    // The content spans several 64 KiB blocks, so it cannot arrive in one piece.
    ASSERT_GT(html.size(), 3u * 65536);
    writeFile(dir / "plain.html", html);
    auto pipe = dir / "pipe.html";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader opens it, so the writer runs on its own
    // thread while readFile reads; chunks of at most 10000 bytes arrive in parts.
    std::thread writer([&] {
        int fd = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
        for (std::size_t at = 0; fd >= 0 && at < html.size();) {
            ssize_t wrote = ::write(fd, html.data() + at, std::min<std::size_t>(html.size() - at, 10000));
            if (wrote <= 0)
                break;
            at += static_cast<std::size_t>(wrote);
        }
        if (fd >= 0)
            ::close(fd);
    });
    auto piped = BrowserImporter::readFile(pipe).bookmarks.records();
    // The read returns only after the writer closes the pipe and end of file is seen, so joining
    // here does not wait on a blocked writer.
    writer.join();
    auto plain = BrowserImporter::readFile(dir / "plain.html").bookmarks.records();
    ASSERT_EQ(piped.size(), 5000u);
    EXPECT_EQ(piped.back().url, "https://site4999.example/");
    // Each read stamps bookmarks with its own time, so the times are copied over before comparing.
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i].visitedAt = piped[i].visitedAt;
    EXPECT_EQ(piped, plain);
}

TEST(ChromeProfile, ReadsBookmarksAndHistory) {
    TempDir dir;
    fixtures::sql(dir / "History", std::string(chromeSchema) +
                                       "INSERT INTO urls(url,title,hidden,last_visit_time) VALUES"
                                       "('https://older.example/','Older',0," +
                                       std::to_string(chromeTime(1600000000)) +
                                       "),"
                                       "('https://newest.example/','Newest',0," +
                                       std::to_string(chromeTime(1700000000.25)) +
                                       "),"
                                       "('https://hidden.example/','Hidden',1," +
                                       std::to_string(chromeTime(1700000001)) +
                                       "),"
                                       "('https://never.example/','Never visited',0,0),"
                                       "(NULL,'No address',0," +
                                       std::to_string(chromeTime(1650000000)) +
                                       "),"
                                       "('https://untitled.example/a',NULL,0," +
                                       std::to_string(chromeTime(1640000000)) +
                                       "),"
                                       "('https://bad-utf8.example/',CAST(X'41C328' AS TEXT),0," +
                                       std::to_string(chromeTime(1630000000)) +
                                       "),"
                                       "('chrome://settings/','Settings',0," +
                                       std::to_string(chromeTime(1620000000)) + ");");
    // Without a Bookmarks file the profile still imports, with no bookmarks.
    ImportResult historyOnly = BrowserImporter::chromeProfile(dir.path());
    EXPECT_TRUE(historyOnly.bookmarks.empty());
    EXPECT_EQ(titlesAndURLs(historyOnly.history), (Pairs{{"Newest", "https://newest.example/"},
                                                         {"untitled.example", "https://untitled.example/a"},
                                                         {"A\uFFFD(", "https://bad-utf8.example/"},
                                                         {"Older", "https://older.example/"}}));
    // Fractional seconds survive the conversion from the microsecond clock.
    EXPECT_DOUBLE_EQ(platform::unixFromDate(historyOnly.history[0].visitedAt), 1700000000.25);

    writeFile(dir / "Bookmarks",
              R"({"roots":{"bookmark_bar":{"children":[{"name":"B","url":"https://b.example/"}]}}})");
    ImportResult both = BrowserImporter::chromeProfile(dir.path());
    EXPECT_EQ(titlesAndURLs(both.bookmarks), (Pairs{{"B", "https://b.example/"}}));
    EXPECT_EQ(both.history.size(), 4u);

    // A history export in the place of the bookmarks file gives no bookmarks.
    writeFile(dir / "Bookmarks", R"({"history":[{"url":"https://h.example/","time_usec":1}]})");
    // A Bookmarks file holding a history export yields no bookmarks and raises no error.
    EXPECT_TRUE(BrowserImporter::chromeProfile(dir.path()).bookmarks.empty());
}

TEST(ChromeProfile, ReportsWhatCannotBeRead) {
    TempDir dir;
    // An empty or absent folder holds neither file, hence kProfile.
    EXPECT_EQ(failureOf([&] { BrowserImporter::chromeProfile(dir.path()); }), kProfile);
    EXPECT_EQ(failureOf([&] { BrowserImporter::chromeProfile(dir / "missing"); }), kProfile);
    // Called directly, a missing History file gives the open error rather than kProfile.
    EXPECT_EQ(failureOf([&] { BrowserImporter::chromeHistory(dir / "missing"); }), kHistoryOpen);

    // Only bookmarks, and those broken: the whole import fails.
    writeFile(dir / "Bookmarks", R"({"roots":)");
    // A broken Bookmarks file with no History beside it fails the whole import with the JSON
    // layer's error.
    EXPECT_EQ(failureOf([&] { BrowserImporter::chromeProfile(dir.path()); }), "platform: VannicOstrel.JSON");
    std::filesystem::remove(dir / "Bookmarks");

    writeFile(dir / "History",
              "This is not a SQLite database, just some text that is long enough to have a header.");
    // A History file that is not SQLite, or SQLite without the urls table, gives the format
    // message.
    EXPECT_EQ(failureOf([&] { BrowserImporter::chromeProfile(dir.path()); }), kHistoryFormat);
    std::filesystem::remove(dir / "History");
    fixtures::sql(dir / "History", "CREATE TABLE visits(id INTEGER PRIMARY KEY, url INTEGER);");
    EXPECT_EQ(failureOf([&] { BrowserImporter::chromeProfile(dir.path()); }), kHistoryFormat);
}

TEST(ChromeProfile, ALockedHistoryIsBusyAfterWaiting) {
    TempDir dir;
    fixtures::sql(dir / "History",
                  std::string(chromeSchema) +
                      "INSERT INTO urls(url,title,last_visit_time) VALUES('https://a.example/','A',1);");
    // The lock is held for the rest of the test, so every read meets it.
    fixtures::LockedDatabase lock(dir / "History");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failureOf([&] { BrowserImporter::chromeProfile(dir.path()); }), kHistoryBusy);
    // It waited for the lock before giving up.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(550));
}
