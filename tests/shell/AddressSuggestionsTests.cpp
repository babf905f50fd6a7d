/*
 * Checks the address-bar suggestions against a table of queries, suggestion switches, tab privacy
 * and a hold flag. Each result list is turned into "b <url>" and "h <url>" rows, so one comparison
 * checks order, source and address together. A second test fills seven matching records and
 * expects six back. A third test runs matchesSuggestionQuery on typed queries after
 * suggestionQuery, and checks that it agrees with a substring search in the fully lower-cased
 * text.
 */
#include <gtest/gtest.h>

#include "platform/Text.h"
#include "shell/AddressSuggestions.h"

namespace {

// The third field is 0 for every record the tests build; only the title and address vary.
PageRecord record(const std::string& title, const std::string& url) {
    return PageRecord{title, url, 0};
}

// Each row as "b <url>" for a bookmark and "h <url>" for history.
std::vector<std::string> rows(const std::vector<chrome::Suggestion>& list) {
    std::vector<std::string> out;
    for (const auto& s : list)
        out.push_back((s.isBookmark ? "b " : "h ") + s.record.url);
    return out;
}

} // namespace

TEST(AddressSuggestions, TableOfQueriesSourcesAndSwitches) {
    BrowserState state;
    state.bookmarks = {record("Rust Docs", "https://docs.example/rust"),
                       record("News", "https://news.example/"), record("Zeta", "https://zeta.example/")};
    // The two "Other" entries differ only in the case of their address; the table expects both to
    // be listed.
    state.history = {record("Fresh news", "https://news.example/"), record("Other", "https://A.example/Case"),
                     record("Other", "https://a.example/case"),
                     record("Weather", "https://weather.example/")};
    // "on" holds the default preferences. Each other set flips one more switch, and "neither"
    // starts from "noBookmarks", so it has both sources off.
    BrowserPreferences on;
    BrowserPreferences off = on;
    off.addressSuggestions = false;
    BrowserPreferences noBookmarks = on;
    noBookmarks.bookmarkSuggestions = false;
    BrowserPreferences neither = noBookmarks;
    neither.historySuggestions = false;

    struct Case {
        const char* name;
        std::string text;
        BrowserPreferences values;
        TabPrivacy privacy;
        SuggestionsHeld held;
        std::vector<std::string> expected;
    };
    constexpr auto normal = TabPrivacy::normal;
    constexpr auto shown = SuggestionsHeld::no;
    // Worked example for "example": it matches all 3 bookmarks and all 4 history entries. The
    // history copy of news.example is dropped, which leaves 3 "b" rows and 3 "h" rows. The first
    // two cases expect nothing for one character, whether that character is padded by spaces or
    // written as two code points.
    const std::vector<Case> cases = {
        {"one character with spaces around", "  n \n", on, normal, shown, {}},
        {"one character of two code points", "e\u0301", on, normal, shown, {}},
        {"a title-only match", "rust do", on, normal, shown, {"b https://docs.example/rust"}},
        {"case is ignored", "  NEWS  ", on, normal, shown, {"b https://news.example/"}},
        {"history alone lists the entry", "news", noBookmarks, normal, shown, {"h https://news.example/"}},
        {"addresses differing in case are both kept",
         "a.example/case",
         on,
         normal,
         shown,
         {"h https://A.example/Case", "h https://a.example/case"}},
        {"bookmarks first, then history",
         "example",
         on,
         normal,
         shown,
         {"b https://docs.example/rust", "b https://news.example/", "b https://zeta.example/",
          "h https://A.example/Case", "h https://a.example/case", "h https://weather.example/"}},
        {"suggestions off", "news", off, normal, shown, {}},
        {"both sources off", "news", neither, normal, shown, {}},
        {"a private tab", "news", on, TabPrivacy::privateBrowsing, shown, {}},
        {"suppressed", "news", on, normal, SuggestionsHeld::yes, {}},
        {"nothing matches", "qqq", on, normal, shown, {}},
    };
    // The case name is streamed into the failure message, so a failing row can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(rows(addressSuggestions(c.text, state, c.values, c.privacy, c.held)), c.expected) << c.name;
}

// 4 bookmarks and 3 history entries all match, 7 in total. The expected rows are all four
// bookmarks, then h0 and h1, so h2 is the one cut.
TEST(AddressSuggestions, SevenMatchesGiveTheFirstSix) {
    BrowserState state;
    for (int i = 0; i < 4; ++i)
        state.bookmarks.push_back(record("Bookmark", "https://b" + std::to_string(i) + ".example/"));
    for (int i = 0; i < 3; ++i)
        state.history.push_back(record("Visit", "https://h" + std::to_string(i) + ".example/"));
    // Default-built preferences are expected to list suggestions here, as "on" does in the first
    // test.
    EXPECT_EQ(rows(addressSuggestions("example", state, BrowserPreferences{}, TabPrivacy::normal,
                                      SuggestionsHeld::no)),
              (std::vector<std::string>{"b https://b0.example/", "b https://b1.example/",
                                        "b https://b2.example/", "b https://b3.example/",
                                        "h https://h0.example/", "h https://h1.example/"}));
}

// Each case is checked twice: against its fixed answer and against
// platform::lowercased(text).find(query). Together they pin matching to a substring search in the
// fully lower-cased text.
TEST(AddressSuggestions, MatchingAgreesWithFullLowerCasing) {
    struct Case {
        const char* text;
        const char* query; // as typed
        bool matches;
    };
    // Worked examples: "STRASSE" lower-cases to "strasse", which does not contain "straße". "aaab"
    // contains "aab" only if the search restarts after the partial match "aa". "xAxaB" lower-cases
    // to "xaxab", which contains "ab". The "\xFF" and "\xC3" cases expect invalid bytes to leave
    // the valid text after them matchable.
    const std::vector<Case> cases = {
        {"https://Example.ORG/Path", "example.org/p", true},
        {"Straße – Café", "café", true},
        {"STRASSE", "straße", false},
        {"ÉCOLE Überblick", "überb", true},
        {"Кириллица", "кирил", true},
        {"plain ascii", "кирил", false},
        {"Temperature 300\u212A", "300k", true}, // the Kelvin sign lower-cases to "k"
        {"\u0130stanbul", "istanbul", false},    // "İ" lower-cases to "i" and a combining dot
        {"\u0130stanbul", "i\u0307stanbul", true},
        {"T\u0130", "ti", true},
        {"ΟΔΟΣ", "δοσ", false}, // a final capital sigma lower-cases to "ς"
        {"ΟΔΟΣ", "δος", true},
        {"ΣΟΦΙΑ", "σοφ", true},
        {"\xFF"
         "Кот",
         "кот", true},
        {"caf\xC3"
         "e bytes that are no UTF-8",
         "e bytes", true},
        {"ab", "abc", false},
        {"aaab", "aab", true},
        {"xAxaB", "ab", true},
    };
    for (const Case& c : cases) {
        // The table's query is given as typed, so it goes through suggestionQuery before being
        // matched.
        std::string query = suggestionQuery(c.query);
        EXPECT_EQ(matchesSuggestionQuery(c.text, query), c.matches) << c.text << " / " << c.query;
        EXPECT_EQ(matchesSuggestionQuery(c.text, query),
                  platform::lowercased(c.text).find(query) != std::string::npos)
            << c.text << " / " << c.query;
    }
}
