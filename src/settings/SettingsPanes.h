#pragma once

#include "settings/SettingsSection.h"

namespace Gtk {
class Widget;
}

class SettingsModel;

// The pane router: a new, managed widget holding the controls of one section, placed in
// the settings window's form.
Gtk::Widget* makeSettingsPane(SettingsSection section, SettingsModel& model);
