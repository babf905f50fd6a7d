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

} // namespace testsupport
