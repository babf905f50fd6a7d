#pragma once

#include <vector>

#include <glibmm/extraclassinit.h>
#include <gtkmm/widget.h>

namespace chrome {

// Gives the web area's widget class its own Tab order (set once, when the class is made).
class WebAreaFocusInit : public Glib::ExtraClassInit {
protected:
    WebAreaFocusInit();

private:
    static void classInit(void* klass, void* data);
};

// The web area: every child (the tabs' web views, the start view, the reader view) is
// given the whole area; the shell shows one and hides the others.
//
// In the window's Tab order a web view is one stop. The page moves the focus through its
// own elements while the view has it, and at either end of them the engine hands it back
// to the window; the area then lets it go on to the widgets before or after it, and never
// on into the widgets the engine keeps inside the view (Tab would never come out of
// those). The other children have the toolkit's own order.
class WebContainer : public WebAreaFocusInit, public Gtk::Widget {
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
