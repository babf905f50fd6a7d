/*
 * Builds each settings pane's widgets on a SettingsForm that is bound to the model.
 * makeSettingsPane picks one builder per section, and each builder adds sections and rows. A row's
 * getter closures read the store's current preferences or the model's state, and its setters go
 * through model.editPreferences or another model operation, so widgets hold no copy of a
 * preference between refreshes. Every closure captures the model by reference, so the model has to
 * outlive each pane built from it. Some rows exist only when a platform feature flag is set.
 */
#include "settings/SettingsPanes.h"

#include <gtkmm/entry.h>
#include <webkit/webkit.h>

#include "platform/Features.h"
#include "settings/SettingsExtensionsPane.h"
#include "settings/SettingsForm.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsPaneRows.h"
#include "settings/SettingsProfilesPane.h"
#include "settings/SettingsWebsitesPane.h"

namespace {

using Values = BrowserPreferences;

// A toggle bound to one Bool field of the preferences.
void addPreferenceToggle(SettingsForm& form, Gtk::ListBox& section, const std::string& label,
                         bool Values::*field) {
    // The getter reads the field through the member pointer at each refresh. The setter edits a
    // copy of the preferences via editPreferences, which writes back whole and saves only on a
    // difference.
    SettingsModel& model = form.model();
    form.addToggle(
        section, label, [&model, field] { return model.store().values().*field; },
        [&model, field](bool on) { model.editPreferences([&](Values& values) { values.*field = on; }); });
}

// The picker over an option enumeration: one row per case, showing its title.
template <typename Option>
void addOptionPicker(SettingsForm& form, Gtk::ListBox& section, const std::string& title,
                     Option Values::*field) {
    // The picker row is the enum's underlying value, while a choice writes allCases().at(index).
    // The two agree only while each case's underlying value equals its position in allCases().
    SettingsModel& model = form.model();
    form.addPicker(
        section, title, optionTitles<Option>(),
        [&model, field]() -> std::optional<std::size_t> {
            return static_cast<std::size_t>(
                static_cast<typename Option::Value>(model.store().values().*field));
        },
        [&model, field](std::size_t index) {
            // at() throws on an index past the last case instead of writing an undefined value.
            model.editPreferences([&](Values& values) { values.*field = Option::allCases().at(index); });
        });
}

// A picker over fixed integers, reading and writing through the two functions.
void addIntegerPicker(SettingsForm& form, Gtk::ListBox& section, const std::string& title,
                      std::vector<IntegerPickerRow> rows, std::function<std::int64_t(const Values&)> read,
                      std::function<void(Values&, std::int64_t)> write) {
    // Both closures hold their own copy of rows. A stored value missing from the list, such as a
    // minimum font size of 13, reads as nullopt, and the picker shows no row.
    SettingsModel& model = form.model();
    std::vector<std::string> texts;
    for (const IntegerPickerRow& row : rows)
        texts.push_back(row.text);
    form.addPicker(
        section, title, texts, [&model, rows, read] { return rowIndex(rows, read(model.store().values())); },
        [&model, rows, write](std::size_t index) {
            // The picker's index maps back to the row's stored value; for example, index 1 in
            // minimumFontSizeRows writes 9.
            model.editPreferences([&](Values& values) { write(values, rows.at(index).value); });
        });
}

void buildGeneral(SettingsForm& form) {
    SettingsModel& model = form.model();
    Gtk::ListBox& startup = form.addSection("Startup");
    addOptionPicker(form, startup, "On startup", &Values::startup);
    addOptionPicker(form, startup, "New tabs open with", &Values::newTab);

    // The homepage row is built by hand because it pairs an entry with a Save button that works on
    // the draft, not on the stored preference.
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
        // Save is enabled only while the draft differs from the stored homepage, so an unedited or
        // just-saved draft leaves it disabled.
        save->set_sensitive(model.homepageDraft() != model.store().values().homepage);
    });
    // The refresher's set_text fires signal_changed again; this comparison keeps that echo from
    // writing the same draft back to the model.
    field->signal_changed().connect([&model, field] {
        if (std::string(field->get_text()) != model.homepageDraft())
            model.setHomepageDraft(field->get_text());
    });
    // Enter and Save take the same path: saveHomepage either stores the parsed address or puts the
    // rejection in the message alert.
    field->signal_activate().connect([&model] { model.saveHomepage(); });
    save->signal_clicked().connect([&model] { model.saveHomepage(); });

    Gtk::ListBox& browser = form.addSection("Default browser");
    // This shows the model's last answer from the desktop; refreshDefaultBrowser and makeDefault
    // update it.
    form.addValue(browser, "Default browser",
                  [&model] { return model.defaultBrowser() ? "Vannic Ostrel" : "Another browser"; });
    // Enabled only while this browser is not already the default.
    form.addButton(
        browser, "Make Default\u2026", [&model] { return !model.defaultBrowser(); },
        [&model] { model.makeDefault(); });

    // These toggles only store their flags; the notes beside them say what the features can do on
    // Linux.
    Gtk::ListBox& continuity = form.addSection("Apple Continuity");
    addPreferenceToggle(form, continuity, "Handoff", &Values::handoff);
    form.addNote(continuity, handoffNote);
    addPreferenceToggle(form, continuity, "Show Safari tabs from iPhone", &Values::iPhoneTabs);
    form.addNote(continuity, iPhoneTabsNote);
}

void buildTabs(SettingsForm& form) {
    Gtk::ListBox& behavior = form.addSection("Tab behavior");
    addPreferenceToggle(form, behavior, "Open new tabs next to the current tab",
                        &Values::openTabsNextToCurrent);
    addPreferenceToggle(form, behavior, "Switch to tabs opened from links", &Values::activateLinkTabs);
    addPreferenceToggle(form, behavior, "Swipe to go back or forward", &Values::swipeNavigation);

    Gtk::ListBox& shortcuts = form.addSection("Shortcuts");
    for (const ShortcutRow& row : tabShortcutRows()) {
        // The shortcut text is copied into the closure because row is gone once the loop moves on.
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
    // The reader size goes through the preferences' accessor pair instead of a plain field; a
    // stored size outside the fixed rows shows no row.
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

// A toggle that the user can flip only while `enabled` holds; its row greys out with it.
void addDependentToggle(SettingsForm& form, Gtk::ListBox& section, const std::string& label,
                        bool Values::*field, bool (*enabled)(const Values&)) {
    SettingsModel& model = form.model();
    // The toggle's parent is its row, so greying the row covers the label along with the switch.
    Gtk::Switch& toggle = form.addToggle(
        section, label, [&model, field] { return model.store().values().*field; },
        [&model, field](bool on) { model.editPreferences([&](Values& values) { values.*field = on; }); });
    Gtk::Widget* row = toggle.get_parent();
    // Enablement is checked again at each refresh; turning it off leaves the stored value as it
    // is.
    form.addRefresher([&model, row, enabled] { row->set_sensitive(enabled(model.store().values())); });
}

void buildSearch(SettingsForm& form) {
    Gtk::ListBox& engine = form.addSection("Search engine");
    addOptionPicker(form, engine, "Address bar search engine", &Values::searchEngine);
    Gtk::ListBox& suggestions = form.addSection("Address bar suggestions");
    addPreferenceToggle(form, suggestions, "Show local suggestions", &Values::addressSuggestions);
    // These two sources can only be flipped while local suggestions are on.
    addDependentToggle(form, suggestions, "Include history", &Values::historySuggestions,
                       suggestionSourcesEnabled);
    addDependentToggle(form, suggestions, "Include bookmarks", &Values::bookmarkSuggestions,
                       suggestionSourcesEnabled);
    form.addNote(suggestions, suggestionsNote);
}

void buildPrivacy(SettingsForm& form) {
    SettingsModel& model = form.model();
    Gtk::ListBox& data = form.addSection("Browsing data");
    addOptionPicker(form, data, "Keep history", &Values::historyRetention);
    // Clearing history and the cache only raises the confirmation alert; the action happens only
    // in model.confirm.
    form.addButton(
        data, "Clear History\u2026", [] { return true; },
        [&model] { model.requestConfirmation(SettingsConfirmation::history()); });
    form.addButton(
        data, "Clear Cache\u2026", [] { return true; },
        [&model] { model.requestConfirmation(SettingsConfirmation::cache()); });
    form.addButton(
        data, "Manage Website Data\u2026", [] { return true; }, [&model] { model.setWebsiteData(true); });
    // Without the feature flag, the cookie toggle and its warning are not built at all.
    if (platform::features::cookieBlocking) {
        addPreferenceToggle(form, data, "Block all cookies", &Values::blockAllCookies);
        form.addNote(data, "Blocking cookies can prevent sign-in and break some sites.");
    }
    Gtk::ListBox& security = form.addSection("Connection security");
    addPreferenceToggle(form, security, "Require HTTPS for web pages", &Values::httpsOnly);
    form.addNote(security, "HTTP pages are blocked unless you add an exception in Websites.");
}

// A button whose press calls one closure of the shell; an unset closure does nothing.
void addActionButton(
    SettingsForm& form, Gtk::ListBox& section, const std::string& title, const std::function<void()>& action,
    std::function<bool()> enabled = [] { return true; }) {
    // action is copied here when the pane is built; an empty function makes the press do nothing,
    // while enabled is evaluated at each refresh.
    form.addButton(section, title, std::move(enabled), [action] {
        if (action)
            action();
    });
}

void buildDownloads(SettingsForm& form) {
    SettingsModel& model = form.model();
    Gtk::ListBox& location = form.addSection("Save location");
    // The user's downloads folder is looked up again at each refresh. A stored path is shown even
    // when that folder no longer exists.
    Gtk::Label& folder = form.addValue(location, "Folder", [&model] {
        return shownDownloadsFolder(model.store().values().downloadsFolder, userDownloadsFolder()).string();
    });
    // A deep path keeps both its start and the folder's own name in view.
    folder.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    folder.set_selectable(true);

    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    buttons->set_valign(Gtk::Align::CENTER);
    auto* choose = Gtk::make_managed<Gtk::Button>("Choose Folder\u2026");
    auto* useDefault = Gtk::make_managed<Gtk::Button>("Use Downloads Folder");
    buttons->append(*choose);
    buttons->append(*useDefault);
    form.addRow(location, *buttons, [&model, useDefault] {
        // Use Downloads Folder is enabled only while a folder is stored; resetting it goes back to
        // the user's downloads folder.
        useDefault->set_sensitive(model.store().values().downloadsFolder.has_value());
    });
    // This only sets the model's chooseFolder flag; the window answers through folderChosen or
    // folderChoiceFailed.
    choose->signal_clicked().connect([&model] { model.requestFolderChoice(); });
    useDefault->signal_clicked().connect(
        [&model] { model.editPreferences([](Values& values) { values.downloadsFolder.reset(); }); });

    addPreferenceToggle(form, location, "Ask where to save each file", &Values::askWhereToSave);
    addPreferenceToggle(form, location, revealDownloadsLabel, &Values::revealFinishedDownloads);
    form.addButton(
        location, "Open Download Folder", [] { return true; }, [&model] { model.openDownloadsFolder(); });
}

void buildPasswords(SettingsForm& form) {
    SettingsModel& model = form.model();
    Gtk::ListBox& passwords = form.addSection("Apple Passwords");
    // Unset where the desktop has no passwords application: the button shows disabled.
    addActionButton(form, passwords, "Open Passwords", model.actions().openPasswords,
                    [&model] { return bool(model.actions().openPasswords); });
    // The install button exists only with extension support. It stays enabled until the extension
    // appears in the model's last-read list.
    if (platform::features::webExtensions)
        addActionButton(form, passwords, "Install iCloud Passwords Extension\u2026",
                        model.actions().installPasswords,
                        [&model] { return passwordsInstallEnabled(model.extensions()); });
    form.addNote(passwords,
                 "Your Apple Passwords stay in iCloud Keychain. In-browser autofill and saving are pending.");
}

void buildPerformance(SettingsForm& form) {
    SettingsModel& model = form.model();
    Gtk::ListBox& restore = form.addSection("Session restore");
    // This preference has an accessor pair instead of a plain field, so it cannot use
    // addPreferenceToggle.
    form.addToggle(
        restore, "Load restored background tabs when selected",
        [&model] { return model.store().values().loadRestoredTabsOnSelection(); },
        [&model](bool on) {
            model.editPreferences([&](Values& values) { values.setLoadRestoredTabsOnSelection(on); });
        });
    form.addNote(restore,
                 "Only the selected page loads when restoring a session. Other pages load when you select "
                 "their tabs.");
}

void buildImportData(SettingsForm& form) {
    SettingsModel& model = form.model();
    // The closure is read when pressed: the source is fixed per button.
    auto importFrom = [&model](BrowserImportSource source) {
        return [&model, source] {
            // An unset import closure makes the press do nothing.
            if (model.actions().importData)
                model.actions().importData(source);
        };
    };
    Gtk::ListBox& chrome = form.addSection("Chrome");
    addActionButton(form, chrome, "Choose Chrome Profile\u2026",
                    importFrom(BrowserImportSource::chromeProfile));
    form.addNote(chrome, "Choose the Chrome profile folder to copy bookmarks and browsing history.");
    Gtk::ListBox& files = form.addSection("Safari and files");
    addActionButton(form, files, "Choose Export File\u2026", importFrom(BrowserImportSource::exportFile));
    form.addNote(
        files, "In Safari, use File \u2192 Export Browsing Data to File. Select Bookmarks and History, then "
               "choose the ZIP here. Bookmarks HTML and history JSON exports also work.");
    // The closing note comes after the last section instead of belonging to one.
    form.addClosingNote(
        "Imports are merged into the current profile. History follows its retention settings.");
}

void buildAdvanced(SettingsForm& form) {
    SettingsModel& model = form.model();
    // Without the feature flag, the Advanced pane holds only the Reset section.
    if (platform::features::webInspector) {
        Gtk::ListBox& developer = form.addSection("Developer tools");
        addPreferenceToggle(form, developer, webInspectorLabel, &Values::webInspector);
        form.addNote(developer, webInspectorNote);
    }
    Gtk::ListBox& reset = form.addSection("Reset");
    // Reset also goes through the confirmation alert before anything is changed.
    form.addButton(
        reset, "Reset Settings\u2026", [] { return true; },
        [&model] { model.requestConfirmation(SettingsConfirmation::reset()); });
}

void buildAbout(SettingsForm& form) {
    SettingsModel& model = form.model();
    // The About section is given an empty title.
    Gtk::ListBox& about = form.addSection("");
    form.addValue(about, "Browser", [] { return std::string("Vannic Ostrel"); });
    form.addValue(about, "Version", [] { return versionText(buildVersion()); });
    // These calls ask the running library for its version, so the text follows the installed
    // engine.
    form.addValue(about, "Engine", [] {
        return engineText(webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version());
    });
    auto* link = Gtk::make_managed<Gtk::Button>("Official website");
    link->add_css_class("link");
    link->set_has_frame(false);
    link->set_halign(Gtk::Align::START);
    link->set_tooltip_text(officialWebsite);
    // The address is handed to the desktop through the model's openAddress hook.
    link->signal_clicked().connect([&model] { model.openAddress(officialWebsite); });
    form.addRow(about, *link);
}

} // namespace

// Each call creates a new managed form, whose ownership passes to the container it is added to.
// The form's widget name is set to the section title. The websites, extensions and profiles panes
// have their own builders; every other section is built here.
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
    case SettingsSection::search:
        buildSearch(*form);
        break;
    case SettingsSection::privacy:
        buildPrivacy(*form);
        break;
    case SettingsSection::websites:
        buildWebsitesPane(*form);
        break;
    case SettingsSection::downloads:
        buildDownloads(*form);
        break;
    case SettingsSection::passwords:
        buildPasswords(*form);
        break;
    case SettingsSection::extensions:
        buildExtensionsPane(*form);
        break;
    case SettingsSection::profiles:
        buildProfilesPane(*form);
        break;
    case SettingsSection::performance:
        buildPerformance(*form);
        break;
    case SettingsSection::importData:
        buildImportData(*form);
        break;
    case SettingsSection::advanced:
        buildAdvanced(*form);
        break;
    case SettingsSection::about:
        buildAbout(*form);
        break;
    }
    return form;
}
