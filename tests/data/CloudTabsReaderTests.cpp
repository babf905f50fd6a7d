/*
 * Checks how CloudTabsReader::readIPhoneTabs turns a cloud tabs cache database into a list of
 * tabs, and how it reports a cache it cannot use. Each test writes a SQLite file into a TempDir
 * with fixtures::sql and reads it. It then compares the tabs as (device, title, URL) triples, or
 * compares the error text. Errors fall into two messages: kUnreadable when the file is missing,
 * locked or fails while rows are read, and kFormat when the file opens but is no database or lacks
 * the expected tables. failureOf reduces each read to a comparable string and checks that the
 * error kind is unavailable.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "data/CloudTabsReader.h"
#include "data/ImportFixtures.h"
#include "support/Environment.h"

using testsupport::TempDir;

namespace {

// Expected for a missing file, a cache held locked, and damage met while stepping through rows.
const std::string kUnreadable =
    "Safari’s local iCloud Tabs cache could not be read. Check that Safari iCloud sync is enabled and grant "
    "Vannic Ostrel Browser Full Disk Access if macOS blocks this file.";
// Expected when the file is no SQLite database or lacks the tables and columns the reader queries.
const std::string kFormat = "This macOS version uses an unfamiliar iCloud Tabs cache format.";

// The reader joins these two tables on device_uuid; tests fill only some columns and leave the
// rest NULL.
const char* schema =
    "CREATE TABLE cloud_tab_devices(device_uuid TEXT PRIMARY KEY, device_name TEXT, "
    "device_type_identifier TEXT, has_duplicate_device_name INTEGER);"
    "CREATE TABLE cloud_tabs(tab_uuid TEXT PRIMARY KEY, device_uuid TEXT, position BLOB, title TEXT, "
    "url TEXT, is_showing_reader INTEGER, last_viewed_time REAL);";

// Returns "no failure" when the read returns, so success and each error compare as distinct
// strings; an exception of any other type escapes and fails the test.
std::string failureOf(const std::filesystem::path& database) {
    try {
        CloudTabsReader::readIPhoneTabs(database);
    } catch (const CloudTabsError& error) {
        // EXPECT rather than ASSERT, since an ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_EQ(error.kind(), CloudTabsError::Kind::unavailable);
        return error.message();
    }
    return "no failure";
}

} // namespace

// Devices typed iPhone14,2, IPHONE15,3 and iphone count, while iPad13,1, Mac14,2 and a NULL type
// do not. Tab 13 has no device row and is dropped. Tabs 5 to 8 are dropped for their ftp and
// bookmarks schemes, a NULL URL and text that is no URL.
TEST(CloudTabsReader, ListsTheTabsOfIPhonesByDevice) {
    TempDir dir;
    fixtures::sql(
        dir / "CloudTabs.db",
        std::string(schema) +
            "INSERT INTO cloud_tab_devices VALUES"
            "('A','Zoe’s iPhone','iPhone14,2',0),('B',NULL,'IPHONE15,3',0),('C','Ada’s iPad','iPad13,1',0),"
            "('D','Mac','Mac14,2',0),('E','Quiet iPhone','iphone',0),('F','Unknown',NULL,0);"
            "INSERT INTO cloud_tabs(tab_uuid,device_uuid,title,url,last_viewed_time) VALUES"
            "('1','A','Older','https://older.example/',10),"
            "('2','A','Newest','HTTPS://Newest.example/path',30),"
            "('3','A','','https://empty-title.example/',20),"
            "('4','A',NULL,'http://null-title.example/',15),"
            "('5','A','FTP','ftp://files.example/',40),"
            "('6','A','Safari','bookmarks://',40),"
            "('7','A','No address',NULL,40),"
            "('8','A','Not an address','not a url',40),"
            "('9','B','Unnamed device','https://b.example/',1),"
            "('10','C','On the iPad','https://ipad.example/',50),"
            "('11','D','On the Mac','https://mac.example/',50),"
            "('12','F','No type','https://untyped.example/',50),"
            "('13','Z','No device','https://orphan.example/',50);");
    auto tabs = CloudTabsReader::readIPhoneTabs(dir / "CloudTabs.db");
    std::vector<std::tuple<std::string, std::string, std::string>> seen;
    for (const CloudTab& tab : tabs)
        seen.emplace_back(tab.device, tab.title, tab.url.string());
    // The device with a NULL name is shown as iPhone and comes before Zoe’s iPhone. Within a
    // device, tabs run newest first by last_viewed_time (30, 20, 15, 10). An empty or NULL title
    // falls back to the host, and the URL keeps its letter case.
    EXPECT_EQ(seen, (decltype(seen){
                        {"iPhone", "Unnamed device", "https://b.example/"},
                        {"Zoe’s iPhone", "Newest", "HTTPS://Newest.example/path"},
                        {"Zoe’s iPhone", "empty-title.example", "https://empty-title.example/"},
                        {"Zoe’s iPhone", "null-title.example", "http://null-title.example/"},
                        {"Zoe’s iPhone", "Older", "https://older.example/"},
                    }));

    // iPhones without tabs, or no iPhone at all: an empty list, no error.
    fixtures::sql(dir / "Empty.db",
                  std::string(schema) + "INSERT INTO cloud_tab_devices VALUES('E','Quiet','iPhone',0);");
    // Device E is an iPhone with no tabs, so the result is empty rather than an error.
    EXPECT_TRUE(CloudTabsReader::readIPhoneTabs(dir / "Empty.db").empty());
}

TEST(CloudTabsReader, ExplainsWhyTheCacheCannotBeRead) {
    TempDir dir;
    // The default cache sits under the home folder; there is none here.
    EXPECT_EQ(CloudTabsReader::defaultDatabasePath(),
              testsupport::processRoot() /
                  "home/Library/Containers/com.apple.Safari/Data/Library/Safari/CloudTabs.db");
    // With no argument the reader uses defaultDatabasePath, which has no file under the test's
    // process root.
    try {
        CloudTabsReader::readIPhoneTabs();
        ADD_FAILURE() << "read a cache that does not exist";
    } catch (const CloudTabsError& error) {
        EXPECT_EQ(error.message(), kUnreadable);
    }
    EXPECT_EQ(failureOf(dir / "missing.db"), kUnreadable);

    // A cloud_tabs table with the wrong columns and no device table counts as an unfamiliar
    // format, not as unreadable.
    fixtures::sql(dir / "other.db", "CREATE TABLE cloud_tabs(device_uuid TEXT, title TEXT);");
    EXPECT_EQ(failureOf(dir / "other.db"), kFormat);
    testsupport::writeFile(dir / "text.db",
                           "Not a database but long enough to hold a SQLite header of 100 bytes, "
                           "which it does not have at all, not even close.");
    EXPECT_EQ(failureOf(dir / "text.db"), kFormat);

    // Safari holding the cache locked: unreadable for now, not an unknown format.
    fixtures::sql(dir / "CloudTabs.db", schema);
    {
        // Holds BEGIN EXCLUSIVE until the closing brace destroys it and rolls back.
        fixtures::LockedDatabase lock(dir / "CloudTabs.db");
        EXPECT_EQ(failureOf(dir / "CloudTabs.db"), kUnreadable);
    }
    // Once the lock is gone, the same file reads without error and gives an empty list.
    EXPECT_EQ(failureOf(dir / "CloudTabs.db"), "no failure");
}

// A read that fails partway must throw rather than return the rows gathered so far, which here are
// none.
TEST(CloudTabsReader, AFailingFirstStepIsNoEmptyList) {
    TempDir dir;
    // Enough tabs to fill many pages, then every page after the schema and the two table
    // roots is overwritten: the query prepares, but its first step meets the damage.
    std::string statements = std::string("PRAGMA page_size=4096;") + schema +
                             "INSERT INTO cloud_tab_devices VALUES('A','Phone','iPhone',0);";
    statements += "BEGIN;";
    for (int i = 0; i < 400; ++i)
        statements += "INSERT INTO cloud_tabs(tab_uuid,device_uuid,title,url,last_viewed_time) VALUES('" +
                      std::to_string(i) + "','A','" + std::string(200, 't') + "','https://t.example/" +
                      std::to_string(i) + "'," + std::to_string(i) + ");";
    fixtures::sql(dir / "CloudTabs.db", statements + "COMMIT;");
    // Shows the undamaged file is valid, so the later failure comes only from the overwrite.
    ASSERT_EQ(CloudTabsReader::readIPhoneTabs(dir / "CloudTabs.db").size(), 400u);

    auto size = std::filesystem::file_size(dir / "CloudTabs.db");
    ASSERT_GT(size, 10u * 4096);
    {
        // in|out opens without truncating, so the bytes before the seek stay intact; out alone
        // would empty the file.
        std::fstream file(dir / "CloudTabs.db", std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(5 * 4096);
        // Writes from byte 20480 (5 × 4096) to the old end, so the file keeps its size and only
        // its later pages change.
        file << std::string(size - 5 * 4096, '\xAB');
    }
    // Damage met while stepping counts as unreadable, not as an unfamiliar format or an empty
    // cache.
    EXPECT_EQ(failureOf(dir / "CloudTabs.db"), kUnreadable);
}
