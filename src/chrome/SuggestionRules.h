#pragma once

// The pure rules of the address suggestions popup, testable without a display: what one
// row is and shows, where the popup goes and how its highlight moves.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "chrome/Theme.h"
#include "data/Models.h"

namespace chrome {

// One row of the suggestions popup.
struct Suggestion {
    PageRecord record;
    bool isBookmark = false;
};

inline constexpr int suggestionRowHeight = 30;
// Blank space above the first row and below the last.
inline constexpr int suggestionsInset = 5;
// Between the anchor's bottom edge and the popup's top edge.
inline constexpr int suggestionsGap = 6;
// The popup's own background (a menu's sheet) and its corner radius.
inline constexpr DynamicColor suggestionsBackground = Theme::dynamic(rgb(0xFFFFFF), rgb(0x2D2C35));
inline constexpr double suggestionsCornerRadius = 10;

// Where the popup's sheet goes, in the anchor's coordinates: as wide as the anchor, its
// top edge `suggestionsGap` below the anchor's bottom, one row height per row plus the
// insets.
struct PopupGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PopupGeometry&) const = default;
};
PopupGeometry suggestionsPopupGeometry(int anchorWidth, int anchorHeight, std::size_t rowCount);

// The highlighted row after moving it by `delta` among `rowCount` rows. With none
// highlighted a positive delta starts at the first row and any other at the last;
// moving past either end leaves none highlighted. Without rows nothing changes.
std::optional<std::size_t> movedSelection(std::optional<std::size_t> selected, int delta,
                                          std::size_t rowCount);

// The row under a point `y` from the sheet's top, or none in the insets and beyond.
std::optional<std::size_t> suggestionRowAt(double y, std::size_t rowCount);

// Texts from pages and the user's data are shown only as plain text: invalid UTF-8 is
// replaced, line breaks, tabs and other control characters become spaces, and a text
// longer than `maxCharacters` user-perceived characters is cut there with an ellipsis
// (for display only: the record keeps its text).
std::string displayText(std::string_view text, std::size_t maxCharacters);
inline constexpr std::size_t suggestionTextLimit = 1000;

// The address as the row shows it after its title: without a leading "https://" or
// "http://".
std::string addressWithoutScheme(std::string_view url);

// What a row shows and says.
struct SuggestionRowText {
    std::string title;   // the title, or the address when the title is empty
    std::string address; // the address without its scheme
    std::string separator = "  \u2014  ";
    std::string iconSymbol;
    std::string iconDescription;
    std::string accessibilityLabel; // "Bookmark: " or "History: ", then the whole text
    // The label's text: the title and the address each isolated, so that direction marks
    // in a title cannot run on into the address.
    std::string labelText() const;
    // Where the address part starts in `labelText()`, in bytes.
    std::size_t addressOffset() const;
};
SuggestionRowText suggestionRowText(const Suggestion& suggestion);

} // namespace chrome
