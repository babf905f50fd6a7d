#pragma once

#include <functional>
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
//
// The list is one stop of the keyboard focus: the arrow keys (and Home, End, Page Up and
// Down) move the selection, and with it the section shown; Tab leaves the list for what
// follows it (onTabForward) and Shift+Tab for the search field.
class SettingsSidebar : public Gtk::Box {
public:
    explicit SettingsSidebar(SettingsModel& model);

    // Tab pressed in the list: moves the focus past the sidebar, and says whether it did
    // (when nothing there takes it, the focus goes round to the search field).
    std::function<bool()> onTabForward;
    // Escape pressed in the search field; without a handler it empties the field.
    std::function<void()> onEscape;
    // Empties the search field, and so the filter.
    void clearSearch() { search_.set_text(""); }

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
