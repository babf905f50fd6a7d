#pragma once

#include <vector>

#include <gtkmm/window.h>

namespace testsupport {

// The shown top-level windows of one kind (alerts, choosers, the browser window).
template <typename T> std::vector<T*> visibleWindows() {
    std::vector<T*> out;
    for (Gtk::Window* top : Gtk::Window::list_toplevels())
        if (auto* window = dynamic_cast<T*>(top); window && window->get_visible())
            out.push_back(window);
    return out;
}

// Every widget of type T under `root` (itself included), in tree order.
template <typename T> std::vector<T*> descendants(Gtk::Widget& root) {
    std::vector<T*> out;
    if (auto* match = dynamic_cast<T*>(&root))
        out.push_back(match);
    for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling())
        for (T* found : descendants<T>(*child))
            out.push_back(found);
    return out;
}

} // namespace testsupport
