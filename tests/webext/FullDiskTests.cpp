// The extensions' storage on a data folder that runs out of space: a write SQLite cannot
// finish is an error to its caller and changes nothing, and once there is room again the
// same database takes the write.
#include <gtest/gtest.h>

#include <functional>

#include "platform/Error.h"
#include "support/Environment.h"
#include "support/SmallFilesystem.h"
#include "webext/StorageDatabase.h"

using Items = webext::StorageDatabase::Items;

namespace {

// A JSON string value holding 96 KiB of 'x', with its own quotes so it is stored as a string; the
// test expects a write carrying it to fail once the disk is filled.
const std::string large = "\"" + std::string(96 * 1024, 'x') + "\"";

// One parameterized case: a write made on the database, and the items extension "A" must hold once
// that write succeeds.
struct StorageWrite {
    const char* name;
    // Runs twice in each test, first on the filled disk where it must throw, then after release
    // where it must succeed, so it has to mean the same thing both times.
    std::function<void(webext::StorageDatabase&)> write;
    // What extension "A" holds in its local area once the write is done.
    Items after;
};

// Names the case in the test's listing.
inline void PrintTo(const StorageWrite& c, std::ostream* os) {
    *os << c.name;
}

class StorageDatabaseOnAFullDisk : public testing::TestWithParam<StorageWrite> {};

TEST_P(StorageDatabaseOnAFullDisk, AWriteThatDoesNotFitFailsChangesNothingAndWorksOnceThereIsRoom) {
    testsupport::SmallFilesystem disk(512);
    if (disk.unavailable())
        GTEST_SKIP() << *disk.unavailable();
    auto file = disk / "ExtensionData" / "storage.sqlite";
    webext::StorageDatabase database(file);
    database.apply("A", "local", {{"kept", "1"}, {"other", "2"}});
    database.setStartedVersion("A", "1.0");
    // Read before the disk fills, so the check after the failed write shows that the recorded
    // usage did not move either.
    const auto usage = database.usage("A", "local");

    disk.fill();
    // The write must surface as platform::Error, and the three checks after it compare items,
    // usage and started version with the state seeded above.
    EXPECT_THROW(GetParam().write(database), platform::Error);
    EXPECT_EQ(database.items("A", "local"), (Items{{"kept", "1"}, {"other", "2"}}));
    EXPECT_EQ(database.usage("A", "local"), usage);
    EXPECT_EQ(database.startedVersion("A"), "1.0");

    // The same open database, not a fresh one, must take the write once space is back.
    disk.release();
    GetParam().write(database);
    EXPECT_EQ(database.items("A", "local"), GetParam().after);
    // A second database on the same file shows the write reached the file, not only the open
    // connection.
    webext::StorageDatabase reopened(file);
    EXPECT_EQ(reopened.items("A", "local"), GetParam().after);
}

// Four cases, each named by its name field in the test listing: set, remove, clear and a large
// started version.
INSTANTIATE_TEST_SUITE_P(
    Writes, StorageDatabaseOnAFullDisk,
    testing::Values(StorageWrite{"set",
                                 [](webext::StorageDatabase& database) {
                                     // Overwrites "kept" and adds "large" in one apply; after the
                                     // failure neither change may be visible, and after release
                                     // both are, with "other" untouched.
                                     database.apply("A", "local", {{"kept", "3"}, {"large", large}});
                                 },
                                 Items{{"kept", "3"}, {"large", large}, {"other", "2"}}},
                    StorageWrite{"remove",
                                 [](webext::StorageDatabase& database) {
                                     // A std::nullopt value removes the key, so only "kept" is
                                     // left.
                                     database.apply("A", "local", {{"other", std::nullopt}});
                                 },
                                 Items{{"kept", "1"}}},
                    StorageWrite{"clear",
                                 [](webext::StorageDatabase& database) { database.clear("A", "local"); },
                                 Items{}},
                    StorageWrite{"startedVersion",
                                 [](webext::StorageDatabase& database) {
                                     // Only the started version grows here, so the items
                                     // afterwards match the seed.
                                     database.setStartedVersion("A", std::string(96 * 1024, '2'));
                                 },
                                 Items{{"kept", "1"}, {"other", "2"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Creating the database file also needs space: with the disk filled before the first open the
// constructor throws, and after release a new open on the same path works and takes a write.
TEST(StorageDatabaseOnAFullDisk, OpeningWithoutRoomIsAnErrorAndWorksOnceThereIsRoom) {
    testsupport::SmallFilesystem disk;
    if (disk.unavailable())
        GTEST_SKIP() << *disk.unavailable();
    auto file = disk / "ExtensionData" / "storage.sqlite";
    disk.fill();
    EXPECT_THROW(webext::StorageDatabase{file}, platform::Error);
    disk.release();
    webext::StorageDatabase database(file);
    database.apply("A", "local", {{"kept", "1"}});
    EXPECT_EQ(database.items("A", "local"), (Items{{"kept", "1"}}));
}

} // namespace
