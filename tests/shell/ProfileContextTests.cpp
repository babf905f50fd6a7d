// The profile context's document operations: what each changes and reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/ProfileContext.h"
#include "support/Environment.h"

namespace {

// Fixture that counts every documents-changed report from one profile kept in a temporary folder;
// members initialise in declaration order, so the folder exists before the profile is built on its
// path.
class ProfileContextTest : public testing::Test {
protected:
    void SetUp() override {
        // Connected after the profile is constructed, so only reports from the test body are
        // counted.
        profile.signalDocumentsChanged().connect([this] { ++reports; });
    }
    // Returns the count since the last call and resets it to zero, so each check sees only the
    // step just before it.
    int takeReports() { return std::exchange(reports, 0); }
    std::vector<std::string> titles(const std::vector<SavedTab>& tabs) const {
        std::vector<std::string> out;
        for (const auto& tab : tabs)
            out.push_back(tab.title);
        return out;
    }

    testsupport::TempDir folder;
    ProfileContext profile{BrowserProfile::primary(), folder.path()};
    int reports = 0;
};

} // namespace

TEST_F(ProfileContextTest, MakingOneTouchesNoFileAndEachGetsItsOwnGeneration) {
    // The folder is still empty, so constructing a profile writes no file.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    EXPECT_EQ(profile.store().path(), folder / "session.json");
    EXPECT_FALSE(profile.session());
    ProfileContext next(BrowserProfile::primary(), folder.path());
    // A second profile on the same folder gets a larger generation than the first.
    EXPECT_GT(next.generation(), profile.generation());
}

TEST_F(ProfileContextTest, BookmarksAreAddedInFrontAndRemovedWithEveryDuplicate) {
    platform::Date now = platform::now();
    profile.addBookmark({"A", "https://a.example/", now});
    profile.addBookmark({"B", "https://b.example/", now});
    profile.addBookmark({"A again", "https://a.example/", now});
    // Each add reports once, including one whose address is already bookmarked.
    EXPECT_EQ(takeReports(), 3);
    EXPECT_EQ(profile.state.bookmarks.front().title, "A again");
    EXPECT_TRUE(profile.isBookmarked("https://a.example/"));

    // Both "A" entries go in one call, with a single report, leaving only "B".
    profile.removeBookmarks("https://a.example/");
    EXPECT_EQ(takeReports(), 1);
    EXPECT_FALSE(profile.isBookmarked("https://a.example/"));
    ASSERT_EQ(profile.state.bookmarks.size(), 1u);
    EXPECT_EQ(profile.state.bookmarks[0].title, "B");
}

TEST_F(ProfileContextTest, ALateTitleRenamesOnlyTheNewestVisitOfItsAddress) {
    platform::Date now = platform::now();
    // Recording one visit reports once.
    profile.recordVisit({"a.example", "https://a.example/", now}, HistoryRetention::forever, now);
    EXPECT_EQ(takeReports(), 1);
    struct Case {
        const char* address;
        const char* title;
        const char* newestTitle;
        int reports;
    } cases[] = {
        {"https://b.example/", "B", "a.example", 0}, // not the newest entry's address
        {"https://a.example/", "A page", "A page", 1},
        {"https://a.example/", "A page", "A page", 0}, // already so
    };
    // Cases run in order on shared state: the second sets the title, so the third finds it
    // unchanged and reports nothing.
    for (const Case& c : cases) {
        profile.retitleLatestVisit(c.address, c.title);
        EXPECT_EQ(profile.state.history.front().title, c.newestTitle) << c.address << " " << c.title;
        EXPECT_EQ(takeReports(), c.reports) << c.address << " " << c.title;
    }
}

TEST_F(ProfileContextTest, RecentlyClosedKeepsTheNewestTwentyAndNeverRetentionClearsIt) {
    for (int n = 1; n <= 22; ++n)
        profile.rememberClosedTab({platform::Uuid::random(), "T" + std::to_string(n), std::nullopt});
    // 22 closed tabs against a cap of 20 drop the two oldest, T1 and T2, leaving T22 in front and
    // T3 at the back.
    ASSERT_EQ(profile.state.recentlyClosed.size(), 20u);
    EXPECT_EQ(profile.state.recentlyClosed.front().title, "T22");
    EXPECT_EQ(profile.state.recentlyClosed.back().title, "T3");
    // Taking returns the newest entry and removes it, leaving 19.
    EXPECT_EQ(profile.takeRecentlyClosed()->title, "T22");
    EXPECT_EQ(profile.state.recentlyClosed.size(), 19u);

    profile.prune(HistoryRetention::day, platform::now());
    EXPECT_EQ(profile.state.recentlyClosed.size(), 19u);
    profile.prune(HistoryRetention::never, platform::now());
    EXPECT_TRUE(profile.state.recentlyClosed.empty());
    // Once the list is empty, taking yields nothing.
    EXPECT_FALSE(profile.takeRecentlyClosed());
    // The list changes go out with the tab change that caused them, not on their own.
    EXPECT_EQ(takeReports(), 0);
}
