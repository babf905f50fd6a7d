/*
 * Holds the display-free rules of the suggestions popup: sheet geometry, keyboard selection
 * movement, hit testing by y, and row text. displayText bounds, repairs and flattens page texts
 * before they reach a label, and suggestionRowText builds each row's strings from it.
 */
#include "chrome/SuggestionRules.h"

#include <algorithm>

#include <glib.h>

#include "platform/Text.h"

namespace chrome {

PopupGeometry suggestionsPopupGeometry(int anchorWidth, int anchorHeight, std::size_t rowCount) {
    // Example: three rows under a 28-high anchor give y = 34 and height 3 × 30 + 2 × 5 = 100.
    return {0, anchorHeight + suggestionsGap, anchorWidth,
            static_cast<int>(rowCount) * suggestionRowHeight + 2 * suggestionsInset};
}

std::optional<std::size_t> movedSelection(std::optional<std::size_t> selected, int delta,
                                          std::size_t rowCount) {
    if (rowCount == 0)
        return selected;
    // A zero delta with nothing selected also lands on the last row.
    if (!selected)
        return delta > 0 ? 0 : rowCount - 1;
    // Signed arithmetic makes moving up from row 0 give −1 instead of wrapping; row 2 with delta
    // −3 also gives −1, so nothing is selected.
    long long moved = static_cast<long long>(*selected) + delta;
    if (moved < 0 || moved >= static_cast<long long>(rowCount))
        return std::nullopt;
    return static_cast<std::size_t>(moved);
}

std::optional<std::size_t> suggestionRowAt(double y, std::size_t rowCount) {
    double offset = y - suggestionsInset;
    // Written as a negated comparison so that a NaN y also counts as outside every row.
    if (!(offset >= 0))
        return std::nullopt;
    auto row = static_cast<std::size_t>(std::floor(offset / suggestionRowHeight));
    if (row >= rowCount)
        return std::nullopt;
    return row;
}

namespace {
bool isControl(gunichar c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && platform::asciiLowercased(text.substr(0, prefix.size())) == prefix;
}

constexpr std::string_view isolateStart = "\u2068";
constexpr std::string_view isolateEnd = "\u2069";
} // namespace

std::string displayText(std::string_view text, std::size_t maxCharacters) {
    // A title can be megabytes long; only a bounded head of it is ever looked at.
    const std::size_t byteBound = maxCharacters * 16 + 16;
    bool cut = false;
    if (text.size() > byteBound) {
        // With the limit of 1000 the bound is 16016 bytes. The loop steps back over UTF-8
        // continuation bytes (10xxxxxx) so the cut falls on the start of a character; text[end]
        // exists because the text is longer than the bound.
        std::size_t end = byteBound;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        text = text.substr(0, end);
        cut = true;
    }
    std::string valid = platform::validUTF8(text);
    std::string plain;
    plain.reserve(valid.size());
    const char* const end = valid.c_str() + valid.size();
    for (const char* p = valid.c_str(); p < end; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        // Each control character becomes exactly one space, so no line break or tab reaches the
        // label.
        if (isControl(c))
            plain += ' ';
        else
            plain.append(p, g_utf8_next_char(p) - p);
    }
    std::string shown = platform::graphemePrefix(plain, maxCharacters);
    if (cut || shown.size() < plain.size())
        shown += "\u2026";
    return shown;
}

std::string addressWithoutScheme(std::string_view url) {
    for (std::string_view scheme : {std::string_view("https://"), std::string_view("http://")})
        if (startsWithIgnoringCase(url, scheme))
            return std::string(url.substr(scheme.size()));
    return std::string(url);
}

std::string SuggestionRowText::labelText() const {
    std::string text;
    // The extra 12 bytes are the four isolate marks, three bytes each in UTF-8.
    text.reserve(title.size() + address.size() + separator.size() + 12);
    text.append(isolateStart).append(title).append(isolateEnd).append(separator);
    text.append(isolateStart).append(address).append(isolateEnd);
    return text;
}

std::size_t SuggestionRowText::addressOffset() const {
    // Example: a title "Ab" gives 3 + 2 + 3 + 7 = 15, the separator being two spaces, a three-byte
    // dash and two spaces.
    return isolateStart.size() + title.size() + isolateEnd.size() + separator.size();
}

SuggestionRowText suggestionRowText(const Suggestion& suggestion) {
    const PageRecord& record = suggestion.record;
    SuggestionRowText text;
    // An empty title falls back to the full address, scheme included.
    text.title = displayText(record.title.empty() ? record.url : record.title, suggestionTextLimit);
    text.address = displayText(addressWithoutScheme(record.url), suggestionTextLimit);
    text.iconSymbol = suggestion.isBookmark ? "star.fill" : "clock";
    text.iconDescription = suggestion.isBookmark ? "Bookmark" : "History";
    text.accessibilityLabel =
        (suggestion.isBookmark ? "Bookmark: " : "History: ") + text.title + text.separator + text.address;
    return text;
}

} // namespace chrome
