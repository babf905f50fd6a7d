/*
 * Implements the preferences' behaviour and their JSON form. HistoryRetention::prune turns a
 * retention case into a maximum age and erases older records, and the BrowserPreferences methods
 * look up a host's rules and weigh them against global switches. toJson writes each option as its
 * title and each Bool or integer as itself. browserPreferencesFromJson reads each key back through
 * the helpers in the anonymous namespace, which throw JsonReadError naming the key, so one bad
 * value fails the whole document. decode and encode wrap these around platform parsing and compact
 * printing.
 */
#include "data/BrowserPreferences.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/Text.h"

// Each timed case sets the age in seconds and falls through to one shared erase; forever and never
// return before it, since they need no cut-off.
void HistoryRetention::prune(std::vector<PageRecord>& records, platform::Date now) const {
    double maximumAge = 0;
    switch (value_) {
    case forever:
        return;
    case never:
        records.clear();
        return;
    case month:
        // 30 days of 86,400 seconds each, matching the title "30 days".
        maximumAge = 2'592'000;
        break;
    case week:
        maximumAge = 604'800;
        break;
    case day:
        maximumAge = 86'400;
        break;
    }
    // The erase test is strictly "earlier than cutOff", so a record dated exactly at the cut-off
    // stays, and a record dated after now stays as well.
    const platform::Date cutOff = now - maximumAge;
    // erase_if keeps the survivors in their original order.
    std::erase_if(records, [cutOff](const PageRecord& record) { return record.visitedAt < cutOff; });
}

// Only inherited reaches the final return, so the global switch decides only when the site sets
// nothing.
bool BrowserPreferences::resolved(SiteRule rule, bool defaultValue) {
    switch (rule) {
    case SiteRule::allow:
        return true;
    case SiteRule::block:
        return false;
    case SiteRule::inherited:
        break;
    }
    return defaultValue;
}

// The host is lower-cased before the lookup, so a query of "Example.COM" finds an entry stored as
// "example.com". A missing entry gives default rules: every rule inherited and allowHTTP false.
WebsiteRules BrowserPreferences::rules(std::optional<std::string_view> host) const {
    if (!host)
        return WebsiteRules{};
    auto entry = websites.find(platform::lowercased(*host));
    return entry == websites.end() ? WebsiteRules{} : entry->second;
}

bool BrowserPreferences::blocksInsecureNavigation(const platform::Url& url) const {
    // The scheme is compared with "http" exactly, so https and every other scheme are never
    // refused here.
    if (!httpsOnly || url.scheme() != "http")
        return false;
    return !rules(url.host()).allowHTTP;
}

namespace {

namespace json = platform::json;
using platform::Json;
using platform::JsonReadError;

// Reads a JSON number as a signed 64-bit integer, accepting the parser's three number kinds. The
// key is used only in error messages.
std::int64_t asInteger(const Json& value, const char* key) {
    // 2^63 as a double: the first value past the range of a 64-bit integer.
    constexpr double limit = 9223372036854775808.0;
    // Values above INT64_MAX are refused here, because the cast below would otherwise turn them
    // negative.
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            throw JsonReadError(std::string("\"") + key + "\" does not fit a 64-bit integer");
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        double number = value.get<double>();
        // Example: 3.0 reads as 3, while 3.5, infinity and NaN are refused.
        if (!std::isfinite(number) || number != std::trunc(number))
            throw JsonReadError(std::string("\"") + key + "\" is not a whole number");
        // -2^63 is allowed because it is exactly representable and fits. 2^63 itself is refused,
        // because casting it would overflow.
        if (number < -limit || number >= limit)
            throw JsonReadError(std::string("\"") + key + "\" does not fit a 64-bit integer");
        return static_cast<std::int64_t>(number);
    }
    throw JsonReadError(std::string("\"") + key + "\" is not an integer");
}

std::int64_t integer(const Json& object, const char* key) {
    return asInteger(json::member(object, key), key);
}

// A key that optionalMember does not return reads as nullopt. A value that is present must still
// pass asInteger.
std::optional<std::int64_t> optionalInteger(const Json& object, const char* key) {
    const Json* value = json::optionalMember(object, key);
    if (!value)
        return std::nullopt;
    return asInteger(*value, key);
}

// The value must be a string equal to one of Option's titles, capitals included. For example,
// "google" is refused for a SearchEngine, while "Google" is accepted.
template <typename Option> Option option(const Json& object, const char* key) {
    const Json& value = json::member(object, key);
    if (!value.is_string())
        throw JsonReadError(std::string("\"") + key + "\" is not a string");
    auto option = Option::fromTitle(value.get_ref<const std::string&>());
    if (!option)
        throw JsonReadError(std::string("\"") + key + "\" holds an unknown value");
    return *option;
}

// Copies the title view into a string so that it can be assigned into the JSON value.
std::string titleOf(std::string_view title) {
    return std::string(title);
}

} // namespace

Json toJson(const WebsiteRules& rules) {
    Json out = Json::object();
    out["javaScript"] = titleOf(rules.javaScript.title());
    out["popups"] = titleOf(rules.popups.title());
    out["camera"] = titleOf(rules.camera.title());
    out["microphone"] = titleOf(rules.microphone.title());
    out["location"] = titleOf(rules.location.title());
    out["allowHTTP"] = rules.allowHTTP;
    // pageZoom is written only when it is set, so reading the document back gives nullopt again.
    if (rules.pageZoom)
        out["pageZoom"] = *rules.pageZoom;
    return out;
}

Json toJson(const BrowserPreferences& p) {
    Json out = Json::object();
    out["startup"] = titleOf(p.startup.title());
    out["newTab"] = titleOf(p.newTab.title());
    out["homepage"] = p.homepage;
    out["appearance"] = titleOf(p.appearance.title());
    out["pageZoom"] = p.pageZoom;
    out["minimumFontSize"] = p.minimumFontSize;
    out["showPasswordsButton"] = p.showPasswordsButton;
    out["showBookmarkButton"] = p.showBookmarkButton;
    out["openTabsNextToCurrent"] = p.openTabsNextToCurrent;
    out["activateLinkTabs"] = p.activateLinkTabs;
    out["swipeNavigation"] = p.swipeNavigation;
    out["searchEngine"] = titleOf(p.searchEngine.title());
    out["addressSuggestions"] = p.addressSuggestions;
    out["historySuggestions"] = p.historySuggestions;
    out["bookmarkSuggestions"] = p.bookmarkSuggestions;
    out["historyRetention"] = titleOf(p.historyRetention.title());
    out["handoff"] = p.handoff;
    out["iPhoneTabs"] = p.iPhoneTabs;
    out["httpsOnly"] = p.httpsOnly;
    out["blockAllCookies"] = p.blockAllCookies;
    out["autoplay"] = titleOf(p.autoplay.title());
    out["javaScript"] = p.javaScript;
    out["popups"] = p.popups;
    out["camera"] = titleOf(p.camera.title());
    out["microphone"] = titleOf(p.microphone.title());
    out["location"] = titleOf(p.location.title());
    if (p.downloadsFolder)
        out["downloadsFolder"] = *p.downloadsFolder;
    out["askWhereToSave"] = p.askWhereToSave;
    out["revealFinishedDownloads"] = p.revealFinishedDownloads;
    out["webInspector"] = p.webInspector;
    if (p.delayedTabRestore)
        out["delayedTabRestore"] = *p.delayedTabRestore;
    if (p.readerTextSize)
        out["readerTextSize"] = *p.readerTextSize;
    // An empty websites map is still written as an empty object, because the reader requires the
    // "websites" key.
    Json websites = Json::object();
    for (const auto& [host, rules] : p.websites)
        websites[host] = toJson(rules);
    out["websites"] = std::move(websites);
    return out;
}

WebsiteRules websiteRulesFromJson(const Json& value) {
    // Checks that the value is an object before reading any key; the label names the object in the
    // error.
    json::object(value, "website rules");
    WebsiteRules rules;
    rules.javaScript = option<SiteRule>(value, "javaScript");
    rules.popups = option<SiteRule>(value, "popups");
    rules.camera = option<SiteRule>(value, "camera");
    rules.microphone = option<SiteRule>(value, "microphone");
    rules.location = option<SiteRule>(value, "location");
    rules.allowHTTP = json::boolean(value, "allowHTTP");
    // pageZoom is the only optional key here. Every other key must be present with its exact type.
    rules.pageZoom = optionalInteger(value, "pageZoom");
    return rules;
}

BrowserPreferences browserPreferencesFromJson(const Json& value) {
    json::object(value, "preferences");
    // The fields start from their defaults and are overwritten one key at a time. The first
    // failing key throws, and no partial result is returned.
    BrowserPreferences p;
    p.startup = option<StartupPage>(value, "startup");
    p.newTab = option<NewTabPage>(value, "newTab");
    p.homepage = json::string(value, "homepage");
    p.appearance = option<BrowserAppearance>(value, "appearance");
    p.pageZoom = integer(value, "pageZoom");
    p.minimumFontSize = integer(value, "minimumFontSize");
    p.showPasswordsButton = json::boolean(value, "showPasswordsButton");
    p.showBookmarkButton = json::boolean(value, "showBookmarkButton");
    p.openTabsNextToCurrent = json::boolean(value, "openTabsNextToCurrent");
    p.activateLinkTabs = json::boolean(value, "activateLinkTabs");
    p.swipeNavigation = json::boolean(value, "swipeNavigation");
    p.searchEngine = option<SearchEngine>(value, "searchEngine");
    p.addressSuggestions = json::boolean(value, "addressSuggestions");
    p.historySuggestions = json::boolean(value, "historySuggestions");
    p.bookmarkSuggestions = json::boolean(value, "bookmarkSuggestions");
    p.historyRetention = option<HistoryRetention>(value, "historyRetention");
    p.handoff = json::boolean(value, "handoff");
    p.iPhoneTabs = json::boolean(value, "iPhoneTabs");
    p.httpsOnly = json::boolean(value, "httpsOnly");
    p.blockAllCookies = json::boolean(value, "blockAllCookies");
    p.autoplay = option<Autoplay>(value, "autoplay");
    p.javaScript = json::boolean(value, "javaScript");
    p.popups = json::boolean(value, "popups");
    p.camera = option<SiteRule>(value, "camera");
    p.microphone = option<SiteRule>(value, "microphone");
    p.location = option<SiteRule>(value, "location");
    p.downloadsFolder = json::optionalString(value, "downloadsFolder");
    p.askWhereToSave = json::boolean(value, "askWhereToSave");
    p.revealFinishedDownloads = json::boolean(value, "revealFinishedDownloads");
    p.webInspector = json::boolean(value, "webInspector");
    p.delayedTabRestore = json::optionalBoolean(value, "delayedTabRestore");
    p.readerTextSize = optionalInteger(value, "readerTextSize");
    // Each host's entry goes through websiteRulesFromJson, so one faulty website throws for the
    // whole document. Hosts are stored as they are spelled in the document.
    for (const auto& [host, rules] : json::objectMember(value, "websites").items())
        p.websites.insert_or_assign(host, websiteRulesFromJson(rules));
    return p;
}

BrowserPreferences decodeBrowserPreferences(std::string_view bytes) {
    // Parsing errors and reading errors both surface from this call as exceptions.
    return browserPreferencesFromJson(platform::parseJson(bytes));
}

std::string encodeBrowserPreferences(const BrowserPreferences& preferences) {
    // Produces the compact form of the same document that decodeBrowserPreferences reads.
    return platform::compactJson(toJson(preferences));
}
