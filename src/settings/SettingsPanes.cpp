#include "settings/SettingsPanes.h"

#include <gtkmm/box.h>

#include "settings/SettingsModel.h"

Gtk::Widget* makeSettingsPane(SettingsSection section, SettingsModel& model) {
    (void)model;
    auto* pane = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 18);
    pane->set_name(std::string(section.title()));
    return pane;
}
