/*
 * Checks the parts of importing that need no window. importReview runs a trial merge of an import
 * result into a copy of a session and picks the sheet's kind and texts from the counts and the
 * history retention. importFailureReview wraps an error text, and chromeProfileStartFolder picks
 * the folder where the Chrome chooser opens.
 */
#include <gtest/gtest.h>

#include "shell/ImportFlow.h"
#include "support/Environment.h"

namespace {
// Builds a record whose title is its own address, stamped with a fixed date unless one is given.
PageRecord page(const std::string& url, platform::Date at = 700'000'000) {
    return {url, url, at};
}
} // namespace

TEST(ImportReview, TextsFollowTheTrialMerge) {
    BrowserState live;
    live.bookmarks = {page("https://kept.example/")};
    live.history = {page("https://seen.example/")};
    const BrowserState before = live;
    // With history saving off the live history is already empty.
    BrowserState noHistory = live;
    noHistory.history.clear();

    struct Case {
        ImportResult result;
        const BrowserState& state;
        HistoryRetention retention;
        ImportReview::Kind kind;
        std::string message;
        std::string informative;
    };
    const std::string nothing = "The selected file contains no new bookmarks or recent history.";
    // The cases, in order: everything already present; new history with retention set to never; an
    // empty result; and two new bookmarks plus one new entry, with the profile name put into the
    // message as given, markup and all.
    const std::vector<Case> cases{
        {{{page("https://kept.example/")}, {page("https://seen.example/")}},
         live,
         HistoryRetention::forever,
         ImportReview::Kind::nothingNew,
         "There\u2019s no new data to import",
         nothing},
        {{{}, {page("https://new.example/")}},
         noHistory,
         HistoryRetention::never,
         ImportReview::Kind::nothingNew,
         "There\u2019s no new data to import",
         "History saving is turned off for this profile."},
        {{},
         noHistory,
         HistoryRetention::never,
         ImportReview::Kind::nothingNew,
         "There\u2019s no new data to import",
         nothing},
        {{{page("https://a.example/"), page("https://b.example/"), page("https://kept.example/")},
          {page("https://new.example/")}},
         live,
         HistoryRetention::forever,
         ImportReview::Kind::confirm,
         "Import into Work & <b>Play</b>?",
         "2 new bookmarks and 1 new history entries. History follows this profile\u2019s age limit and "
         "500-page cap."},
    };
    for (const Case& c : cases) {
        ImportReview review = importReview(c.result, c.state, c.retention, "Work & <b>Play</b>", 700'000'100);
        EXPECT_EQ(review.kind, c.kind) << c.informative;
        EXPECT_EQ(review.message, c.message);
        EXPECT_EQ(review.informative, c.informative);
    }
    // The trial merge runs on a copy.
    EXPECT_EQ(live.bookmarks, before.bookmarks);
    EXPECT_EQ(live.history, before.history);

    ImportReview failure = importFailureReview("The file isn’t valid JSON.");
    EXPECT_EQ(failure.kind, ImportReview::Kind::failure);
    EXPECT_EQ(failure.message, "Browser data couldn\u2019t be imported");
    EXPECT_EQ(failure.informative, "The file isn’t valid JSON.");
}

TEST(ImportReview, ChromeChooserStartsInTheBrowsersConfigurationFolder) {
    testsupport::TempDir home;
    EXPECT_EQ(chromeProfileStartFolder(home.path()), home.path());
    std::filesystem::create_directories(home / ".config/chromium");
    EXPECT_EQ(chromeProfileStartFolder(home.path()), home / ".config/chromium");
    std::filesystem::create_directories(home / ".config/google-chrome");
    // Google Chrome's folder wins once it exists beside Chromium's, and the home folder itself is
    // the fallback when neither exists.
    EXPECT_EQ(chromeProfileStartFolder(home.path()), home / ".config/google-chrome");
}
