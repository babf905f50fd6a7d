#pragma once

#include <functional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

namespace chrome {

// Fills the web area in place of a page whose web process ended: the browser says so,
// names the page's address and offers to load it again.
class StoppedPageView : public Gtk::Box {
public:
    StoppedPageView();

    // The address of the page that stopped, as the address field writes it.
    void setAddress(const std::string& address);

    // The parts, for the owner's tests.
    const Gtk::Label& heading() const { return heading_; }
    const Gtk::Label& address() const { return address_; }
    Gtk::Button& reloadButton() { return reload_; }

    std::function<void()> onReload;

private:
    Gtk::Box group_{Gtk::Orientation::VERTICAL, 8};
    Gtk::Label heading_;
    Gtk::Label explanation_;
    Gtk::Label address_;
    Gtk::Button reload_;
};

} // namespace chrome
