/*
 * Builds the Extensions menu's rows and turns them into a Gio menu model and action group. `rows`
 * produces plain `ExtensionMenuRow` values, and `fill` rebuilds the menu and the group from them.
 * `fill` names each action by its kind or its row index, splits sections at separator rows, and
 * returns each row that has a detail as a `CustomItem` for the popover. `label` and `runDetail`
 * format text for those rows, and `nextCustomRow` is state shared by every fill in the process.
 */
#include "extensions/ExtensionMenu.h"

#include <giomm/menuitem.h>
#include <giomm/simpleaction.h>

#include "extensions/PasswordExtension.h"

namespace ExtensionMenu {

// Example: two entries, one of them loaded, and no password entry gives three install rows, the
// separator, and a run row and a remove row per entry: eight rows. The run row of the unloaded
// entry is disabled.
std::vector<ExtensionMenuRow> rows(const std::vector<ExtensionEntry>& entries,
                                   const std::map<std::string, std::optional<std::string>>& loaded) {
    using Action = ExtensionMenuRow::Action;
    std::vector<ExtensionMenuRow> out;
    out.push_back({Action::installFromStore, "Install from Chrome Web Store…", "", true});
    out.push_back({Action::installUnpacked, "Install Unpacked Extension…", "", true});
    bool hasPasswords = false;
    for (const auto& entry : entries)
        hasPasswords = hasPasswords || entry.id == PasswordExtension::extensionID;
    if (!hasPasswords)
        out.push_back({Action::installPasswords, "Install iCloud Passwords…", "", true});
    out.push_back({std::nullopt, "", "", true});
    for (const auto& entry : entries) {
        auto found = loaded.find(entry.id);
        bool isLoaded = found != loaded.end();
        // Only a loaded entry passes its display name to the title; an unloaded one passes
        // nothing.
        std::string title = ExtensionEntries::title(entry, isLoaded ? found->second : std::nullopt);
        out.push_back({Action::run, title, entry.id, isLoaded});
        // The remove row stays enabled whether or not the entry is loaded.
        out.push_back({Action::remove, "Remove " + title, entry.id, true});
    }
    return out;
}

// Doubles each underscore, so "a_b" becomes "a__b" and the menu shows a single underscore instead
// of taking it as a mnemonic mark.
std::string label(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '_')
            out += '_';
        out += c;
    }
    return out;
}

// Example: title "Open" with badge "3" gives the title, a dash, then the quoted badge. An empty
// title gives only the badge part, and an empty badge gives the title unchanged.
std::string runDetail(const std::string& title, const std::string& badge) {
    if (badge.empty())
        return title;
    std::string shown = "Badge “" + badge + "”";
    return title.empty() ? shown : title + " — " + shown;
}

namespace {
// Custom rows are named for the whole life of the process: a popover keeps the rows of
// earlier fills, so a name is never used twice.
std::size_t nextCustomRow = 0;

// Callers must pass a row with an action, since it is dereferenced here; `fill` handles separators
// before calling. `index` counts separators too, so run and remove names are unique within one
// fill.
std::string actionName(const ExtensionMenuRow& row, std::size_t index) {
    switch (*row.action) {
    case ExtensionMenuRow::Action::installFromStore:
        return "install-from-store";
    case ExtensionMenuRow::Action::installUnpacked:
        return "install-unpacked";
    case ExtensionMenuRow::Action::installPasswords:
        return "install-passwords";
    case ExtensionMenuRow::Action::run:
        // Ids are not always valid action names, so entries are named by their row.
        return "run-" + std::to_string(index);
    case ExtensionMenuRow::Action::remove:
        return "remove-" + std::to_string(index);
    }
    return {};
}
} // namespace

std::vector<CustomItem> fill(Gio::Menu& menu, Gio::SimpleActionGroup& group,
                             const std::vector<ExtensionMenuRow>& rows,
                             std::function<void(const ExtensionMenuRow&)> activate) {
    std::vector<CustomItem> custom;
    // The menu and every action of the group are cleared first, so no name from an earlier fill
    // stays active.
    menu.remove_all();
    for (const auto& name : group.list_actions())
        group.remove_action(name);
    auto section = Gio::Menu::create();
    // One shared callback serves every action. Each handler keeps its own copy of its row, so it
    // still works after `rows` goes away.
    auto shared = std::make_shared<std::function<void(const ExtensionMenuRow&)>>(std::move(activate));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        // A separator closes the current section and starts a new one.
        if (!row.action) {
            menu.append_section(section);
            section = Gio::Menu::create();
            continue;
        }
        std::string name = actionName(row, i);
        auto action = Gio::SimpleAction::create(name);
        action->set_enabled(row.enabled);
        action->signal_activate().connect([shared, row](const Glib::VariantBase&) {
            if (*shared)
                (*shared)(row);
        });
        group.add_action(action);
        std::string detailed = std::string(actionPrefix) + "." + name;
        auto item = Gio::MenuItem::create(label(row.title), detailed);
        if (!row.detail.empty()) {
            // The counter is never reset, so a custom id is never used twice while the process
            // runs.
            std::string id = "extension-row-" + std::to_string(nextCustomRow++);
            item->set_attribute_value("tooltip", Glib::Variant<Glib::ustring>::create(row.detail));
            item->set_attribute_value("custom", Glib::Variant<Glib::ustring>::create(id));
            custom.push_back({id, row.title, row.detail, detailed});
        }
        section->append_item(item);
    }
    // The last section is appended only if it holds items.
    if (section->get_n_items() > 0)
        menu.append_section(section);
    return custom;
}

} // namespace ExtensionMenu
