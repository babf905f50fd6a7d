#pragma once

#include <cstddef>
#include <functional>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include "chrome/SuggestionRules.h"
#include "platform/toolkit/Appearance.h"

typedef struct _cairo cairo_t;

namespace chrome {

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

} // namespace chrome
