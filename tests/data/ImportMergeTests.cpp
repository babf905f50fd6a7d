/*
 * Tests BrowserImporter::merge, which folds an ImportResult's bookmarks and history into a
 * BrowserState under a HistoryRetention rule and returns ImportCounts of what was new. A table of
 * cases covers addresses already present, duplicates within one import, newer and equal visit
 * times, and the never and week rules. Each case is checked on the resulting URL lists, the
 * counts, the kept bookmark records and the untouched tabs. A second test covers the 500-entry
 * history cap and shows that repeating a merge adds nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "data/BrowserImport.h"

namespace {

PageRecord page(const std::string& url, platform::Date at, const std::string& title = "T") {
    return PageRecord{title, "https://" + url + ".example/", at};
}

std::vector<std::string> urls(const std::vector<PageRecord>& records) {
    std::vector<std::string> out;
    for (const PageRecord& r : records)
        out.push_back(r.url.substr(8, r.url.size() - 8 - 9));
    return out;
}

// A fixed moment and the seconds in a day, so retention cutoffs fall at the same times on every
// run.
constexpr platform::Date now = 800000000;
constexpr platform::Date day = 86400;

} // namespace

// In the newer-visit case, b moves up to now-1 and c is added, giving b, c, a newest first with
// one new entry. In the week case, old (8 days back) is removed and older (9 days back) never
// enters. Never clears the history but still merges bookmarks.
TEST(ImportMerge, CombinesBookmarksAndHistoryAndCountsWhatIsNew) {
    struct Case {
        const char* name;
        std::vector<PageRecord> bookmarks, history; // the state before
        std::vector<PageRecord> importBookmarks, importHistory;
        HistoryRetention retention;
        std::vector<std::string> expectBookmarks, expectHistory;
        int newBookmarks, newHistory;
    } cases[] = {
        {"a bookmark already there",
         {page("a", 1)},
         {},
         {page("a", 2, "Other title"), page("b", 2)},
         {},
         HistoryRetention::forever,
         {"a", "b"},
         {},
         1,
         0},
        {"one address twice in the import",
         {},
         {},
         {page("a", 1, "First"), page("b", 1), page("a", 2, "Second")},
         {},
         HistoryRetention::forever,
         {"a", "b"},
         {},
         2,
         0},
        {"a newer visit replaces the old entry",
         {},
         {page("a", now - 10), page("b", now - 20)},
         {},
         {page("c", now - 5), page("b", now - 1)},
         HistoryRetention::forever,
         {},
         {"b", "c", "a"},
         0,
         1},
        {"on equal times the existing entry stays",
         {},
         {page("a", now - 10, "Existing")},
         {},
         {page("a", now - 10, "Imported")},
         HistoryRetention::forever,
         {},
         {"a"},
         0,
         0},
        {"never save history",
         {},
         {page("a", now)},
         {page("k", 1)},
         {page("b", now)},
         HistoryRetention::never,
         {"k"},
         {},
         1,
         0},
        {"seven days",
         {},
         {page("old", now - 8 * day)},
         {},
         {page("new", now - day), page("older", now - 9 * day)},
         HistoryRetention::week,
         {},
         {"new"},
         0,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserState state;
        // A tab, its selection and a closed tab, all of which the merge must leave as they are.
        state.tabs.push_back(SavedTab{platform::Uuid::random(), "Tab", std::nullopt});
        state.selectedID = state.tabs[0].id;
        state.recentlyClosed.push_back(
            SavedTab{platform::Uuid::random(), "Closed", std::string("https://c.example/")});
        state.bookmarks = c.bookmarks;
        state.history = c.history;
        ImportCounts counts = BrowserImporter::merge(
            ImportResult{ImportedPages(c.importBookmarks), ImportedPages(c.importHistory)}, state,
            c.retention, now);
        EXPECT_EQ(urls(state.bookmarks), c.expectBookmarks);
        EXPECT_EQ(urls(state.history), c.expectHistory);
        EXPECT_EQ(counts.bookmarks, c.newBookmarks);
        EXPECT_EQ(counts.history, c.newHistory);
        // Each bookmark is its address's first occurrence; the rest of the state is untouched.
        for (const PageRecord& kept : state.bookmarks) {
            std::vector<PageRecord> all = c.bookmarks;
            all.insert(all.end(), c.importBookmarks.begin(), c.importBookmarks.end());
            // Searches existing bookmarks before imported ones, so the kept record, title
            // included, must be the earliest with its URL.
            auto first =
                std::find_if(all.begin(), all.end(), [&](const PageRecord& r) { return r.url == kept.url; });
            EXPECT_EQ(kept, *first);
        }
        EXPECT_EQ(state.tabs.size(), 1u);
        EXPECT_EQ(state.selectedID, state.tabs[0].id);
        EXPECT_EQ(state.recentlyClosed.size(), 1u);
    }
}

TEST(ImportMerge, KeepsTheNewest500) {
    ImportResult result;
    // Entry i is i seconds old, so entry 0 is the newest and entries 500 to 599 fall past the cap.
    for (int i = 0; i < 600; ++i)
        result.history.add(page("e" + std::to_string(i), now - i));
    BrowserState state;
    ImportCounts counts = BrowserImporter::merge(result, state, HistoryRetention::forever);
    EXPECT_EQ(counts.history, 500);
    ASSERT_EQ(state.history.size(), 500u);
    EXPECT_EQ(state.history.front(), result.history[0].record());
    EXPECT_EQ(state.history.back(), result.history[499].record());

    // Merging it again adds nothing.
    EXPECT_EQ(BrowserImporter::merge(result, state, HistoryRetention::forever).history, 0);
    EXPECT_EQ(state.history.size(), 500u);
}
