#pragma once

#include <functional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

namespace chrome {

// What the page says of the failure, in the browser's words.
struct LoadFailedPage {
    // The picture above the heading: a network failure, or a connection that is not secure.
    enum class Picture { network, notSecure };
    Picture picture = Picture::network;
    std::string heading;
    std::string explanation;
    // The address that failed, as the address field writes it.
    std::string address;
    // The engine's reason, as it gave it (no line when empty).
    std::string reason;
};

// Fills the web area in place of a page that could not be loaded: a picture, a heading and
// a sentence that say what went wrong, the address, the engine's reason in smaller words
// and a Reload button that asks for the address again.
class LoadFailedView : public Gtk::Box {
public:
    LoadFailedView();

    void show(const LoadFailedPage& page);

    // The parts, for the owner's tests.
    const Gtk::Image& picture() const { return picture_; }
    const Gtk::Label& heading() const { return heading_; }
    const Gtk::Label& explanation() const { return explanation_; }
    const Gtk::Label& address() const { return address_; }
    const Gtk::Label& reason() const { return reason_; }
    Gtk::Button& reloadButton() { return reload_; }

    std::function<void()> onReload;

private:
    Gtk::Box group_{Gtk::Orientation::VERTICAL, 8};
    Gtk::Image picture_;
    Gtk::Label heading_;
    Gtk::Label explanation_;
    Gtk::Label address_;
    Gtk::Label reason_;
    Gtk::Button reload_;
};

} // namespace chrome
