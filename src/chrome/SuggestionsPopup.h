#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/popover.h>
#include <gtkmm/widget.h>

#include "chrome/PointerHover.h"
#include "chrome/SuggestionRow.h"
#include "chrome/SuggestionRules.h"
#include "platform/MainThread.h"
#include "platform/Url.h"

namespace chrome {

// The list of address suggestions that hangs under the address bar while the user types.
// The field keeps the keyboard focus the whole time: the popup never takes it, and its
// owner moves the highlight with the arrow keys. Its owner hands it a finished list and
// learns of a row chosen with the pointer (or an assistive technology) through
// `onChoose`.
class SuggestionsPopup {
public:
    SuggestionsPopup();
    ~SuggestionsPopup();
    SuggestionsPopup(const SuggestionsPopup&) = delete;
    SuggestionsPopup& operator=(const SuggestionsPopup&) = delete;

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
