#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/widget.h>

#include "chrome/OstrelMark.h"

namespace chrome {

// Where a group of the given size goes in a start view of the given size: centred
// horizontally, its centre 30 points above the view's centre.
struct GroupOrigin {
    double x = 0;
    double y = 0;
};
GroupOrigin startGroupOrigin(double viewWidth, double viewHeight, double groupWidth, double groupHeight);

// Fills the web area while the selected tab is blank: the logo mark above the
// browser's name and a hint at the address field, on the chrome's surface colour.
class StartView : public Gtk::Widget {
public:
    StartView();
    ~StartView() override;

    // The parts, for the owner's tests and layout checks.
    const Gtk::Widget& group() const { return group_; }
    const OstrelMark& mark() const { return mark_; }
    const Gtk::Label& caption() const { return caption_; }
    const Gtk::Label& hint() const { return hint_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    Gtk::Box group_{Gtk::Orientation::VERTICAL, 8};
    OstrelMark mark_;
    Gtk::Label caption_;
    Gtk::Label hint_;
};

} // namespace chrome
