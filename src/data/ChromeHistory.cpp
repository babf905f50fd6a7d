// Chrome's "History" database, read in place and never written.
#include "data/ImportReaders.h"
#include "data/SqliteReader.h"

namespace BrowserImporter {

namespace {

constexpr const char* historyQuery = "SELECT url, title, last_visit_time FROM urls WHERE hidden = 0 AND "
                                     "last_visit_time > 0 ORDER BY last_visit_time DESC LIMIT 25000";

// Chrome counts microseconds since 1601-01-01.
constexpr double windowsToUnixSeconds = 11644473600.0;

platform::Error busy() {
    return failure("Chrome’s history database is busy or incomplete. Try quitting Chrome before importing.");
}

} // namespace

ImportedPages chromeHistory(const std::filesystem::path& database) {
    sqlite::Database db;
    if (!db.open(database.string()))
        throw failure("Chrome’s history file couldn’t be read.");
    sqlite3_busy_timeout(db.get(), 600);
    // The file comes from elsewhere: its schema may not run functions, and nothing is written.
    sqlite3_exec(db.get(), "PRAGMA trusted_schema = OFF; PRAGMA query_only = ON", nullptr, nullptr, nullptr);

    sqlite::Statement query;
    int code = query.prepare(db.get(), historyQuery);
    if (code != SQLITE_OK) {
        // Preparing reads the schema, so a database that Chrome holds locked already fails
        // here; that is the busy case, not an unknown format.
        if (sqlite::isBusy(code))
            throw busy();
        throw failure(
            "Chrome’s history database format could not be read. Try quitting Chrome before importing.");
    }

    ImportedPages history;
    // Each row's text lands in the same two buffers; only the list keeps copies.
    std::string url;
    std::optional<std::string> title;
    while ((code = query.step()) == SQLITE_ROW) {
        if (!query.textInto(0, url))
            continue;
        double unixSeconds = static_cast<double>(query.integer(2)) / 1'000'000.0 - windowsToUnixSeconds;
        if (!title)
            title.emplace();
        if (!query.textInto(1, *title))
            title.reset();
        addRecord(history, url, title ? std::optional<std::string_view>(*title) : std::nullopt,
                  platform::dateFromUnix(unixSeconds));
    }
    if (code != SQLITE_DONE)
        throw busy();
    return history;
}

} // namespace BrowserImporter
