#include "chrome/WebContainer.h"

#include <algorithm>

namespace chrome {

WebContainer::WebContainer() {
    set_name("web-container");
    set_hexpand(true);
    set_vexpand(true);
    set_overflow(Gtk::Overflow::HIDDEN);
}

WebContainer::~WebContainer() {
    while (Gtk::Widget* child = get_first_child())
        child->unparent();
}

void WebContainer::add(Gtk::Widget& child) {
    child.set_parent(*this);
}

void WebContainer::remove(Gtk::Widget& child) {
    if (child.get_parent() == this)
        child.unparent();
}

Gtk::SizeRequestMode WebContainer::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void WebContainer::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                 int& minimumBaseline, int& naturalBaseline) const {
    // The web area asks for nothing: the window's size decides it.
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
    (void)orientation;
}

void WebContainer::size_allocate_vfunc(int width, int height, int) {
    for (Gtk::Widget* child = get_first_child(); child; child = child->get_next_sibling())
        if (child->get_visible())
            child->size_allocate(Gtk::Allocation(0, 0, width, height), -1);
}

} // namespace chrome
