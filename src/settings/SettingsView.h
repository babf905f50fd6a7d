#pragma once

#include <gtkmm/paned.h>

#include "settings/SettingsDetail.h"
#include "settings/SettingsSidebar.h"

class SettingsModel;

// The settings window's root view: the sidebar and the detail side by side, with a
// divider the user can drag within the sidebar's width range.
class SettingsView : public Gtk::Paned {
public:
    explicit SettingsView(SettingsModel& model);

    SettingsSidebar& sidebar() { return sidebar_; }
    SettingsDetail& detail() { return detail_; }

private:
    SettingsSidebar sidebar_;
    SettingsDetail detail_;
};
