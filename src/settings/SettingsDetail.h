#pragma once

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

class SettingsModel;

// The right side of the settings window: the header naming the shown section, the banner
// about unsaved preferences, and the form holding the section's pane. The form is built
// anew for every section, so each one starts scrolled to the top.
class SettingsDetail : public Gtk::Box {
public:
    explicit SettingsDetail(SettingsModel& model);

    Gtk::Label& header() { return *header_; }
    Gtk::Box& banner() { return banner_; }
    Gtk::Label& bannerText() { return bannerText_; }
    // The form of the section shown now.
    Gtk::ScrolledWindow& form() { return *form_; }

private:
    void showSection();
    void showBanner();

    SettingsModel& model_;
    Gtk::Label* header_ = nullptr;
    Gtk::Box banner_;
    Gtk::Image bannerIcon_;
    Gtk::Label bannerText_;
    Gtk::ScrolledWindow* form_ = nullptr;
};
