#include "settings/SettingsPanes.h"

#include <gtkmm/entry.h>

#include "settings/SettingsForm.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsPaneRows.h"

namespace {

using Values = BrowserPreferences;

// A toggle bound to one Bool field of the preferences.
void addPreferenceToggle(SettingsForm& form, Gtk::ListBox& section, const std::string& label,
                         bool Values::*field) {
    SettingsModel& model = form.model();
    form.addToggle(
        section, label, [&model, field] { return model.store().values().*field; },
        [&model, field](bool on) { model.editPreferences([&](Values& values) { values.*field = on; }); });
}

// The picker over an option enumeration: one row per case, showing its title.
template <typename Option>
void addOptionPicker(SettingsForm& form, Gtk::ListBox& section, const std::string& title,
                     Option Values::*field) {
    SettingsModel& model = form.model();
    form.addPicker(
        section, title, optionTitles<Option>(),
        [&model, field]() -> std::optional<std::size_t> {
            return static_cast<std::size_t>(
                static_cast<typename Option::Value>(model.store().values().*field));
        },
        [&model, field](std::size_t index) {
            model.editPreferences([&](Values& values) { values.*field = Option::allCases().at(index); });
        });
}

// A picker over fixed integers, reading and writing through the two functions.
void addIntegerPicker(SettingsForm& form, Gtk::ListBox& section, const std::string& title,
                      std::vector<IntegerPickerRow> rows, std::function<std::int64_t(const Values&)> read,
                      std::function<void(Values&, std::int64_t)> write) {
    SettingsModel& model = form.model();
    std::vector<std::string> texts;
    for (const IntegerPickerRow& row : rows)
        texts.push_back(row.text);
    form.addPicker(
        section, title, texts, [&model, rows, read] { return rowIndex(rows, read(model.store().values())); },
        [&model, rows, write](std::size_t index) {
            model.editPreferences([&](Values& values) { write(values, rows.at(index).value); });
        });
}

void buildGeneral(SettingsForm& form) {
    SettingsModel& model = form.model();
    Gtk::ListBox& startup = form.addSection("Startup");
    addOptionPicker(form, startup, "On startup", &Values::startup);
    addOptionPicker(form, startup, "New tabs open with", &Values::newTab);

    auto* homepage = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    auto* label = Gtk::make_managed<Gtk::Label>("Homepage");
    auto* field = Gtk::make_managed<Gtk::Entry>();
    field->set_hexpand(true);
    field->set_name("homepage");
    auto* save = Gtk::make_managed<Gtk::Button>("Save");
    homepage->append(*label);
    homepage->append(*field);
    homepage->append(*save);
    form.addRow(startup, *homepage, [&model, field, save] {
        // Only a change from elsewhere (a refill, a save) is put into the field.
        if (std::string(field->get_text()) != model.homepageDraft())
            field->set_text(model.homepageDraft());
        save->set_sensitive(model.homepageDraft() != model.store().values().homepage);
    });
    field->signal_changed().connect([&model, field] {
        if (std::string(field->get_text()) != model.homepageDraft())
            model.setHomepageDraft(field->get_text());
    });
    field->signal_activate().connect([&model] { model.saveHomepage(); });
    save->signal_clicked().connect([&model] { model.saveHomepage(); });

    Gtk::ListBox& browser = form.addSection("Default browser");
    form.addValue(browser, "Default browser",
                  [&model] { return model.defaultBrowser() ? "Vannic Ostrel" : "Another browser"; });
    form.addButton(
        browser, "Make Default\u2026", [&model] { return !model.defaultBrowser(); },
        [&model] { model.makeDefault(); });

    Gtk::ListBox& continuity = form.addSection("Apple Continuity");
    addPreferenceToggle(form, continuity, "Handoff", &Values::handoff);
    addPreferenceToggle(form, continuity, "Show Safari tabs from iPhone", &Values::iPhoneTabs);
    form.addNote(continuity, "iPhone tabs use Safari\u2019s local cache and require macOS to grant access.");
}

void buildTabs(SettingsForm& form) {
    Gtk::ListBox& behavior = form.addSection("Tab behavior");
    addPreferenceToggle(form, behavior, "Open new tabs next to the current tab",
                        &Values::openTabsNextToCurrent);
    addPreferenceToggle(form, behavior, "Switch to tabs opened from links", &Values::activateLinkTabs);
    addPreferenceToggle(form, behavior, "Swipe to go back or forward", &Values::swipeNavigation);

    Gtk::ListBox& shortcuts = form.addSection("Shortcuts");
    for (const ShortcutRow& row : tabShortcutRows()) {
        std::string shortcut = row.shortcut;
        form.addValue(shortcuts, row.label, [shortcut] { return shortcut; });
    }
}

void buildAppearance(SettingsForm& form) {
    Gtk::ListBox& browser = form.addSection("Browser");
    addOptionPicker(form, browser, "Appearance", &Values::appearance);
    addPreferenceToggle(form, browser, "Show Passwords shortcut", &Values::showPasswordsButton);
    addPreferenceToggle(form, browser, "Show bookmark button", &Values::showBookmarkButton);

    Gtk::ListBox& reader = form.addSection("Reader");
    addIntegerPicker(
        form, reader, "Article text size", readerTextSizeRows(),
        [](const Values& values) { return values.readerFontSize(); },
        [](Values& values, std::int64_t size) { values.setReaderFontSize(size); });

    Gtk::ListBox& page = form.addSection("Page display");
    addIntegerPicker(
        form, page, "Default page zoom", pageZoomRows(), [](const Values& values) { return values.pageZoom; },
        [](Values& values, std::int64_t zoom) { values.pageZoom = zoom; });
    addIntegerPicker(
        form, page, "Minimum font size", minimumFontSizeRows(),
        [](const Values& values) { return values.minimumFontSize; },
        [](Values& values, std::int64_t size) { values.minimumFontSize = size; });
}

} // namespace

Gtk::Widget* makeSettingsPane(SettingsSection section, SettingsModel& model) {
    auto* form = Gtk::make_managed<SettingsForm>(model);
    form->set_name(std::string(section.title()));
    switch (section) {
    case SettingsSection::general:
        buildGeneral(*form);
        break;
    case SettingsSection::tabs:
        buildTabs(*form);
        break;
    case SettingsSection::appearance:
        buildAppearance(*form);
        break;
    default:
        // Built by later work: the header alone for now.
        break;
    }
    return form;
}
