// Reading another browser's data against its floor, measured in the same run: a Chrome
// "History" database of 100,000 rows against the same query stepped through with the
// SQLite API, and a bookmarks HTML file of 50,000 links against reading the same bytes and
// a plain scan of them for the links' addresses and ends.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <random>

#include <glib.h>
#include <sqlite3.h>

#include "data/BrowserImport.h"
#include "platform/Files.h"

namespace {

std::filesystem::path benchFolder() {
    static std::filesystem::path folder = [] {
        char pattern[] = "/tmp/marrowgate-import-bench-XXXXXX";
        return std::filesystem::path(g_mkdtemp(pattern));
    }();
    return folder;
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
        for (int i = 0; i < 100000; ++i) {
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

std::filesystem::path bookmarksFile() {
    static std::filesystem::path file = [] {
        std::string html =
            "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<META HTTP-EQUIV=\"Content-Type\" "
            "CONTENT=\"text/html; charset=UTF-8\">\n<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n";
        for (int i = 0; i < 50000; ++i) {
            if (i % 100 == 0)
                html += "    <DT><H3 ADD_DATE=\"1600000000\">Folder " + std::to_string(i / 100) +
                        "</H3>\n    <DL><p>\n";
            html += "        <DT><A HREF=\"https://site" + std::to_string(i % 997) + ".example/page/" +
                    std::to_string(i) +
                    "?a=1&amp;b=2\" ADD_DATE=\"1600000000\" ICON=\"data:image/png;base64,AAAA\">"
                    "Bookmark &amp; page number " +
                    std::to_string(i) + "</A>\n";
            if (i % 100 == 99)
                html += "    </DL><p>\n";
        }
        html += "</DL><p>\n";
        auto path = benchFolder() / "bookmarks.html";
        platform::writeFileAtomically(path, html);
        return path;
    }();
    return file;
}

void ChromeHistoryImport(benchmark::State& loop) {
    auto folder = chromeProfileFolder();
    std::size_t rows = 0;
    for (auto _ : loop)
        rows = BrowserImporter::chromeProfile(folder).history.size();
    loop.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(ChromeHistoryImport)->Unit(benchmark::kMillisecond);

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
    loop.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(FloorChromeHistoryQuery)->Unit(benchmark::kMillisecond);

void BookmarksHTMLImport(benchmark::State& loop) {
    auto file = bookmarksFile();
    std::size_t links = 0;
    for (auto _ : loop)
        links = BrowserImporter::readFile(file).bookmarks.size();
    loop.counters["links"] = static_cast<double>(links);
}
BENCHMARK(BookmarksHTMLImport)->Unit(benchmark::kMillisecond);

void FloorBookmarksHTMLScan(benchmark::State& loop) {
    auto file = bookmarksFile();
    std::size_t links = 0;
    for (auto _ : loop) {
        std::string bytes = platform::readFile(file).value_or("");
        const char* at = bytes.data();
        const char* end = at + bytes.size();
        links = 0;
        // Each link's address and the end of its content, found with plain byte searches.
        while ((at = static_cast<const char*>(memmem(at, end - at, "HREF=\"", 6)))) {
            at += 6;
            const char* quote = static_cast<const char*>(memchr(at, '"', end - at));
            if (!quote)
                break;
            const char* close = static_cast<const char*>(memmem(quote, end - quote, "</A>", 4));
            if (!close)
                break;
            benchmark::DoNotOptimize(quote - at);
            at = close + 4;
            ++links;
        }
    }
    loop.counters["links"] = static_cast<double>(links);
}
BENCHMARK(FloorBookmarksHTMLScan)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
