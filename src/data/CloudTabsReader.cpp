#include "data/CloudTabsReader.h"

#include "data/SqliteReader.h"
#include "platform/Files.h"

namespace CloudTabsReader {

namespace {

constexpr const char* tabsQuery =
    "SELECT COALESCE(d.device_name, 'iPhone'), COALESCE(t.title, ''), t.url\n"
    "FROM cloud_tabs t JOIN cloud_tab_devices d ON d.device_uuid = t.device_uuid\n"
    "WHERE lower(COALESCE(d.device_type_identifier, '')) LIKE '%iphone%'\n"
    "ORDER BY d.device_name, t.last_viewed_time DESC";

CloudTabsError unreadable() {
    return CloudTabsError::unavailable("Safari’s local iCloud Tabs cache could not be read. Check that "
                                       "Safari iCloud sync is enabled and grant "
                                       "Vannic Ostrel Browser Full Disk Access if macOS blocks this file.");
}

} // namespace

std::filesystem::path defaultDatabasePath() {
    return platform::homeDirectory() / "Library/Containers/com.apple.Safari/Data/Library/Safari/CloudTabs.db";
}

std::vector<CloudTab> readIPhoneTabs(const std::filesystem::path& database) {
    // No busy timeout: the menu that asks must never wait for Safari.
    sqlite::Database db;
    if (!db.open(database.string()))
        throw unreadable();
    sqlite::Statement query;
    int code = query.prepare(db.get(), tabsQuery);
    if (code != SQLITE_OK) {
        // A cache that Safari holds locked is unreadable for now, not of a new format.
        if (sqlite::isBusy(code))
            throw unreadable();
        throw CloudTabsError::unavailable("This macOS version uses an unfamiliar iCloud Tabs cache format.");
    }

    std::vector<CloudTab> tabs;
    bool first = true;
    while ((code = query.step()) == SQLITE_ROW) {
        first = false;
        auto address = query.text(2);
        if (!address)
            continue;
        auto url = platform::Url::parse(*address);
        if (!url || (url->scheme() != "http" && url->scheme() != "https"))
            continue;
        std::string device = query.text(0).value_or("iPhone");
        std::string title = query.text(1).value_or("");
        if (title.empty())
            title = url->host() && !url->host()->empty() ? *url->host() : url->string();
        tabs.push_back(CloudTab{std::move(device), std::move(title), std::move(*url)});
    }
    // A failing first step read nothing at all, which is not the same as having no tabs.
    // A later failure keeps what was read.
    if (first && code != SQLITE_DONE)
        throw unreadable();
    return tabs;
}

} // namespace CloudTabsReader
