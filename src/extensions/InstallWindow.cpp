/*
 * A destroy-notify callback, keyed by this object, nulls the stored pointer when the window is
 * destroyed.
 */
#include "extensions/InstallWindow.h"

#include <gtkmm/window.h>

InstallWindow::InstallWindow(Gtk::Window* shown) : window_(shown) {
    if (window_)
        window_->add_destroy_notify_callback(
            this, [](sigc::notifiable* data) { static_cast<InstallWindow*>(data)->window_ = nullptr; });
}

InstallWindow::~InstallWindow() {
    if (window_)
        window_->remove_destroy_notify_callback(this);
}
