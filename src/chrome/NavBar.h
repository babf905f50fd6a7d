#pragma once

#include <gtkmm/box.h>
#include <gtkmm/widget.h>

#include "chrome/ProgressLine.h"

namespace chrome {

// The navigation bar under the tab bar: the toolbar row, a hairline along its bottom
// edge and the progress line just above that hairline.
class NavBar : public Gtk::Widget {
public:
    static constexpr int height = 42;

    NavBar();
    ~NavBar() override;

    Gtk::Box& toolbar() { return toolbar_; }
    ProgressLine& progressLine() { return progressLine_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    Gtk::Box toolbar_;
    ProgressLine progressLine_;
};

} // namespace chrome
