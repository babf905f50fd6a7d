#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/switch.h>

class SettingsModel;

// A pane's grouped form: titled sections of rows, each row a label and its control. Every
// control shows what its read function gives, now and after every change of the model or
// its preferences store, and reports only the user's changes to its write function: a
// control being filled in or redrawn writes nothing.
class SettingsForm : public Gtk::Box {
public:
    explicit SettingsForm(SettingsModel& model);

    // A new titled section (no heading for an empty title); rows go into the returned list.
    Gtk::ListBox& addSection(const std::string& title);
    // Shows or hides a section with its heading.
    static void setSectionVisible(Gtk::ListBox& section, bool visible);

    Gtk::Switch& addToggle(Gtk::ListBox& section, const std::string& label, std::function<bool()> read,
                           std::function<void(bool)> write);
    // A drop-down over `rows`; read gives the row to show, or none for a value the rows lack.
    Gtk::DropDown& addPicker(Gtk::ListBox& section, const std::string& title,
                             const std::vector<std::string>& rows,
                             std::function<std::optional<std::size_t>()> read,
                             std::function<void(std::size_t)> write);
    // A label with a value text on the right.
    Gtk::Label& addValue(Gtk::ListBox& section, const std::string& label, std::function<std::string()> read);
    Gtk::Button& addButton(Gtk::ListBox& section, const std::string& title, std::function<bool()> enabled,
                           std::function<void()> pressed);
    // A dimmed explanatory note.
    Gtk::Label& addNote(Gtk::ListBox& section, const std::string& text);
    // A dimmed note below the sections, outside any of them.
    Gtk::Label& addClosingNote(const std::string& text);
    // A row of the caller's own making; `refresh` runs with the others.
    void addRow(Gtk::ListBox& section, Gtk::Widget& content, std::function<void()> refresh = {});
    // Runs `refresh` now and with every refresh of the controls.
    void addRefresher(std::function<void()> refresh);

    // Shows the current values in every control.
    void refresh();
    SettingsModel& model() { return model_; }

private:
    // Moves the focus from the row holding it to the first control of the next (1) or
    // previous (-1) row with one; whether the key was taken.
    bool moveFocusToRow(int step);

    SettingsModel& model_;
    // The sections' lists, top to bottom.
    std::vector<Gtk::ListBox*> sections_;
    std::vector<std::function<void()>> refreshers_;
    // Set while controls are being filled in, so their signals are not taken for the user's.
    bool updating_ = false;
};
