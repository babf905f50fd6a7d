/*
 * Builds the Profiles pane from three form sections: a list of the catalogue's profiles, a field
 * for naming a new profile, and a field for renaming the current one. Each widget reads the model
 * through refreshers that the form runs, and each user action calls into the model, which holds
 * the drafts and does the work. The profile list is rebuilt only when the profiles or the
 * selection differ from what it was last built from. The rename section is hidden while the
 * built-in profile is current.
 */
#include "settings/SettingsProfilesPane.h"

#include <memory>

#include <gtk/gtk.h>

#include "settings/SettingsForm.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsPaneRows.h"

namespace {

// What the profile rows were last built from: rebuilt only when it changes.
struct ProfileRows {
    // Kept for comparison with the next refresh: equal profiles and an equal selection leave the
    // rows as they are.
    std::vector<BrowserProfile> profiles;
    platform::Uuid selected;
    // Only the rows this record put into the section; they are removed before a rebuild, and any
    // other rows of the section are left alone.
    std::vector<Gtk::ListBoxRow*> rows;
};

// One profile: its name as the list shows it (`shown`), and "Current" or its Switch button.
Gtk::ListBoxRow* profileRow(SettingsModel& model, const BrowserProfile& profile, const std::string& shown,
                            bool current) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    auto* name = Gtk::make_managed<Gtk::Label>(shown);
    name->set_use_markup(false);
    name->set_use_underline(false);
    name->set_xalign(0);
    name->set_hexpand(true);
    name->set_ellipsize(Pango::EllipsizeMode::END);
    box->append(*name);
    if (current) {
        auto* mark = Gtk::make_managed<Gtk::Label>("Current");
        mark->add_css_class("dim-label");
        box->append(*mark);
    } else {
        auto* button = Gtk::make_managed<Gtk::Button>("Switch");
        button->set_valign(Gtk::Align::CENTER);
        // The button's accessible name comes from profileSwitchLabel of the shown name, not from
        // its visible text "Switch".
        std::string label = profileSwitchLabel(shown);
        gtk_accessible_update_property(GTK_ACCESSIBLE(button->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                       label.c_str(), -1);
        // The id is copied into the handler, so the button switches to the profile it was built
        // for even after the vector it came from is replaced.
        button->signal_clicked().connect([&model, id = profile.id] { model.switchProfile(id); });
        box->append(*button);
    }
    auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
    // Neither activatable nor focusable, so the keyboard focus goes to the row's Switch button
    // rather than to the row itself.
    row->set_activatable(false);
    row->set_focusable(false);
    row->set_child(*box);
    return row;
}

// A field and its button in one row; the field shows the draft and reports the user's edits.
struct DraftRow {
    Gtk::Entry* field;
    Gtk::Button* button;
};

DraftRow draftRow(SettingsForm& form, Gtk::ListBox& section, const std::string& buttonTitle,
                  std::function<const std::string&()> draft, std::function<void(std::string)> edit,
                  std::function<bool()> enabled, std::function<void()> submit) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    box->set_valign(Gtk::Align::CENTER);
    auto* field = Gtk::make_managed<Gtk::Entry>();
    field->set_hexpand(true);
    field->set_placeholder_text("Profile name");
    gtk_accessible_update_property(GTK_ACCESSIBLE(field->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   "Profile name", -1);
    auto* button = Gtk::make_managed<Gtk::Button>(buttonTitle);
    box->append(*field);
    box->append(*button);
    form.addRow(section, *box, [field, button, draft, enabled] {
        // Only a change from elsewhere (a refill, a success) is put into the field.
        if (std::string(field->get_text()) != draft())
            field->set_text(draft());
        button->set_sensitive(enabled());
    });
    field->signal_changed().connect([field, draft, edit] {
        // Comparing first stops the refresher's set_text from echoing back as an edit: the text it
        // writes already equals the draft, so edit() is not called again.
        if (std::string(field->get_text()) != draft())
            edit(field->get_text());
    });
    // Return submits whatever the button shows: the operation explains a refusal.
    field->signal_activate().connect(submit);
    button->signal_clicked().connect(submit);
    return {field, button};
}

} // namespace

void buildProfilesPane(SettingsForm& form) {
    SettingsModel& model = form.model();

    Gtk::ListBox& browsing = form.addSection("Browsing profiles");
    form.addNote(browsing,
                 "Each profile keeps its own tabs, history, bookmarks, settings, extensions and website "
                 "data. Pages reload when you switch back.");
    auto built = std::make_shared<ProfileRows>();
    form.addRefresher([&model, &browsing, built] {
        std::vector<BrowserProfile> profiles = model.profiles().all();
        platform::Uuid selected = model.profiles().selected().id;
        // An empty row list always forces a build, so the first refresh never matches against the
        // default-constructed record.
        if (!built->rows.empty() && profiles == built->profiles && selected == built->selected)
            return;
        for (Gtk::ListBoxRow* row : built->rows)
            browsing.remove(*row);
        built->rows.clear();
        // The names are computed over the whole list at once, one per profile at the same index.
        std::vector<std::string> shown = profileRowNames(profiles);
        for (std::size_t position = 0; position < profiles.size(); ++position) {
            const BrowserProfile& profile = profiles[position];
            Gtk::ListBoxRow* row = profileRow(model, profile, shown[position], profile.id == selected);
            // Inserting at the profile's index, rather than appending, puts the profile rows in
            // catalogue order ahead of any rows the section already held.
            browsing.insert(*row, static_cast<int>(position));
            built->rows.push_back(row);
        }
        built->profiles = std::move(profiles);
        built->selected = selected;
    });

    Gtk::ListBox& create = form.addSection("New profile");
    draftRow(
        form, create, "Create", [&model]() -> const std::string& { return model.newProfileName(); },
        [&model](std::string text) { model.setNewProfileName(std::move(text)); },
        [&model] { return textEntered(model.newProfileName()); }, [&model] { model.createProfile(); });

    Gtk::ListBox& rename = form.addSection("Rename current profile");
    draftRow(
        form, rename, "Save", [&model]() -> const std::string& { return model.changedProfileName(); },
        [&model](std::string text) { model.setChangedProfileName(std::move(text)); },
        [&model] {
            // Save is sensitive only while the draft differs from the current profile's displayed
            // name, since an unchanged name has nothing to save.
            return model.changedProfileName() != profileDisplayName(model.profiles().selected().name);
        },
        [&model] { model.renameProfile(); });
    form.addRefresher([&model, &rename] {
        // Rerun on every refresh, because switching profiles changes whether the built-in profile
        // is current.
        SettingsForm::setSectionVisible(rename,
                                        model.profiles().selected().id != BrowserProfile::primaryID());
    });
}
