#pragma once

#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/searchentry.h>

#include "settings/SettingsSection.h"

class SettingsModel;

// The settings window's sidebar: the search field over the list of the sections that
// match it, with "No results" over an empty list. It writes the filter and the selection
// of the model and redraws from the model's changes.
class SettingsSidebar : public Gtk::Box {
public:
    explicit SettingsSidebar(SettingsModel& model);

    Gtk::SearchEntry& searchField() { return search_; }
    Gtk::ListBox& list() { return list_; }
    Gtk::Label& noResults() { return noResults_; }
    // The sections listed, top to bottom.
    const std::vector<SettingsSection>& listed() const { return listed_; }

private:
    void rebuildRows();
    void showSelection();

    SettingsModel& model_;
    Gtk::SearchEntry search_;
    Gtk::Overlay overlay_;
    Gtk::ScrolledWindow scroller_;
    Gtk::ListBox list_;
    Gtk::Label noResults_;
    std::vector<SettingsSection> listed_;
    // Set while the view changes the list itself, so that its signals are not taken for
    // the user's choice.
    bool updating_ = false;
};
