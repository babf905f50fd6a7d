#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "chrome/SuggestionRules.h"
#include "data/BrowserPreferences.h"
#include "data/Models.h"
#include "shell/TabModes.h"

// The pure rules of the address field's suggestions, testable without a display.

inline constexpr std::size_t maximumSuggestions = 6;

// The query typed text stands for: trimmed of white space and line breaks, lower-cased.
std::string suggestionQuery(std::string_view fieldText);

// Whether `text` lower-cased contains `query` (already a suggestion query). An ASCII
// query is searched for in the text itself; any other query only in texts outside ASCII,
// lower-cased character by character into a reused buffer.
bool matchesSuggestionQuery(std::string_view text, std::string_view query);

// The same test with the query's own analysis done once, for scanning many texts.
class SuggestionMatcher {
public:
    explicit SuggestionMatcher(std::string_view query);
    bool matches(std::string_view text) const;

private:
    std::string_view query_;
    bool asciiQuery_;
};

// Whether the address field holds its suggestions back (after the user closed them).
enum class SuggestionsHeld { no, yes };

// The suggestions for the field's text: none when suggestions are off, the tab is
// private, they are suppressed or the query is shorter than two characters; otherwise
// the matching bookmarks in stored order, then the matching history newest first, each
// address once (the first taken wins), at most six.
std::vector<chrome::Suggestion> addressSuggestions(std::string_view fieldText, const BrowserState& state,
                                                   const BrowserPreferences& values, TabPrivacy privacy,
                                                   SuggestionsHeld held);
