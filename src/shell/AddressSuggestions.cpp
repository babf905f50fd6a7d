#include "shell/AddressSuggestions.h"

#include <algorithm>
#include <cstring>

#include "platform/Text.h"

namespace {

bool isASCII(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// `query` is lower-case ASCII; `text` may hold anything, of which only its ASCII letters
// are folded.
bool containsASCIIInsensitive(std::string_view text, std::string_view query) {
    if (query.empty())
        return true;
    if (query.size() > text.size())
        return false;
    const char first = query.front();
    const char firstUpper = first >= 'a' && first <= 'z' ? static_cast<char>(first - ('a' - 'A')) : first;
    const char* p = text.data();
    const char* end = text.data() + (text.size() - query.size() + 1); // one past the last start
    while (p < end) {
        auto* lower = static_cast<const char*>(std::memchr(p, first, static_cast<std::size_t>(end - p)));
        const char* limit = lower ? lower : end;
        const char* upper = firstUpper == first
                                ? nullptr
                                : static_cast<const char*>(std::memchr(p, firstUpper, static_cast<std::size_t>(limit - p)));
        const char* hit = upper ? upper : lower;
        if (!hit)
            return false;
        std::size_t i = 1;
        while (i < query.size() && asciiLower(hit[i]) == query[i])
            ++i;
        if (i == query.size())
            return true;
        p = hit + 1;
    }
    return false;
}

// The only characters whose lower case holds ASCII letters: "İ" (to "i" and a combining
// dot) and the Kelvin sign (to "k"). Text with either is lower-cased in full.
bool hasASCIILowercasingLetters(std::string_view text) {
    return text.find("\xC4\xB0") != std::string_view::npos || text.find("\xE2\x84\xAA") != std::string_view::npos;
}

} // namespace

std::string suggestionQuery(std::string_view fieldText) {
    return platform::lowercased(platform::trimmedWhitespaceAndNewlines(fieldText));
}

bool matchesSuggestionQuery(std::string_view text, std::string_view query) {
    if (isASCII(query)) {
        // Any other character lower-cases to characters outside ASCII (and bytes that are
        // no UTF-8 to a replacement character), so an ASCII query can only match a run of
        // the text's own ASCII characters.
        if (isASCII(text) || !hasASCIILowercasingLetters(text))
            return containsASCIIInsensitive(text, query);
    } else if (isASCII(text)) {
        return false; // ASCII lower-cases to ASCII
    }
    return platform::lowercased(text).find(query) != std::string::npos;
}

std::vector<chrome::Suggestion> addressSuggestions(std::string_view fieldText, const BrowserState& state,
                                                   const BrowserPreferences& values, bool privateTab,
                                                   bool suppressed) {
    std::vector<chrome::Suggestion> taken;
    if (!values.addressSuggestions || privateTab || suppressed)
        return taken;
    std::string query = suggestionQuery(fieldText);
    if (query.size() < 2 || platform::graphemeCount(query) < 2)
        return taken;
    auto consider = [&](const std::vector<PageRecord>& records, bool isBookmark) {
        for (const PageRecord& record : records) {
            if (taken.size() == maximumSuggestions)
                return; // later matches could only be cut off
            if (!matchesSuggestionQuery(record.url, query) && !matchesSuggestionQuery(record.title, query))
                continue;
            bool listed = std::any_of(taken.begin(), taken.end(),
                                      [&](const chrome::Suggestion& s) { return s.record.url == record.url; });
            if (!listed)
                taken.push_back({record, isBookmark});
        }
    };
    if (values.bookmarkSuggestions)
        consider(state.bookmarks, true);
    if (values.historySuggestions)
        consider(state.history, false);
    return taken;
}
