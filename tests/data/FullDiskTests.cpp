// The session and the preferences on a data folder that runs out of space: a save that
// cannot finish is told as a failure and leaves the document as it was; once there is room
// again, the next save writes everything held in memory.
#include <gtest/gtest.h>

#include "data/PreferencesStore.h"
#include "data/StateStore.h"
#include "support/Environment.h"
#include "support/SmallFilesystem.h"

namespace {

// Each URL carries 200 padding characters, so 300 visits make a document of tens of kilobytes;
// visit times are 0, 1, 2 and so on.
BrowserState withHistory(std::size_t visits) {
    BrowserState state;
    for (std::size_t i = 0; i < visits; ++i)
        state.history.push_back(PageRecord{"Page " + std::to_string(i),
                                           "https://example.com/" + std::string(200, 'p') + std::to_string(i),
                                           static_cast<double>(i)});
    return state;
}

} // namespace

TEST(StateStoreOnAFullDisk, TellsTheFailureKeepsTheDocumentAndSavesOnceThereIsRoom) {
    testsupport::SmallFilesystem disk;
    // Skips the test, giving the reason, where the small file system cannot be set up.
    if (disk.unavailable())
        GTEST_SKIP() << *disk.unavailable();
    StateStore store(disk.path());
    std::vector<std::optional<platform::Error>> outcomes;
    // Called once per save, with no value on success or with the error, so outcomes lines up with
    // the save calls.
    store.onSaved = [&](const std::optional<platform::Error>& failure) { outcomes.push_back(failure); };
    store.save(withHistory(1));
    // Comes from the first, successful save; the failed save must leave these bytes unchanged.
    const std::string saved = testsupport::readFile(store.path());

    disk.fill(8 * 1024);
    store.save(withHistory(300));
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_FALSE(outcomes[0]);
    ASSERT_TRUE(outcomes[1]);
    EXPECT_NE(outcomes[1]->message().find("No space left on device"), std::string::npos);
    EXPECT_EQ(testsupport::readFile(store.path()), saved);

    disk.release();
    // The same save repeated after release writes all 300 visits.
    store.save(withHistory(300));
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_FALSE(outcomes[2]);
    EXPECT_EQ(store.load().history.size(), 300u);
}

TEST(PreferencesStoreOnAFullDisk, KeepsTheChangeInMemoryAndWritesItOnceThereIsRoom) {
    testsupport::SmallFilesystem disk;
    if (disk.unavailable())
        GTEST_SKIP() << *disk.unavailable();
    PreferencesStore store(disk.path());
    BrowserPreferences first;
    first.homepage = "https://first.example/";
    store.setValues(first);
    const std::string saved = testsupport::readFile(store.path());

    disk.fill();
    BrowserPreferences second = first;
    second.homepage = "https://second.example/";
    store.setValues(second);
    // value_or turns a missing error into an empty string, so the comparison fails with readable
    // text.
    EXPECT_EQ(store.persistenceError().value_or(""), PreferencesStore::saveFailure);
    // The failed write still leaves the new values in memory.
    EXPECT_EQ(store.values(), second);
    EXPECT_EQ(testsupport::readFile(store.path()), saved);

    disk.release();
    BrowserPreferences third = second;
    third.pageZoom = 125;
    store.setValues(third);
    EXPECT_FALSE(store.persistenceError());
    // A new store reads from disk, so this shows the last save wrote everything memory held, the
    // second homepage included.
    EXPECT_EQ(PreferencesStore(disk.path()).values(), third);
}
