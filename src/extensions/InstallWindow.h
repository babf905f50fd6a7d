#pragma once

#include <sigc++/trackable.h>

namespace Gtk {
class Window;
}

// The window an install asks its questions on, which may close while the install runs:
// `window` turns null once it is gone.
class InstallWindow : public sigc::notifiable {
public:
    explicit InstallWindow(Gtk::Window* shown);
    ~InstallWindow();
    InstallWindow(const InstallWindow&) = delete;
    InstallWindow& operator=(const InstallWindow&) = delete;

    // Null once the window is gone (or when there was none).
    Gtk::Window* window() const { return window_; }

private:
    Gtk::Window* window_;
};
