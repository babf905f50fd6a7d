#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "data/Models.h"
#include "platform/Date.h"
#include "platform/Json.h"
#include "platform/Url.h"

// The option enumerations of the preferences. Each is a small value class around a plain
// enumeration, so cases read `HistoryRetention::week`, switch statements work on them and
// a value carries its own behaviour (`retention.prune(history, now)`). Comparisons go
// through the plain enumeration, so a value compares with a case and with another value.
//
// A case's title is at once its display text and its stored value in documents. A case's
// position in allCases() (declaration order, the order pickers list them in) is its
// integer: `static_cast<int>(option)`.
template <typename Option> class TitledOption {
public:
    // The case whose title equals `title` exactly, capitals included; nullopt otherwise.
    static std::optional<Option> fromTitle(std::string_view title) {
        for (std::size_t index = 0; index < Option::titles.size(); ++index)
            if (Option::titles[index] == title)
                return Option(static_cast<typename Option::Value>(index));
        return std::nullopt;
    }

    std::string_view title() const {
        auto value = static_cast<typename Option::Value>(static_cast<const Option&>(*this));
        return Option::titles[static_cast<std::size_t>(value)];
    }

    static std::vector<Option> allCases() {
        std::vector<Option> cases;
        for (std::size_t index = 0; index < Option::titles.size(); ++index)
            cases.push_back(Option(static_cast<typename Option::Value>(index)));
        return cases;
    }
};

// What a launch opens.
class StartupPage : public TitledOption<StartupPage> {
public:
    enum Value : std::uint8_t { restore, newTab, homepage };
    static constexpr std::array<std::string_view, 3> titles{"Continue where I left off", "Open a new tab",
                                                            "Open the homepage"};
    constexpr StartupPage(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

private:
    Value value_;
};

// What a new tab shows.
class NewTabPage : public TitledOption<NewTabPage> {
public:
    enum Value : std::uint8_t { start, homepage };
    static constexpr std::array<std::string_view, 2> titles{"Start page", "Homepage"};
    constexpr NewTabPage(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

private:
    Value value_;
};

class BrowserAppearance : public TitledOption<BrowserAppearance> {
public:
    enum Value : std::uint8_t { system, light, dark };
    static constexpr std::array<std::string_view, 3> titles{"System", "Light", "Dark"};
    constexpr BrowserAppearance(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

private:
    Value value_;
};

// The engine that typed text which is no web address is searched with.
class SearchEngine : public TitledOption<SearchEngine> {
public:
    enum Value : std::uint8_t { duckDuckGo, google, bing, brave, ecosia };
    static constexpr std::array<std::string_view, 5> titles{"DuckDuckGo", "Google", "Bing", "Brave Search",
                                                            "Ecosia"};
    constexpr SearchEngine(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // The engine's search address for `query`: its fixed https base address with the one
    // query item "q" holding the percent-encoded text, every plus sign sent as "%2B" so
    // that the engine reads a plus and not a space.
    platform::Url url(std::string_view query) const;

private:
    Value value_;
};

// How long history is kept.
class HistoryRetention : public TitledOption<HistoryRetention> {
public:
    enum Value : std::uint8_t { forever, month, week, day, never };
    static constexpr std::array<std::string_view, 5> titles{"Until cleared", "30 days", "7 days", "1 day",
                                                            "Never save history"};
    constexpr HistoryRetention(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // Removes in place the records that are too old at `now`, keeping the order of the
    // rest. A record dated exactly at the cut-off stays, and so do records dated after
    // `now`. `forever` changes nothing; `never` empties the list.
    void prune(std::vector<PageRecord>& records, platform::Date now) const;

private:
    Value value_;
};

// The media autoplay policy given to new web views.
class Autoplay : public TitledOption<Autoplay> {
public:
    enum Value : std::uint8_t { engineDefault, allow, blockAudio, blockAll };
    static constexpr std::array<std::string_view, 4> titles{
        "WebKit default", "Allow all autoplay", "Block autoplay with audio", "Require a click to play"};
    constexpr Autoplay(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

private:
    Value value_;
};

// One permission rule. Its integers 0, 1 and 2 are the engine's permission decisions
// prompt, grant and deny, so `inherited` leaves a request to the engine's prompt.
class SiteRule : public TitledOption<SiteRule> {
public:
    enum Value : std::uint8_t { inherited, allow, block };
    static constexpr std::array<std::string_view, 3> titles{"Use default", "Allow", "Block"};
    constexpr SiteRule(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

private:
    Value value_;
};

template <typename Option>
requires std::is_base_of_v<TitledOption<Option>, Option>
struct std::hash<Option> {
    std::size_t operator()(Option option) const noexcept {
        return std::hash<int>()(static_cast<int>(static_cast<typename Option::Value>(option)));
    }
};

// The overrides for one website. Every rule `inherited` means the global preference
// decides: the global Bool for `javaScript` and `popups` (through
// BrowserPreferences::resolved), the global rule of the same name for the devices.
struct WebsiteRules {
    SiteRule javaScript = SiteRule::inherited;
    SiteRule popups = SiteRule::inherited;
    SiteRule camera = SiteRule::inherited;
    SiteRule microphone = SiteRule::inherited;
    SiteRule location = SiteRule::inherited;
    bool allowHTTP = false;               // plain HTTP allowed while HTTPS-only mode is on
    std::optional<std::int64_t> pageZoom; // percent; absent means the global page zoom

    bool operator==(const WebsiteRules&) const = default;
};

// Every preference of one profile, copied whole. The model checks no ranges or forms:
// limits belong to the code that applies a value.
struct BrowserPreferences {
    StartupPage startup = StartupPage::restore;
    NewTabPage newTab = NewTabPage::start;
    std::string homepage = "https://duckduckgo.com/";
    BrowserAppearance appearance = BrowserAppearance::system;
    std::int64_t pageZoom = 100;      // percent
    std::int64_t minimumFontSize = 0; // points
    bool showPasswordsButton = true;
    bool showBookmarkButton = true;
    bool openTabsNextToCurrent = false;
    bool activateLinkTabs = true;
    bool swipeNavigation = true;
    SearchEngine searchEngine = SearchEngine::google;
    bool addressSuggestions = true;
    bool historySuggestions = true;
    bool bookmarkSuggestions = true;
    HistoryRetention historyRetention = HistoryRetention::forever;
    bool handoff = true;
    bool iPhoneTabs = true;
    bool httpsOnly = false;
    bool blockAllCookies = false;
    Autoplay autoplay = Autoplay::engineDefault;
    bool javaScript = true;
    bool popups = false;
    SiteRule camera = SiteRule::inherited;
    SiteRule microphone = SiteRule::inherited;
    SiteRule location = SiteRule::inherited;
    std::optional<std::string> downloadsFolder; // a folder path; absent: the user's Downloads
    bool askWhereToSave = false;
    bool revealFinishedDownloads = false;
    bool webInspector = false;
    std::optional<bool> delayedTabRestore;      // read through loadRestoredTabsOnSelection()
    std::optional<std::int64_t> readerTextSize; // read through readerFontSize()
    // Keyed by lower-case host name, used exactly as stored.
    std::map<std::string, WebsiteRules, std::less<>> websites;

    // The page-zoom percentages offered for the default zoom and per website.
    static constexpr std::array<std::int64_t, 11> zoomLevels{50,  67,  75,  80,  90, 100,
                                                             110, 125, 150, 175, 200};

    // Restored background tabs load only when selected; false until set.
    bool loadRestoredTabsOnSelection() const { return delayedTabRestore.value_or(false); }
    void setLoadRestoredTabsOnSelection(bool value) { delayedTabRestore = value; }
    // The reader's text size in points; 19 until set.
    std::int64_t readerFontSize() const { return readerTextSize.value_or(19); }
    void setReaderFontSize(std::int64_t points) { readerTextSize = points; }

    // The rules stored under the host lower-cased, else the default rules (also for no
    // host at all).
    WebsiteRules rules(std::optional<std::string_view> host) const;

    // True when HTTPS-only mode must refuse to load `url`: the mode is on, the scheme is
    // http, and the host's rules do not allow HTTP. An address without a host gets the
    // default rules and is refused.
    bool blocksInsecureNavigation(const platform::Url& url) const;

    // A website's rule over a global switch: `inherited` gives the switch, `allow` true,
    // `block` false.
    static bool resolved(SiteRule rule, bool defaultValue);

    bool operator==(const BrowserPreferences&) const = default;
};

// The JSON form of "preferences.json". The writer emits the keys in declaration order and
// leaves absent optionals out. The reader is strict: every non-optional key must be
// present with its exact type (Bools as true or false, integers whole and within 64 bits,
// options as one of their titles), null reads as absent only for the optional keys, and
// one fault anywhere, one website entry included, throws platform::JsonReadError for the
// whole document. Keys it does not know are ignored.
platform::Json toJson(const WebsiteRules& rules);
platform::Json toJson(const BrowserPreferences& preferences);
WebsiteRules websiteRulesFromJson(const platform::Json& value);
BrowserPreferences browserPreferencesFromJson(const platform::Json& value);

// Decodes the bytes of a "preferences.json"; throws platform::JsonReadError when unreadable.
BrowserPreferences decodeBrowserPreferences(std::string_view bytes);
// The compact UTF-8 bytes the preferences store writes.
std::string encodeBrowserPreferences(const BrowserPreferences& preferences);
