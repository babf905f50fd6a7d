#pragma once

#include <vector>

#include <gtkmm/widget.h>

namespace chrome {

// The web area: every child (the tabs' web views, the start view, the reader view) is
// given the whole area; the shell shows one and hides the others.
class WebContainer : public Gtk::Widget {
public:
    WebContainer();
    ~WebContainer() override;

    void add(Gtk::Widget& child);
    void remove(Gtk::Widget& child);

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
};

} // namespace chrome
