#include "settings/SettingsExtensionsPane.h"

#include <memory>

#include <gtk/gtk.h>
#include <sigc++/adaptors/track_obj.h>

#include "platform/Features.h"
#include "settings/SettingsForm.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsPaneRows.h"

namespace {

// The extension rows as last built, and the list they were built from.
struct ExtensionRows {
    std::vector<SettingsExtension> shown;
    std::vector<Gtk::ListBoxRow*> rows;
    std::vector<Gtk::Switch*> toggles;
    // Set while the switches are being set from the list, so that is not taken for the user.
    bool updating = false;
};

void setAccessibleLabel(Gtk::Widget& widget, const std::string& label) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   label.c_str(), -1);
}

// One installed extension: its name, its switch and its Remove… button. The row keeps the
// copy it was built from; the switch only asks the shell, and shows the host's answer when
// the list is read again.
Gtk::ListBoxRow* extensionRow(SettingsModel& model, const SettingsExtension& extension,
                              const std::shared_ptr<ExtensionRows>& built, Gtk::Switch*& toggleOut) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    // Names come from manifests: plain text, never markup or a mnemonic.
    auto* name = Gtk::make_managed<Gtk::Label>(extension.name);
    name->set_use_markup(false);
    name->set_use_underline(false);
    name->set_xalign(0);
    name->set_hexpand(true);
    name->set_ellipsize(Pango::EllipsizeMode::END);
    box->append(*name);

    auto* toggle = Gtk::make_managed<Gtk::Switch>();
    toggle->set_valign(Gtk::Align::CENTER);
    toggle->set_active(extension.enabled);
    setAccessibleLabel(*toggle, extension.name);
    std::weak_ptr<ExtensionRows> rows = built;
    toggle->property_active().signal_changed().connect([&model, toggle, rows, id = extension.id] {
        auto held = rows.lock();
        if (!held || held->updating)
            return;
        if (const auto& setEnabled = model.actions().setExtensionEnabled)
            setEnabled(id, toggle->get_active() ? ExtensionEnabled::yes : ExtensionEnabled::no);
    });
    box->append(*toggle);

    auto* remove = Gtk::make_managed<Gtk::Button>("Remove\u2026");
    remove->set_valign(Gtk::Align::CENTER);
    setAccessibleLabel(*remove, extensionRemoveLabel(extension.name));
    remove->signal_clicked().connect(
        [&model, extension] { model.requestConfirmation(SettingsConfirmation::removeExtension(extension)); });
    box->append(*remove);

    auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
    row->set_activatable(false);
    row->set_focusable(false);
    row->set_name(extension.id);
    row->set_child(*box);
    toggleOut = toggle;
    return row;
}

void buildInstalledList(SettingsForm& form) {
    SettingsModel& model = form.model();
    Gtk::ListBox& installed = form.addSection("Installed extensions");
    Gtk::Label& none = form.addNote(installed, "No extensions installed");
    Gtk::Widget* noneRow = none.get_parent();
    auto built = std::make_shared<ExtensionRows>();
    form.addRefresher([&model, &installed, noneRow, built] {
        const std::vector<SettingsExtension>& extensions = model.extensions();
        noneRow->set_visible(extensions.empty());
        if (extensions != built->shown) {
            for (Gtk::ListBoxRow* row : built->rows)
                installed.remove(*row);
            built->rows.clear();
            built->toggles.clear();
            for (const SettingsExtension& extension : extensions) {
                Gtk::Switch* toggle = nullptr;
                Gtk::ListBoxRow* row = extensionRow(model, extension, built, toggle);
                installed.append(*row);
                built->rows.push_back(row);
                built->toggles.push_back(toggle);
            }
            built->shown = extensions;
        }
    });
    // The list read again, even unchanged (after a failed enable, say): every switch goes
    // back to what it says, whatever the user turned it to meanwhile. Other changes of the
    // window leave a switch the user just turned alone until the host answers.
    model.changed().connect(sigc::track_obj(
        [built](SettingsModel::Change change) {
            if (change != SettingsModel::Change::extensions)
                return;
            built->updating = true;
            for (std::size_t i = 0; i < built->toggles.size(); ++i)
                built->toggles[i]->set_active(built->shown[i].enabled);
            built->updating = false;
        },
        form));
}

} // namespace

void buildExtensionsPane(SettingsForm& form) {
    if (!platform::features::webExtensions) {
        auto* text = Gtk::make_managed<Gtk::Label>("Extensions require macOS 15.4 or later.");
        text->set_xalign(0);
        text->set_wrap(true);
        form.append(*text);
        return;
    }
    SettingsModel& model = form.model();
    Gtk::ListBox& install = form.addSection("Install");
    // The closures are read when pressed; an unset one does nothing.
    form.addButton(
        install, "Install from Chrome Web Store\u2026", [] { return true; },
        [&model] {
            if (model.actions().installFromStore)
                model.actions().installFromStore();
        });
    form.addButton(
        install, "Install Unpacked Extension\u2026", [] { return true; },
        [&model] {
            if (model.actions().installUnpacked)
                model.actions().installUnpacked();
        });
    buildInstalledList(form);
}
