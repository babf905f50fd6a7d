#pragma once

#include <gtkmm/button.h>

namespace chrome {

// A button on a faint fill of its own colour, with rounded corners (the "flat-fill"
// style class). At rest the button draws the fill itself, as part of the chrome's
// plain drawing; the style sheet draws it while hovered or pressed. A rounded style
// background at rest would be the only rounded clip of the window's first frame, which
// on a software renderer costs a program of its own.
class FlatFillButton : public Gtk::Button {
public:
    static constexpr double restingAlpha = 0.07;
    static constexpr double cornerRadius = 5;

    FlatFillButton();

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
};

} // namespace chrome
