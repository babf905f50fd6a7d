// Reading another browser's data against its floor, measured in the same run:
// - a Chrome "History" database of 100,000 rows (the import keeps the newest 25,000)
//   against the same query stepped through with the SQLite API;
// - bookmarks HTML exports shaped like Chrome's, Firefox's and Internet Explorer's, each
//   replicated to 50,000 links, against reading the same bytes and a plain byte scan of
//   them for "<A".
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <random>

#include <glib.h>
#include <sqlite3.h>

#include "FloorReport.h"
#include "data/BrowserImport.h"
#include "platform/Files.h"

namespace {

constexpr int historyRows = 100000;
constexpr int exportLinks = 50000;

// The run's files, removed when the program ends.
class BenchFolder {
public:
    BenchFolder() {
        char pattern[] = "/tmp/marrowgate-import-bench-XXXXXX";
        path_ = g_mkdtemp(pattern);
    }
    ~BenchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::filesystem::path benchFolder() {
    static BenchFolder folder;
    return folder.path();
}

std::filesystem::path chromeProfileFolder() {
    static std::filesystem::path folder = [] {
        auto profile = benchFolder() / "Default";
        std::filesystem::create_directories(profile);
        sqlite3* db = nullptr;
        sqlite3_open((profile / "History").c_str(), &db);
        sqlite3_exec(
            db,
            "CREATE TABLE urls(id INTEGER PRIMARY KEY AUTOINCREMENT, url LONGVARCHAR, title LONGVARCHAR, "
            "visit_count INTEGER DEFAULT 0 NOT NULL, typed_count INTEGER DEFAULT 0 NOT NULL, "
            "last_visit_time INTEGER NOT NULL, hidden INTEGER DEFAULT 0 NOT NULL);"
            "CREATE INDEX urls_url_index ON urls (url); BEGIN;",
            nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO urls(url, title, last_visit_time, hidden) VALUES(?, ?, ?, ?)", -1,
                           &insert, nullptr);
        std::mt19937_64 random(7);
        for (int i = 0; i < historyRows; ++i) {
            std::string url = "https://site" + std::to_string(i % 997) + ".example/articles/" +
                              std::to_string(i) + "?ref=feed&page=" + std::to_string(i % 13);
            std::string title = "Article number " + std::to_string(i) + " – a page title of ordinary length";
            sqlite3_bind_text(insert, 1, url.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, title.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 3,
                               13300000000000000LL + static_cast<long long>(random() % 100000000000000ULL));
            sqlite3_bind_int(insert, 4, i % 50 == 0 ? 1 : 0);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return profile;
    }();
    return folder;
}

// What real exports hold, cycled through link by link: mostly plain ASCII addresses and
// titles, some with escaped ampersands or quotes, a few non-ASCII titles.
struct Link {
    std::string address;
    std::string title;
};

Link linkNumber(int i) {
    std::string n = std::to_string(i);
    std::string site = std::to_string(i % 997);
    switch (i % 20) {
    case 0:
        return {"https://www.site" + site + ".example/", "Site " + site + " - Home"};
    case 1:
        return {"https://github.example/owner" + site + "/project-" + n,
                "GitHub - owner" + site + "/project-" + n + ": A library for parsing things quickly"};
    case 2:
        return {"https://stackoverflow.example/questions/" + n + "/how-to-read-a-file-line-by-line",
                "How to read a file line by line? - Stack Overflow"};
    case 3:
        return {"https://news.site" + site + ".example/article?id=" + n + "&amp;ref=home&amp;utm_source=rss",
                "Markets &amp; economy: what changed this week"};
    case 4:
        return {"http://blog.site" + site + ".example/" + n + "/2019/04/notes.html", "Notes from the road"};
    case 5:
        return {"https://docs.site" + site + ".example/en/latest/guide/install.html#section-" + n,
                "Installation guide &#8212; Project documentation"};
    case 6:
        return {"https://www.video" + site + ".example/watch?v=dQw" + n, "A talk about compilers - Video"};
    case 7:
        return {"https://shop.site" + site + ".example/products/" + n,
                "Caf\xC3\xA9 espresso grinder \xE2\x80\x93 Shop"};
    case 8:
        return {"https://wiki.site" + site + ".example/wiki/Topic_" + n, "Topic " + n + " - Wikipedia"};
    case 9:
        return {"https://mail.site" + site + ".example/mail/u/0/#inbox", "Inbox (" + n + ")"};
    case 10:
        return {"https://www.site" + site + ".example/search?q=&quot;quoted+words&quot;&amp;page=2",
                "&quot;quoted words&quot; - Search"};
    default:
        return {"https://www.site" + site + ".example/section/" + n + "/page.html",
                "Page " + n + " of the section on site " + site};
    }
}

std::string base64Icon(std::mt19937& random) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAYAAAAf8/9hAAAA";
    std::size_t size = 200 + random() % 500;
    for (std::size_t i = 0; i < size; ++i)
        out += alphabet[random() % 64];
    return out + "==";
}

std::string chromeExport() {
    std::mt19937 random(1);
    std::string html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<!-- This is an automatically generated file.\n"
                       "     It will be read and overwritten.\n     DO NOT EDIT! -->\n"
                       "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
                       "<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n"
                       "    <DT><H3 ADD_DATE=\"1600000000\" LAST_MODIFIED=\"1600000001\" "
                       "PERSONAL_TOOLBAR_FOLDER=\"true\">Bookmarks bar</H3>\n    <DL><p>\n";
    for (int i = 0; i < exportLinks; ++i) {
        if (i % 100 == 0)
            html += "        <DT><H3 ADD_DATE=\"1600000000\" LAST_MODIFIED=\"1600000001\">Folder " +
                    std::to_string(i / 100) + "</H3>\n        <DL><p>\n";
        Link link = linkNumber(i);
        html += "            <DT><A HREF=\"" + link.address + "\" ADD_DATE=\"" +
                std::to_string(1600000000 + i) + "\"";
        if (i % 3 != 2)
            html += " ICON=\"" + base64Icon(random) + "\"";
        html += ">" + link.title + "</A>\n";
        if (i % 100 == 99)
            html += "        </DL><p>\n";
    }
    return html + "    </DL><p>\n</DL><p>\n";
}

std::string firefoxExport() {
    std::mt19937 random(2);
    std::string html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<!-- This is an automatically generated file.\n"
                       "     It will be read and overwritten.\n     DO NOT EDIT! -->\n"
                       "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
                       "<meta http-equiv=\"Content-Security-Policy\"\n      content=\"default-src 'self'; "
                       "script-src 'none'; "
                       "img-src data: *; object-src 'none'\"></meta>\n"
                       "<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks Menu</H1>\n\n<DL><p>\n";
    for (int i = 0; i < exportLinks; ++i) {
        if (i % 100 == 0)
            html += "    <DT><H3 ADD_DATE=\"1600000000\" LAST_MODIFIED=\"1600000001\"" +
                    std::string(i == 0 ? " PERSONAL_TOOLBAR_FOLDER=\"true\">Bookmarks Toolbar" : ">Folder ") +
                    (i == 0 ? "" : std::to_string(i / 100)) + "</H3>\n    <DL><p>\n";
        Link link = linkNumber(i);
        std::string date = std::to_string(1600000000 + i);
        html += "        <DT><A HREF=\"" + link.address + "\" ADD_DATE=\"" + date + "\" LAST_MODIFIED=\"" +
                date + "\"";
        std::string host = link.address.substr(0, link.address.find('/', 8));
        if (i % 4 != 3)
            html += " ICON_URI=\"" + host + "/favicon.ico\"";
        if (i % 3 == 0)
            html += " ICON=\"" + base64Icon(random) + "\"";
        if (i % 5 == 0)
            html += " LAST_CHARSET=\"UTF-8\"";
        if (i % 7 == 0)
            html += " TAGS=\"reading,tech\"";
        html += ">" + link.title + "</A>\n";
        if (i % 6 == 0)
            html +=
                "        <DD>A note kept with bookmark " + std::to_string(i) + " &amp; why it was saved\n";
        if (i % 50 == 49)
            html += "        <HR>\n";
        if (i % 100 == 99)
            html += "    </DL><p>\n";
    }
    return html + "</DL>\n";
}

std::string internetExplorerExport() {
    std::string html =
        "<!DOCTYPE NETSCAPE-Bookmark-file-1>\r\n<!-- This is an automatically generated file.\r\n"
        "It will be read and overwritten.\r\nDo Not Edit! -->\r\n<TITLE>Bookmarks</TITLE>\r\n"
        "<H1>Bookmarks</H1>\r\n<DL><p>\r\n";
    for (int i = 0; i < exportLinks; ++i) {
        if (i % 100 == 0)
            html += "<DT><H3 FOLDED ADD_DATE=\"1600000000\">Folder " + std::to_string(i / 100) +
                    "</H3>\r\n<DL><p>\r\n";
        Link link = linkNumber(i);
        std::string date = std::to_string(1600000000 + i);
        html += "<DT><A HREF=\"" + link.address + "\" ADD_DATE=\"" + date + "\" LAST_VISIT=\"" + date +
                "\" LAST_MODIFIED=\"" + date + "\"";
        if (i % 4 == 0)
            html += " ICON_URI=\"" + link.address.substr(0, link.address.find('/', 8)) + "/favicon.ico\"";
        html += ">" + link.title + "</A>\r\n";
        if (i % 100 == 99)
            html += "</DL><p>\r\n";
    }
    return html + "</DL><p>\r\n";
}

std::filesystem::path exportFile(const char* name, std::string (*make)()) {
    auto path = benchFolder() / name;
    if (!std::filesystem::exists(path))
        platform::writeFileAtomically(path, make());
    return path;
}

std::filesystem::path exportOf(int shape) {
    static const std::filesystem::path files[] = {
        exportFile("chrome.html", chromeExport),
        exportFile("firefox.html", firefoxExport),
        exportFile("explorer.html", internetExplorerExport),
    };
    return files[shape];
}

void ChromeHistoryImport(benchmark::State& loop) {
    auto folder = chromeProfileFolder();
    std::size_t rows = 0;
    for (auto _ : loop)
        rows = BrowserImporter::chromeProfile(folder).history.size();
    loop.counters["rows"] = historyRows;
    loop.counters["kept"] = static_cast<double>(rows);
}

void FloorChromeHistoryQuery(benchmark::State& loop) {
    auto database = chromeProfileFolder() / "History";
    std::size_t rows = 0;
    for (auto _ : loop) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
        sqlite3_stmt* query = nullptr;
        sqlite3_prepare_v2(
            db,
            "SELECT url, title, last_visit_time FROM urls WHERE hidden = 0 AND last_visit_time > 0 "
            "ORDER BY last_visit_time DESC LIMIT 25000",
            -1, &query, nullptr);
        rows = 0;
        while (sqlite3_step(query) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(query, 0));
            benchmark::DoNotOptimize(sqlite3_column_text(query, 1));
            benchmark::DoNotOptimize(sqlite3_column_int64(query, 2));
            ++rows;
        }
        sqlite3_finalize(query);
        sqlite3_close(db);
    }
    loop.counters["rows"] = historyRows;
    loop.counters["kept"] = static_cast<double>(rows);
}

void BookmarksHTMLImport(benchmark::State& loop, int shape) {
    auto file = exportOf(shape);
    std::size_t links = 0;
    for (auto _ : loop)
        links = BrowserImporter::readFile(file).bookmarks.size();
    loop.counters["links"] = static_cast<double>(links);
    loop.counters["MB"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
}

// The same bytes read from the file, then every "<A" found with memchr.
void FloorBookmarksHTMLScan(benchmark::State& loop, int shape) {
    auto file = exportOf(shape);
    std::size_t links = 0;
    for (auto _ : loop) {
        std::string bytes = platform::readFile(file).value_or("");
        const char* at = bytes.data();
        const char* end = at + bytes.size();
        links = 0;
        while ((at = static_cast<const char*>(std::memchr(at, '<', end - at)))) {
            if (++at < end && (*at | 0x20) == 'a')
                ++links;
        }
        benchmark::DoNotOptimize(links);
    }
    loop.counters["links"] = static_cast<double>(links);
}

} // namespace

BENCHMARK(ChromeHistoryImport)->Unit(benchmark::kMillisecond);
BENCHMARK(FloorChromeHistoryQuery)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BookmarksHTMLImport, Chrome, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FloorBookmarksHTMLScan, Chrome, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BookmarksHTMLImport, Firefox, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FloorBookmarksHTMLScan, Firefox, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BookmarksHTMLImport, Explorer, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FloorBookmarksHTMLScan, Explorer, 2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return bench::runWithFloors(argc, argv,
                                {
                                    {"ChromeHistoryImport", "FloorChromeHistoryQuery", 1.2},
                                    {"BookmarksHTMLImport/Chrome", "FloorBookmarksHTMLScan/Chrome", 2.0},
                                    {"BookmarksHTMLImport/Firefox", "FloorBookmarksHTMLScan/Firefox", 2.0},
                                    {"BookmarksHTMLImport/Explorer", "FloorBookmarksHTMLScan/Explorer", 2.0},
                                });
}
