#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/popover.h>
#include <gtkmm/widget.h>

#include "chrome/Theme.h"
#include "data/Models.h"
#include "platform/MainThread.h"
#include "platform/Url.h"

typedef struct _cairo cairo_t;

namespace chrome {

// One row of the suggestions popup.
struct Suggestion {
    PageRecord record;
    bool isBookmark = false;
};

// The pure rules of the popup, testable without a display.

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

// Tells real pointer motion over the popup from the crossing the toolkit may report when
// the popup opens under a still pointer. Positions are compared in the window's
// coordinates: the pointer's place when the popup opened (when known) is the origin, and
// otherwise the first position reported after opening is. A row highlights when the
// pointer, having moved off the origin, enters it (staying in one row highlights it
// once, as entering a row does).
class PointerHover {
public:
    struct Point {
        double x = 0;
        double y = 0;
    };
    // The popup opened afresh with the pointer at `pointer` (none: not known).
    void reset(std::optional<Point> pointer = std::nullopt);
    // The pointer is at `inWindow`, which is `sheetY` below the sheet's top; returns the
    // row to highlight, if it entered one.
    std::optional<std::size_t> moved(Point inWindow, double sheetY, std::size_t rowCount);
    // The pointer left the sheet.
    void left();

private:
    std::optional<Point> origin_;
    bool moving_ = false;
    std::optional<std::size_t> row_;
};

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

// The highlight of a row: a rounded rectangle inset 5 left and right and 1 at the top
// and bottom, radius 6, in the selection colour.
void paintSuggestionHighlight(cairo_t* cr, double width, double height, platform::ColorScheme scheme);

// One row of the popup: a flat button (so it is pressed as a button by assistive
// technologies) with the icon and the one-line text. A press that is released outside
// the row chooses nothing.
class SuggestionRow : public Gtk::Button {
public:
    SuggestionRow(std::size_t index, const Suggestion& suggestion);
    ~SuggestionRow() override;

    std::size_t index() const { return index_; }
    bool isHighlighted() const { return isHighlighted_; }
    // Redraws only when the flag changes.
    void setHighlighted(bool highlighted);

    const Gtk::Label& label() const { return label_; }
    const Gtk::Image& icon() const { return icon_; }
    const SuggestionRowText& text() const { return text_; }

    std::function<void(std::size_t)> onChoose;

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    void clicked();
    void applyAttributes();

    std::size_t index_;
    bool isHighlighted_ = false;
    SuggestionRowText text_;
    Gtk::Box box_{Gtk::Orientation::HORIZONTAL, 10};
    Gtk::Image icon_;
    Gtk::Label label_;
};

// The list of address suggestions that hangs under the address bar while the user types.
// The field keeps the keyboard focus the whole time: the popup never takes it, and its
// owner moves the highlight with the arrow keys. Its owner hands it a finished list and
// learns of a row chosen with the pointer (or an assistive technology) through
// `onChoose`.
class SuggestionsController {
public:
    SuggestionsController();
    ~SuggestionsController();
    SuggestionsController(const SuggestionsController&) = delete;
    SuggestionsController& operator=(const SuggestionsController&) = delete;

    // Shows one row per suggestion under `anchor`, as wide as it, with no row
    // highlighted. An empty list, or an anchor in no window, closes the popup instead.
    void show(const std::vector<Suggestion>& suggestions, Gtk::Widget& anchor);
    // Hides and detaches the popup and clears the highlight; the rows stay.
    void close();
    void moveSelection(int delta);
    // The highlighted suggestion's address; none when no row is highlighted or its
    // address is no valid URL.
    std::optional<platform::Url> selectedURL() const;

    std::optional<std::size_t> selectedIndex() const { return selectedIndex_; }
    const std::vector<Suggestion>& items() const { return items_; }
    const std::vector<SuggestionRow*>& rows() const { return rows_; }
    // Shown on screen now.
    bool isVisible() const;
    // Hung under an anchor (it stays so while the window is inactive, hidden).
    bool isAttached() const;
    Gtk::Popover& panel();

    std::function<void(const platform::Url&)> onChoose;

private:
    class List;
    void refreshHighlight();
    void hover(std::size_t index);
    void choose(std::size_t index);
    void detach();
    void windowActiveChanged();
    void pointerMoved(double x, double y);

    std::unique_ptr<Gtk::Popover> panel_;
    std::unique_ptr<List> list_;
    std::vector<SuggestionRow*> rows_;
    std::vector<Suggestion> items_;
    std::optional<std::size_t> selectedIndex_;
    PointerHover hover_;
    Glib::RefPtr<Gtk::EventControllerMotion> motion_;
    sigc::connection anchorGone_;
    sigc::connection windowActive_;
    platform::LifeToken life_;
};

} // namespace chrome
