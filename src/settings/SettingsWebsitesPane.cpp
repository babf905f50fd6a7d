/*
 * Builds the Websites pane: a Defaults section of global switches and permission pickers, then an
 * Exceptions section where a host is added, picked and edited. Controls read the preferences
 * through getters that the form calls on refresh, and write them back through the model's edit
 * functions. The exception editor follows editedHost(): the model's selected website, counted only
 * while the preferences still hold an entry for it. Refreshers show or hide the rows that depend
 * on that state. Shared state captured by the handlers keeps what was last drawn, so a press acts
 * on what the user saw.
 */
#include "settings/SettingsWebsitesPane.h"

#include <memory>

#include <gtk/gtk.h>
#include <gtkmm/stringlist.h>

#include "platform/Features.h"
#include "settings/SettingsForm.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsPaneRows.h"

namespace {

using Values = BrowserPreferences;

std::size_t ruleRow(SiteRule rule) {
    // A rule's row is its enum value; ruleOfRow maps back through allCases(), so the two agree as
    // long as allCases() lists the values in enum order.
    return static_cast<std::size_t>(static_cast<SiteRule::Value>(rule));
}

SiteRule ruleOfRow(std::size_t row) {
    // at() rejects a row past the last case instead of reading beyond it.
    return SiteRule::allCases().at(row);
}

// A permission picker over one global device rule.
void addDefaultPermission(SettingsForm& form, Gtk::ListBox& section, const std::string& title,
                          SiteRule Values::*field) {
    SettingsModel& model = form.model();
    // field selects the preference the picker reads and writes, so camera, microphone and location
    // share this code.
    form.addPicker(
        section, title, permissionRows("Ask"),
        [&model, field]() -> std::optional<std::size_t> { return ruleRow(model.store().values().*field); },
        [&model, field](std::size_t row) {
            model.editPreferences([&](Values& values) { values.*field = ruleOfRow(row); });
        });
}

// The ListBox row holding a control, for showing or hiding it with the editor.
Gtk::Widget* rowOf(Gtk::Widget& control) {
    Gtk::Widget* widget = &control;
    // Climbs from the control to its nearest ListBoxRow ancestor, and yields null if there is
    // none.
    while (widget && !dynamic_cast<Gtk::ListBoxRow*>(widget))
        widget = widget->get_parent();
    return widget;
}

// The host whose editor is shown, if any: the selection, while it names an entry.
std::optional<std::string> editedHost(const SettingsModel& model) {
    const std::optional<std::string>& selected = model.selectedWebsite();
    // The selection can outlive its entry, for example after a removal; then no editor is shown
    // and the getters fall back to their defaults.
    if (selected && model.store().values().websites.contains(*selected))
        return selected;
    return std::nullopt;
}

void buildDefaults(SettingsForm& form) {
    SettingsModel& model = form.model();
    Gtk::ListBox& defaults = form.addSection("Defaults");
    // Each pair's member pointer is captured by value, so both toggles share the same getter and
    // setter code.
    for (auto [label, field] : {std::pair{"Allow JavaScript", &Values::javaScript},
                                std::pair{"Allow automatic pop-up windows", &Values::popups}})
        form.addToggle(
            defaults, label, [&model, field] { return model.store().values().*field; },
            [&model, field](bool on) { model.editPreferences([&](Values& values) { values.*field = on; }); });
    form.addPicker(
        defaults, "Media autoplay in new tabs", optionTitles<Autoplay>(),
        [&model]() -> std::optional<std::size_t> {
            // The row is the Autoplay enum value, mapped back through Autoplay::allCases() when
            // the user picks one.
            return static_cast<std::size_t>(static_cast<Autoplay::Value>(model.store().values().autoplay));
        },
        [&model](std::size_t row) {
            model.editPreferences([&](Values& values) { values.autoplay = Autoplay::allCases().at(row); });
        });
    addDefaultPermission(form, defaults, "Camera", &Values::camera);
    addDefaultPermission(form, defaults, "Microphone", &Values::microphone);
    // The Location picker is added only when the platform feature is on; otherwise that preference
    // has no control here.
    if (platform::features::locationSettings)
        addDefaultPermission(form, defaults, "Location", &Values::location);
}

// The host field with its Add button, and "Use Current Website" while the shell names a host.
void buildHostRows(SettingsForm& form, Gtk::ListBox& section) {
    SettingsModel& model = form.model();
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    box->set_valign(Gtk::Align::CENTER);
    auto* field = Gtk::make_managed<Gtk::Entry>();
    field->set_hexpand(true);
    field->set_placeholder_text(websiteSample);
    gtk_accessible_update_property(GTK_ACCESSIBLE(field->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Hostname",
                                   -1);
    auto* add = Gtk::make_managed<Gtk::Button>("Add");
    box->append(*Gtk::make_managed<Gtk::Label>("Hostname"));
    box->append(*field);
    box->append(*add);
    // A refresh puts the draft into the field only when they differ, so a refresh after each
    // keystroke leaves the text and its cursor alone. Add is sensitive only while text is entered.
    form.addRow(section, *box, [&model, field, add] {
        if (std::string(field->get_text()) != model.websiteDraft())
            field->set_text(model.websiteDraft());
        add->set_sensitive(textEntered(model.websiteDraft()));
    });
    field->signal_changed().connect([&model, field] {
        // Text set by the refresher already equals the draft, so it is not written back.
        if (std::string(field->get_text()) != model.websiteDraft())
            model.setWebsiteDraft(field->get_text());
    });
    // Return is not held back by the button's state: the message explains a refusal.
    field->signal_activate().connect([&model] { model.addWebsite(); });
    add->signal_clicked().connect([&model] { model.addWebsite(); });

    // The host given when the pane was last drawn; the press does not ask again.
    auto current = std::make_shared<std::optional<std::string>>();
    auto* useCurrent = Gtk::make_managed<Gtk::Button>("Use Current Website");
    useCurrent->set_halign(Gtk::Align::START);
    form.addRow(section, *useCurrent);
    Gtk::Widget* useCurrentRow = rowOf(*useCurrent);
    form.addRefresher([&model, current, useCurrentRow] {
        *current = model.actions().currentHost ? model.actions().currentHost() : std::nullopt;
        useCurrentRow->set_visible(current->has_value());
    });
    useCurrent->signal_clicked().connect([&model, current] {
        if (*current)
            model.addCurrentWebsite(**current);
    });
}

// The Website picker: "Choose a website", then the keys in code-point order.
void buildWebsitePicker(SettingsForm& form, Gtk::ListBox& section) {
    SettingsModel& model = form.model();
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    auto* label = Gtk::make_managed<Gtk::Label>("Website");
    label->set_xalign(0);
    label->set_hexpand(true);
    // Position 0 is the placeholder, so the host at index i of keys sits at position i + 1.
    auto list = Gtk::StringList::create({"Choose a website"});
    auto* picker = Gtk::make_managed<Gtk::DropDown>(list);
    picker->set_valign(Gtk::Align::CENTER);
    box->append(*label);
    box->append(*picker);
    form.addRow(section, *box);
    Gtk::Widget* row = rowOf(*box);
    // keys mirrors the list items after the placeholder; updating marks changes the refresher
    // makes, which the selection handler must ignore.
    struct State {
        std::vector<std::string> keys;
        bool updating = false;
    };
    auto state = std::make_shared<State>();
    form.addRefresher([&model, list, picker, row, state] {
        std::vector<std::string> keys;
        // The map orders its keys bytewise, which for UTF-8 is code-point order.
        for (const auto& [key, rules] : model.store().values().websites)
            keys.push_back(key);
        row->set_visible(!keys.empty());
        state->updating = true;
        if (keys != state->keys) {
            std::vector<Glib::ustring> texts(keys.begin(), keys.end());
            // splice replaces every item after the placeholder with the new keys. It runs only
            // when the keys change, so other refreshes leave the list alone.
            list->splice(1, list->get_n_items() - 1, texts);
            state->keys = keys;
        }
        guint position = 0;
        if (std::optional<std::string> host = editedHost(model))
            position = static_cast<guint>(std::find(keys.begin(), keys.end(), *host) - keys.begin()) + 1;
        if (picker->get_selected() != position)
            picker->set_selected(position);
        state->updating = false;
    });
    picker->property_selected().signal_changed().connect([&model, picker, state] {
        guint position = picker->get_selected();
        // GTK_INVALID_LIST_POSITION means no item is selected; it is not a choice and changes
        // nothing.
        if (state->updating || position == GTK_INVALID_LIST_POSITION)
            return;
        if (position == 0)
            model.setSelectedWebsite(std::nullopt);
        else if (position <= state->keys.size())
            model.setSelectedWebsite(state->keys[position - 1]);
    });
}

// The editor of the chosen entry, shown only while there is one.
void buildRulesEditor(SettingsForm& form, Gtk::ListBox& section) {
    SettingsModel& model = form.model();
    std::vector<Gtk::Widget*> rows;
    // addRule captures rows by reference while the vector is filled; the refresher below copies
    // the finished vector.
    auto addRule = [&](const std::string& title, SiteRule WebsiteRules::*field) {
        Gtk::DropDown& picker = form.addPicker(
            section, title, permissionRows("Use default"),
            [&model, field]() -> std::optional<std::size_t> {
                std::optional<std::string> host = editedHost(model);
                // With no host, the picker shows the row of SiteRule::inherited.
                return ruleRow(host ? model.websiteRules(*host).*field : SiteRule(SiteRule::inherited));
            },
            [&model, field](std::size_t row) {
                // The edit goes to the host edited at the moment of the change; with none, the
                // change is dropped.
                if (std::optional<std::string> host = editedHost(model))
                    model.editWebsiteRules(*host,
                                           [&](WebsiteRules& rules) { rules.*field = ruleOfRow(row); });
            });
        rows.push_back(rowOf(picker));
    };
    addRule("JavaScript", &WebsiteRules::javaScript);
    addRule("Pop-ups", &WebsiteRules::popups);
    addRule("Camera", &WebsiteRules::camera);
    addRule("Microphone", &WebsiteRules::microphone);
    if (platform::features::locationSettings)
        addRule("Location", &WebsiteRules::location);

    Gtk::DropDown& zoom = form.addPicker(
        section, "Page zoom", websiteZoomRows(),
        [&model]() -> std::optional<std::size_t> {
            std::optional<std::string> host = editedHost(model);
            // No host, or no zoom stored for it, passes nullopt to websiteZoomRow.
            return websiteZoomRow(host ? model.websiteRules(*host).pageZoom : std::nullopt);
        },
        [&model](std::size_t row) {
            if (std::optional<std::string> host = editedHost(model))
                model.editWebsiteRules(*host,
                                       [&](WebsiteRules& rules) { rules.pageZoom = websiteZoom(row); });
        });
    rows.push_back(rowOf(zoom));
    Gtk::Switch& http = form.addToggle(
        section, "Allow HTTP connections",
        [&model] {
            std::optional<std::string> host = editedHost(model);
            return host && model.websiteRules(*host).allowHTTP;
        },
        [&model](bool on) {
            if (std::optional<std::string> host = editedHost(model))
                model.editWebsiteRules(*host, [&](WebsiteRules& rules) { rules.allowHTTP = on; });
        });
    rows.push_back(rowOf(http));

    // The host whose editor is drawn is the one removed, whatever happens meanwhile.
    auto shown = std::make_shared<std::optional<std::string>>();
    Gtk::Button& remove = form.addButton(
        section, "Remove Exception", [] { return true; },
        [&model, shown] {
            if (*shown)
                model.removeWebsite(**shown);
        });
    remove.add_css_class("destructive-action");
    rows.push_back(rowOf(remove));
    // One refresher shows or hides all the editor rows together and records the host that the
    // Remove button will act on.
    form.addRefresher([&model, rows, shown] {
        *shown = editedHost(model);
        for (Gtk::Widget* row : rows)
            row->set_visible(shown->has_value());
    });
}

} // namespace

void buildWebsitesPane(SettingsForm& form) {
    // Defaults come first, then the exceptions section with the host field, the picker, the editor
    // and, last, the note.
    buildDefaults(form);
    Gtk::ListBox& exceptions = form.addSection("Exceptions by hostname");
    buildHostRows(form, exceptions);
    buildWebsitePicker(form, exceptions);
    buildRulesEditor(form, exceptions);
    form.addNote(exceptions, "Rules apply to the exact hostname. Reload a page to apply JavaScript changes.");
}
