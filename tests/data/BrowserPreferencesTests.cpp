#include <gtest/gtest.h>

#include <unordered_set>

#include "data/BrowserPreferences.h"

namespace {

template <typename Option> void expectTitles(const std::vector<std::string_view>& titles) {
    std::vector<Option> cases = Option::allCases();
    ASSERT_EQ(cases.size(), titles.size());
    for (std::size_t index = 0; index < cases.size(); ++index) {
        EXPECT_EQ(static_cast<int>(cases[index]), static_cast<int>(index));
        EXPECT_EQ(cases[index].title(), titles[index]);
        EXPECT_EQ(Option::fromTitle(titles[index]), cases[index]);
    }
}

} // namespace

TEST(BrowserOptions, TitlesAreTheStoredValuesInDeclarationOrder) {
    expectTitles<StartupPage>({"Continue where I left off", "Open a new tab", "Open the homepage"});
    expectTitles<NewTabPage>({"Start page", "Homepage"});
    expectTitles<BrowserAppearance>({"System", "Light", "Dark"});
    expectTitles<SearchEngine>({"DuckDuckGo", "Google", "Bing", "Brave Search", "Ecosia"});
    expectTitles<HistoryRetention>({"Until cleared", "30 days", "7 days", "1 day", "Never save history"});
    expectTitles<Autoplay>(
        {"WebKit default", "Allow all autoplay", "Block autoplay with audio", "Require a click to play"});
    expectTitles<SiteRule>({"Use default", "Allow", "Block"});

    // Only the exact title names a case.
    for (const char* title : {"open a new tab", "Open a new tab ", "", "Open"})
        EXPECT_FALSE(StartupPage::fromTitle(title)) << title;
    EXPECT_FALSE(SiteRule::fromTitle("Ask"));

    std::unordered_set<SiteRule> rules{SiteRule::allow, SiteRule::block, SiteRule::allow};
    EXPECT_EQ(rules.size(), 2u);
    EXPECT_TRUE(rules.count(SiteRule::block));
}

TEST(HistoryRetention, PrunesByAgeKeepingOrder) {
    const platform::Date now = 800'000'000;
    const std::vector<PageRecord> history{
        {"future", "https://f.example/", now + 1'000'000},
        {"now", "https://n.example/", now},
        {"day", "https://d.example/", now - 86'400},
        {"day+", "https://d2.example/", now - 86'400.001},
        {"week", "https://w.example/", now - 604'800},
        {"week+", "https://w2.example/", now - 604'801},
        {"month", "https://m.example/", now - 2'592'000},
        {"month+", "https://m2.example/", now - 2'592'000.5},
        {"epoch", "https://e.example/", -1e9},
    };
    struct Case {
        HistoryRetention retention;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {HistoryRetention::forever, {"future", "now", "day", "day+", "week", "week+", "month", "month+", "epoch"}},
        {HistoryRetention::month, {"future", "now", "day", "day+", "week", "week+", "month"}},
        {HistoryRetention::week, {"future", "now", "day", "day+", "week"}},
        {HistoryRetention::day, {"future", "now", "day"}},
        {HistoryRetention::never, {}},
    };
    for (const Case& c : cases) {
        std::vector<PageRecord> records = history;
        c.retention.prune(records, now);
        std::vector<std::string> titles;
        for (const PageRecord& record : records)
            titles.push_back(record.title);
        EXPECT_EQ(titles, c.kept) << c.retention.title();
    }
}
