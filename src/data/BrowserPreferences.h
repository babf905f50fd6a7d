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
// a value carries its own behaviour (`retention.prune(history, now)`).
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
    friend constexpr bool operator==(StartupPage a, StartupPage b) { return a.value_ == b.value_; }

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
    friend constexpr bool operator==(NewTabPage a, NewTabPage b) { return a.value_ == b.value_; }

private:
    Value value_;
};

class BrowserAppearance : public TitledOption<BrowserAppearance> {
public:
    enum Value : std::uint8_t { system, light, dark };
    static constexpr std::array<std::string_view, 3> titles{"System", "Light", "Dark"};
    constexpr BrowserAppearance(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }
    friend constexpr bool operator==(BrowserAppearance a, BrowserAppearance b) { return a.value_ == b.value_; }

private:
    Value value_;
};

// The engine that typed text which is no web address is searched with.
class SearchEngine : public TitledOption<SearchEngine> {
public:
    enum Value : std::uint8_t { duckDuckGo, google, bing, brave, ecosia };
    static constexpr std::array<std::string_view, 5> titles{"DuckDuckGo", "Google", "Bing", "Brave Search", "Ecosia"};
    constexpr SearchEngine(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }
    friend constexpr bool operator==(SearchEngine a, SearchEngine b) { return a.value_ == b.value_; }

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
    friend constexpr bool operator==(HistoryRetention a, HistoryRetention b) { return a.value_ == b.value_; }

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
    static constexpr std::array<std::string_view, 4> titles{"WebKit default", "Allow all autoplay",
                                                            "Block autoplay with audio", "Require a click to play"};
    constexpr Autoplay(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }
    friend constexpr bool operator==(Autoplay a, Autoplay b) { return a.value_ == b.value_; }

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
    friend constexpr bool operator==(SiteRule a, SiteRule b) { return a.value_ == b.value_; }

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
