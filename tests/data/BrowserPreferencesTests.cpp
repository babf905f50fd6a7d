/*
 * Tests for BrowserPreferences. The option types are checked for declaration order, exact titles,
 * hashing and comparison with bare cases. History pruning is traced across its age boundaries. The
 * JSON document form must round-trip every field, refuse any malformed key or value, and accept
 * only what the reading rules allow. Per-host rule lookup, rule resolution and HTTPS-only blocking
 * are checked last. Most document cases start from the default document with exactly one edit
 * applied through documentWith, so each failure is caused by that single change.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "data/BrowserPreferences.h"

namespace {

// Checks each option type against its titles. allCases must list the cases so that each case's
// integer value is its position, and title and fromTitle must map that position's text both ways.
// For SiteRule, position 2 must convert to 2, be titled "Block", and "Block" must read back as
// that case.
template <typename Option> void expectTitles(const std::vector<std::string_view>& titles) {
    std::vector<Option> cases = Option::allCases();
    // A size mismatch ends the helper here, so the loop below never indexes past the end of
    // titles.
    ASSERT_EQ(cases.size(), titles.size());
    for (std::size_t index = 0; index < cases.size(); ++index) {
        EXPECT_EQ(static_cast<int>(cases[index]), static_cast<int>(index));
        EXPECT_EQ(cases[index].title(), titles[index]);
        EXPECT_EQ(Option::fromTitle(titles[index]), cases[index]);
    }
}

} // namespace

// These titles are the exact strings the document form stores for each option, as defaultDocument
// below shows.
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
    // "Ask" is not one of SiteRule's three titles, so no case is found for it.
    EXPECT_FALSE(SiteRule::fromTitle("Ask"));

    // Building this set needs a std::hash for SiteRule, and the repeated allow collapses into one
    // element, leaving 2.
    std::unordered_set<SiteRule> rules{SiteRule::allow, SiteRule::block, SiteRule::allow};
    EXPECT_EQ(rules.size(), 2u);
    EXPECT_TRUE(rules.count(SiteRule::block));

    // A stored option compares with a bare case, either way round.
    BrowserPreferences p;
    // The defaults are the Google engine, inherited camera access and a history retention other
    // than never.
    EXPECT_EQ(p.searchEngine, SearchEngine::google);
    EXPECT_TRUE(SiteRule::inherited == p.camera);
    EXPECT_NE(p.historyRetention, HistoryRetention::never);
}

// Prunes a copy of one history for each retention and expects the survivors in their original
// order. The offsets are seconds: 86'400 for a day, 604'800 for a week and 2'592'000 (30 days) for
// a month.
TEST(HistoryRetention, PrunesByAgeKeepingOrder) {
    // Every record's date is placed relative to this fixed now, so the cut-offs do not depend on
    // the clock.
    const platform::Date now = 800'000'000;
    // The records come in pairs that sit exactly at a cut-off and just past it. For day retention
    // the cut-off is 800'000'000 - 86'400 = 799'913'600, so "day" is kept and "day+" (0.001 older)
    // is dropped. Records dated in the future are kept by every retention except never.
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
    // Each retention keeps a prefix of the list, because the records are ordered newest first.
    // Only forever keeps the negative "epoch" date, and never keeps nothing.
    const Case cases[] = {
        {HistoryRetention::forever,
         {"future", "now", "day", "day+", "week", "week+", "month", "month+", "epoch"}},
        {HistoryRetention::month, {"future", "now", "day", "day+", "week", "week+", "month"}},
        {HistoryRetention::week, {"future", "now", "day", "day+", "week"}},
        {HistoryRetention::day, {"future", "now", "day"}},
        {HistoryRetention::never, {}},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, because prune edits the vector in place.
        std::vector<PageRecord> records = history;
        // prune is called through a const retention, so it works on the vector it is given and not
        // on the option.
        c.retention.prune(records, now);
        std::vector<std::string> titles;
        for (const PageRecord& record : records)
            titles.push_back(record.title);
        // The retention's title labels the failure.
        EXPECT_EQ(titles, c.kept) << c.retention.title();
    }
}

namespace {

using platform::Json;

// The exact compact bytes that default preferences encode to, with keys in the encoder's order.
// The optional members downloadsFolder, delayedTabRestore and readerTextSize are absent, so when
// unset they are left out rather than written as null.
const char* defaultDocument =
    R"({"startup":"Continue where I left off","newTab":"Start page","homepage":"https://duckduckgo.com/",)"
    R"("appearance":"System","pageZoom":100,"minimumFontSize":0,"showPasswordsButton":true,)"
    R"("showBookmarkButton":true,"openTabsNextToCurrent":false,"activateLinkTabs":true,"swipeNavigation":true,)"
    R"("searchEngine":"Google","addressSuggestions":true,"historySuggestions":true,"bookmarkSuggestions":true,)"
    R"("historyRetention":"Until cleared","handoff":true,"iPhoneTabs":true,"httpsOnly":false,)"
    R"("blockAllCookies":false,"autoplay":"WebKit default","javaScript":true,"popups":false,)"
    R"("camera":"Use default","microphone":"Use default","location":"Use default","askWhereToSave":false,)"
    R"("revealFinishedDownloads":false,"webInspector":false,"websites":{}})";

// A website entry with every key filled in. allowHTTP and pageZoom differ from the defaults, and
// the rules mix Allow, Block and Use default.
const char* siteEntry =
    R"({"javaScript":"Block","popups":"Allow","camera":"Use default","microphone":"Block",)"
    R"("location":"Allow","allowHTTP":true,"pageZoom":125})";

// The default document with one change made to it.
std::string documentWith(const std::function<void(Json&)>& change) {
    // Parsing, editing and dumping again means every failure case differs from a document that
    // decodes by exactly the one change made.
    Json document = platform::parseJson(defaultDocument);
    change(document);
    return document.dump();
}

} // namespace

// Checks that defaults encode to the default document and decode back from it, and that the
// computed readers fall back when their stored members are absent.
TEST(BrowserPreferences, DefaultsAndTheirDocumentForm) {
    BrowserPreferences defaults;
    // A byte-for-byte comparison, so key order and spacing in the encoder are part of what is
    // tested.
    EXPECT_EQ(encodeBrowserPreferences(defaults), defaultDocument);
    // readerTextSize is unset in defaults, so readerFontSize reports its fallback of 19.
    EXPECT_EQ(defaults.readerFontSize(), 19);
    // With delayedTabRestore unset, loadRestoredTabsOnSelection falls back to false.
    EXPECT_FALSE(defaults.loadRestoredTabsOnSelection());
    EXPECT_EQ(decodeBrowserPreferences(defaultDocument), defaults);
    // The zoom steps in percent, ascending, with the default pageZoom of 100 among them.
    EXPECT_EQ(std::vector<std::int64_t>(BrowserPreferences::zoomLevels.begin(),
                                        BrowserPreferences::zoomLevels.end()),
              (std::vector<std::int64_t>{50, 67, 75, 80, 90, 100, 110, 125, 150, 175, 200}));

    // Setting a computed member to its fallback still stores it.
    BrowserPreferences set = defaults;
    // The setters fill readerTextSize and delayedTabRestore, so those optionals now hold 19 and
    // false instead of being empty.
    set.setReaderFontSize(19);
    set.setLoadRestoredTabsOnSelection(false);
    // Equality compares the optionals themselves, so a stored value equal to its fallback still
    // differs from an unset one.
    EXPECT_NE(set, defaults);
    Json written = platform::parseJson(encodeBrowserPreferences(set));
    // The setters write under the stored key names readerTextSize and delayedTabRestore, not under
    // the names of the computed readers.
    EXPECT_EQ(written["readerTextSize"], 19);
    EXPECT_EQ(written["delayedTabRestore"], false);
}

// Sets every member away from its default and requires decode(encode(p)) == p, with website
// entries that cover both full and default rules.
TEST(BrowserPreferences, EveryFieldSurvivesTheDocument) {
    BrowserPreferences p;
    p.startup = StartupPage::homepage;
    p.newTab = NewTabPage::homepage;
    // Quotes and non-ASCII text in the homepage exercise string escaping in both directions.
    p.homepage = "not even an address \"quoted\" ü";
    p.appearance = BrowserAppearance::dark;
    // The 64-bit extremes must survive the trip through the JSON number form.
    p.pageZoom = INT64_MIN;
    p.minimumFontSize = INT64_MAX;
    p.showPasswordsButton = p.showBookmarkButton = p.activateLinkTabs = p.swipeNavigation = false;
    p.addressSuggestions = p.historySuggestions = p.bookmarkSuggestions = p.handoff = p.iPhoneTabs = false;
    p.javaScript = false;
    p.openTabsNextToCurrent = p.httpsOnly = p.blockAllCookies = p.popups = true;
    p.askWhereToSave = p.revealFinishedDownloads = p.webInspector = true;
    p.searchEngine = SearchEngine::brave;
    p.historyRetention = HistoryRetention::never;
    p.autoplay = Autoplay::blockAll;
    p.camera = SiteRule::allow;
    p.microphone = SiteRule::block;
    p.location = SiteRule::allow;
    p.downloadsFolder = "/home/me/Down loads";
    p.delayedTabRestore = true;
    p.readerTextSize = 24;
    // websiteRulesFromJson reads a single website entry on its own, which lets the test build
    // rules from siteEntry directly.
    p.websites["example.com"] = websiteRulesFromJson(platform::parseJson(siteEntry));
    // Default rules under a non-ASCII host key.
    p.websites["bücher.example"] = WebsiteRules{};

    std::string bytes = encodeBrowserPreferences(p);
    EXPECT_EQ(decodeBrowserPreferences(bytes), p);
    Json written = platform::parseJson(bytes);
    // An entry read from siteEntry re-encodes to the same JSON, so the reading and writing of
    // websites agree.
    EXPECT_EQ(written["websites"]["example.com"].dump(), Json::parse(siteEntry).dump());
    // Default website rules write every rule as "Use default" and allowHTTP as false, and leave
    // pageZoom out entirely.
    EXPECT_EQ(written["websites"]["bücher.example"].dump(),
              R"({"javaScript":"Use default","popups":"Use default","camera":"Use default",)"
              R"("microphone":"Use default","location":"Use default","allowHTTP":false})");
}

// The whole document is rejected with JsonReadError for any single fault. Partial decoding is
// never accepted.
TEST(BrowserPreferences, RefusesADocumentWithAnyFault) {
    // Every required key, missing or null.
    const Json defaults = platform::parseJson(defaultDocument);
    // Every key in the default document is required. Removing any one of them, or setting it to
    // null, fails. The optional keys are absent from that document, so this loop does not reach
    // them.
    for (const auto& [key, value] : defaults.items()) {
        EXPECT_THROW(decodeBrowserPreferences(documentWith([&](Json& d) { d.erase(key); })),
                     platform::JsonReadError)
            << "missing " << key;
        EXPECT_THROW(decodeBrowserPreferences(documentWith([&](Json& d) { d[key] = nullptr; })),
                     platform::JsonReadError)
            << "null " << key;
    }
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
    };
    // Each case breaks one rule. Titles must match exactly and be current. Booleans and integers
    // must have their own JSON types. Integers must be whole and fit in 64 bits: 1 << 63 is one
    // past INT64_MAX, and 1e19 is further past it. Optional keys may be null, but never of another
    // type.
    const Case cases[] = {
        {"title with other capitals", [](Json& d) { d["startup"] = "open a new tab"; }},
        {"retired title", [](Json& d) { d["searchEngine"] = "Yahoo"; }},
        {"option as its integer", [](Json& d) { d["appearance"] = 1; }},
        {"Boolean as 1", [](Json& d) { d["handoff"] = 1; }},
        {"Boolean as text", [](Json& d) { d["httpsOnly"] = "true"; }},
        {"fractional integer", [](Json& d) { d["pageZoom"] = 100.5; }},
        {"integer as text", [](Json& d) { d["minimumFontSize"] = "0"; }},
        {"integer past 64 bits", [](Json& d) { d["pageZoom"] = std::uint64_t(1) << 63; }},
        {"integer far past 64 bits", [](Json& d) { d["pageZoom"] = 1e19; }},
        {"homepage as number", [](Json& d) { d["homepage"] = 5; }},
        {"optional text of another type", [](Json& d) { d["downloadsFolder"] = false; }},
        {"optional Boolean as 0", [](Json& d) { d["delayedTabRestore"] = 0; }},
        {"fractional optional integer", [](Json& d) { d["readerTextSize"] = 18.5; }},
        {"websites as a list", [](Json& d) { d["websites"] = Json::array(); }},
        {"website entry not an object", [](Json& d) { d["websites"]["a.example"] = "Allow"; }},
        {"website entry lacking allowHTTP",
         [](Json& d) {
             // A valid entry sits beside the broken one, so a single bad host fails the whole
             // document.
             d["websites"]["good.example"] = Json::parse(siteEntry);
             d["websites"]["a.example"] = Json::parse(siteEntry);
             d["websites"]["a.example"].erase("allowHTTP");
         }},
        {"website rule in lower case",
         [](Json& d) {
             d["websites"]["a.example"] = Json::parse(siteEntry);
             // Website rules also take only the exact titles, so "allow" in lower case is refused.
             d["websites"]["a.example"]["camera"] = "allow";
         }},
        {"website rule null",
         [](Json& d) {
             d["websites"]["a.example"] = Json::parse(siteEntry);
             d["websites"]["a.example"]["popups"] = nullptr;
         }},
        {"fractional website zoom",
         [](Json& d) {
             d["websites"]["a.example"] = Json::parse(siteEntry);
             // Website zoom follows the same whole-number rule as the top-level integers.
             d["websites"]["a.example"]["pageZoom"] = 1.5;
         }},
    };
    for (const Case& c : cases)
        EXPECT_THROW(decodeBrowserPreferences(documentWith(c.change)), platform::JsonReadError) << c.name;
    // Each of these bytes fails: a top-level value that is not an object, null, a truncated
    // document, empty input, and trailing text after a complete object.
    for (const char* bytes : {"[]", "null", "{\"startup\":", "", "{\"a\":1} x"})
        EXPECT_THROW(decodeBrowserPreferences(bytes), platform::JsonReadError) << bytes;
}

// The other side of the reading rules: edits that must still decode, each followed by a check of
// the resulting value.
TEST(BrowserPreferences, AcceptsWhatTheReadingRulesAllow) {
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        std::function<void(const BrowserPreferences&)> check;
    };
    const Case cases[] = {
        {"unknown keys ignored",
         [](Json& d) {
             // Unknown keys are skipped both at the top level and inside a website entry.
             d["retired"] = {{"x", 1}};
             d["websites"]["a.example"] = Json::parse(siteEntry);
             d["websites"]["a.example"]["extra"] = true;
         },
         [](const BrowserPreferences& p) { EXPECT_EQ(p.websites.at("a.example").pageZoom, 125); }},
        {"null optionals are absent",
         [](Json& d) {
             // For optional keys, null reads as absent, unlike the required keys above.
             d["downloadsFolder"] = nullptr;
             d["delayedTabRestore"] = nullptr;
             d["readerTextSize"] = nullptr;
             d["websites"]["a.example"] = Json::parse(siteEntry);
             d["websites"]["a.example"]["pageZoom"] = nullptr;
         },
         [](const BrowserPreferences& p) {
             // None of the three optionals holds a value after reading null.
             EXPECT_FALSE(p.downloadsFolder || p.delayedTabRestore || p.readerTextSize);
             EXPECT_FALSE(p.websites.at("a.example").pageZoom);
         }},
        {"whole numbers written with a fraction or exponent",
         [](Json& d) {
             d["pageZoom"] = 125.0;
             // -9223372036854775807.0 - 1 is -2^63 as a double, which INT64_MIN can hold exactly.
             // A number written with a fraction or an exponent is accepted when its value is
             // whole, while 100.5 is refused.
             d["minimumFontSize"] = -9223372036854775807.0 - 1;
             d["readerTextSize"] = Json::parse("2.4e1");
         },
         [](const BrowserPreferences& p) {
             EXPECT_EQ(p.pageZoom, 125);
             EXPECT_EQ(p.minimumFontSize, INT64_MIN);
             // 2.4e1 is read as 24 and shows through readerFontSize.
             EXPECT_EQ(p.readerFontSize(), 24);
         }},
        {"largest integer", [](Json& d) { d["pageZoom"] = INT64_MAX; },
         [](const BrowserPreferences& p) { EXPECT_EQ(p.pageZoom, INT64_MAX); }},
        {"host keys taken unchanged",
         [](Json& d) { d["websites"]["Upper.Example"] = Json::parse(siteEntry); },
         [](const BrowserPreferences& p) {
             // The key is kept in the map with its capitals unchanged.
             EXPECT_EQ(p.websites.count("Upper.Example"), 1u);
             // Keys are used as stored: a hand-written key with capitals is never found.
             EXPECT_EQ(p.rules("Upper.Example"), WebsiteRules{});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserPreferences p;
        // Each case starts from fresh defaults, so a failed decode leaves nothing from an earlier
        // case behind.
        ASSERT_NO_THROW(p = decodeBrowserPreferences(documentWith(c.change)));
        c.check(p);
    }
    // Keys in any order.
    Json reversed = Json::object();
    Json document = platform::parseJson(defaultDocument);
    // Inserts the default document's keys last to first, so decoding must not depend on the
    // position of keys.
    for (auto it = document.rbegin(); it != document.rend(); ++it)
        reversed[it.key()] = it.value();
    EXPECT_EQ(decodeBrowserPreferences(reversed.dump()), BrowserPreferences{});
}

// Looks up website rules by host and checks how SiteRule resolves against a global setting.
TEST(BrowserPreferences, WebsiteRulesLookUpAndResolve) {
    BrowserPreferences p;
    WebsiteRules blocked;
    blocked.javaScript = SiteRule::block;
    WebsiteRules unicode;
    unicode.pageZoom = 150;
    p.websites["example.com"] = blocked;
    p.websites["bücher.example"] = unicode;

    EXPECT_EQ(p.rules("example.com"), blocked);
    // Lookup ignores the case of the queried host, and that includes the non-ASCII Ü below.
    EXPECT_EQ(p.rules("EXAMPLE.Com"), blocked);
    EXPECT_EQ(p.rules("BÜCHER.example"), unicode);
    // Absent, subdomain, trailing-dot and empty hosts all fall back to default rules, so there is
    // no suffix matching and no dot trimming.
    for (std::optional<std::string_view> other :
         {std::optional<std::string_view>(std::nullopt), std::optional<std::string_view>("www.example.com"),
          std::optional<std::string_view>("example.com."), std::optional<std::string_view>("")})
        EXPECT_EQ(p.rules(other), WebsiteRules{});

    // inherited takes the global value it is given, while allow and block override that value
    // either way.
    EXPECT_TRUE(BrowserPreferences::resolved(SiteRule::inherited, true));
    EXPECT_FALSE(BrowserPreferences::resolved(SiteRule::inherited, false));
    EXPECT_TRUE(BrowserPreferences::resolved(SiteRule::allow, false));
    EXPECT_FALSE(BrowserPreferences::resolved(SiteRule::block, true));

    // Equality ignores the order in which hosts were added.
    BrowserPreferences reordered;
    reordered.websites["bücher.example"] = unicode;
    reordered.websites["example.com"] = blocked;
    EXPECT_EQ(reordered, p);
    reordered.websites["example.com"].pageZoom = 100;
    EXPECT_NE(reordered, p);
}

// With httpsOnly on, a plain-http address is blocked unless its host's rules set allowHTTP. With
// httpsOnly off, nothing is blocked.
TEST(BrowserPreferences, HttpsOnlyBlocksPlainHttpUnlessTheHostAllowsIt) {
    BrowserPreferences p;
    // operator[] creates default rules for the host before allowHTTP is set on them.
    p.websites["legacy.example"].allowHTTP = true;
    struct Case {
        const char* address;
        bool blockedWhenOn;
    };
    const Case cases[] = {
        {"http://example.com/", true},         {"HTTP://example.com/", true},
        {"http://legacy.example/page", false}, {"http://LEGACY.example:8080/", false},
        {"http://www.legacy.example/", true},  {"https://example.com/", false},
        {"HTTPS://example.com/", false},       {"http:no-host", true},
        {"ftp://example.com/", false},         {"about:blank", false},
        {"file:///etc/hosts", false},
    };
    for (const Case& c : cases) {
        // Every address here must parse, or the case cannot test blocking at all.
        auto url = platform::Url::parse(c.address);
        ASSERT_TRUE(url) << c.address;
        p.httpsOnly = true;
        EXPECT_EQ(p.blocksInsecureNavigation(*url), c.blockedWhenOn) << c.address;
        p.httpsOnly = false;
        EXPECT_FALSE(p.blocksInsecureNavigation(*url)) << c.address;
    }
}
