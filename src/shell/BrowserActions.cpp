/*
 * Builds the application's "browser." action group and its menus. `install` turns a table of
 * command functions into actions, disabled wherever a function is unset, and binds keys from one
 * glyph table. `buildMenus` builds the menu bar and the window's "more" menu, which name those
 * actions. The history, bookmark, phone-tab and extension lists are not filled up front: `fill`
 * refills each one as it opens, either through a Boolean submenu action or through
 * `moreMenuOpening`. Rows in those lists are custom-drawn: `rowEntry` tags each item with a fresh
 * id, and `menuNeedsUpdate` hands the collected row content to `onCustomRows`.
 */
#include "shell/BrowserActions.h"

#include <map>

#include "data/CloudTabsReader.h"
#include "extensions/ExtensionHost.h"
#include "platform/toolkit/Shortcuts.h"

namespace {

// At most this many history or bookmark records appear in a list, taken from the front of the
// stored order.
constexpr std::size_t recordsShown = 30;
// At most this many cloud tabs are listed.
constexpr std::size_t cloudTabsShown = 100;

// Key equivalents of the "browser." actions, written with the design's modifier signs;
// the same table gives the accelerators and the labels people read.
const std::map<std::string, std::vector<std::string>>& shortcutTable() {
    // Built once on first use and shared by `acceleratorFor`, `install` and the menu items. Each
    // glyph string that converts becomes a key for its action, so next and previous tab each
    // answer to two keys. Only the first string is shown on a label.
    static const std::map<std::string, std::vector<std::string>> table = {
        {"showSettings", {"⌘,"}},
        {"quit", {"⌘Q"}},
        {"minimize", {"⌘M"}},
        {"hide", {"⌘H"}},
        {"newTab", {"⌘T"}},
        {"newPrivateTab", {"⌥⌘T"}},
        {"closeTab", {"⌘W"}},
        {"reopenClosedTab", {"⇧⌘T"}},
        {"addBookmark", {"⌘D"}},
        {"focusAddress", {"⌘L"}},
        {"reloadPage", {"⌘R"}},
        {"toggleReader", {"⇧⌘R"}},
        {"goBack", {"⌘["}},
        {"goForward", {"⌘]"}},
        {"selectNextTab", {"⌘}", "⌃Tab"}},
        {"selectPreviousTab", {"⌘{", "⌃⇧Tab"}},
    };
    return table;
}

// The accel attribute only tells the menu what to draw. The key itself is bound in `install`, and
// an action missing from the table shows no key.
Glib::RefPtr<Gio::MenuItem> item(const std::string& label, const std::string& action) {
    auto entry = Gio::MenuItem::create(label, "browser." + action);
    std::string accel = BrowserActions::acceleratorFor(action);
    if (!accel.empty())
        entry->set_attribute_value("accel", Glib::Variant<Glib::ustring>::create(accel));
    return entry;
}

// An item that only shows its shortcut: the key itself stays with the focused field or
// page (undo, cut, copy, paste and select all belong to them).
Glib::RefPtr<Gio::MenuItem> labelOnly(const std::string& label, const std::string& action,
                                      const char* glyphs) {
    // `install` adds these actions with no command, so the items show disabled, and the key
    // reaches the focused widget instead of an action.
    auto entry = Gio::MenuItem::create(label, "browser." + action);
    if (auto accel = platform::shortcuts::accelerator(glyphs))
        entry->set_attribute_value("accel", Glib::Variant<Glib::ustring>::create(*accel));
    return entry;
}

Glib::RefPtr<Gio::Menu> section(std::initializer_list<Glib::RefPtr<Gio::MenuItem>> items) {
    auto menu = Gio::Menu::create();
    for (const auto& entry : items)
        menu->append_item(entry);
    return menu;
}

// A list's own command; its key is shown in the menus where the command lives.
Glib::RefPtr<Gio::MenuItem> command(const std::string& title, const std::string& action) {
    return Gio::MenuItem::create(title, "browser." + action);
}

} // namespace

BrowserActions::BrowserActions(Glib::RefPtr<Gtk::Application> application,
                               std::function<ProfileContext*()> profile)
    : application_(std::move(application)), profile_(std::move(profile)) {}

// Returns the first glyph string's accelerator. It returns an empty string when the action has no
// entry, the list is empty or the shortcut parser rejects the string. For example, `selectNextTab`
// yields only the accelerator for "⌘}", so "⌃Tab" works but is never shown.
std::string BrowserActions::acceleratorFor(const std::string& action) {
    auto found = shortcutTable().find(action);
    if (found == shortcutTable().end() || found->second.empty())
        return {};
    return platform::shortcuts::accelerator(found->second.front()).value_or("");
}

// A null command still gets an action, so the menus can name it, but the action is disabled. The
// handler's own check also keeps an activation from calling an empty function.
void BrowserActions::add(const std::string& name, const std::function<void()>& command) {
    auto action = group_->add_action(name, life_.guard([command] {
        if (command)
            command();
    }));
    // A command that would do nothing shows disabled in every menu that names it.
    action->set_enabled(bool(command));
}

// Each name here must match the string after "browser." in the menus and the shortcut table. A
// name missing here leaves that item and its keys with no action to run.
void BrowserActions::install(const BrowserCommands& commands) {
    add("about", commands.about);
    add("quit", commands.quit);
    add("hide", commands.hide);
    add("minimize", commands.minimize);
    add("zoom", commands.zoom);
    add("newTab", commands.newTab);
    add("newPrivateTab", commands.newPrivateTab);
    add("closeTab", commands.closeTab);
    add("reopenClosedTab", commands.reopenClosedTab);
    add("addBookmark", commands.addBookmark);
    add("openPasswords", commands.openPasswords);
    add("focusAddress", commands.focusAddress);
    add("reloadPage", commands.reloadPage);
    add("goHome", commands.goHome);
    add("toggleReader", commands.toggleReader);
    add("goBack", commands.goBack);
    add("goForward", commands.goForward);
    add("selectNextTab", commands.selectNextTab);
    add("selectPreviousTab", commands.selectPreviousTab);
    add("openSafari", commands.openSafari);
    add("showSettings", commands.showSettings);
    add("showProfiles", commands.showProfiles);
    // The edit items only show the keys the focused field or page handles itself.
    for (const char* name : {"undo", "redo", "cut", "copy", "paste", "selectAll"})
        add(name, {});
    // The parameterised actions are built by hand because `add` makes only parameterless ones.
    // Their handlers unwrap the variant and pass it on. With a null command, the action stays
    // enabled and does nothing.
    auto openMenu = Gio::SimpleAction::create("openMenuURL", Glib::VARIANT_TYPE_STRING);
    openMenu->signal_activate().connect(
        life_.guard([command = commands.openMenuURL](const Glib::VariantBase& parameter) {
            if (command)
                command(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(parameter).get());
        }));
    group_->add_action(openMenu);
    // Typed as int32 so that the detailed names "selectTabByNumber(1)" to "(9)" below can target
    // it.
    auto byNumber = Gio::SimpleAction::create("selectTabByNumber", Glib::VARIANT_TYPE_INT32);
    byNumber->signal_activate().connect(
        life_.guard([command = commands.selectTabByNumber](const Glib::VariantBase& parameter) {
            if (command)
                command(Glib::VariantBase::cast_dynamic<Glib::Variant<int>>(parameter).get());
        }));
    group_->add_action(byNumber);

    // Glyph strings the converter cannot read are skipped. An action whose strings all fail gets
    // an empty list, which leaves it with no keys.
    for (const auto& [action, glyphs] : shortcutTable()) {
        std::vector<Glib::ustring> accels;
        for (const auto& g : glyphs)
            if (auto accel = platform::shortcuts::accelerator(g))
                accels.push_back(*accel);
        application_->set_accels_for_action("browser." + action, accels);
    }
    // Control with a digit from one to nine selects that tab. The detailed action name carries the
    // number as the action's parameter.
    for (int n = 1; n <= 9; ++n)
        application_->set_accels_for_action("browser.selectTabByNumber(" + std::to_string(n) + ")",
                                            {"<Control>" + std::to_string(n)});
}

// Each call makes a new menu bar and refills the "more" menu. The dynamic submenus get new actions
// under new names, because `dynamicMenus_` only counts up.
void BrowserActions::buildMenus() {
    menuBar_ = Gio::Menu::create();

    auto appMenu = Gio::Menu::create();
    appMenu->append_section(section({item("About Vannic Ostrel Browser", "about")}));
    appMenu->append_section(section({item("Settings…", "showSettings"), item("Profiles…", "showProfiles")}));
    appMenu->append_section(section({item("Hide Vannic Ostrel Browser", "hide")}));
    appMenu->append_section(section({item("Quit Vannic Ostrel Browser", "quit")}));
    menuBar_->append_submenu("Vannic Ostrel Browser", appMenu);

    auto file = Gio::Menu::create();
    file->append_section(
        section({item("New Tab", "newTab"), item("New Private Tab", "newPrivateTab"),
                 item("Close Tab", "closeTab"), item("Reopen Closed Tab", "reopenClosedTab")}));
    file->append_section(
        section({item("Bookmark This Page", "addBookmark"), item("Open Passwords App", "openPasswords")}));
    menuBar_->append_submenu("File", file);

    auto edit = Gio::Menu::create();
    edit->append_section(section({labelOnly("Undo", "undo", "⌘Z"), labelOnly("Redo", "redo", "⇧⌘Z")}));
    edit->append_section(
        section({labelOnly("Cut", "cut", "⌘X"), labelOnly("Copy", "copy", "⌘C"),
                 labelOnly("Paste", "paste", "⌘V"), labelOnly("Select All", "selectAll", "⌘A")}));
    menuBar_->append_submenu("Edit", edit);

    auto view = Gio::Menu::create();
    view->append_section(section({item("Address Bar", "focusAddress"), item("Reload", "reloadPage"),
                                  item("Home", "goHome"), item("Toggle Reader", "toggleReader")}));
    view->append_section(section({item("Back", "goBack"), item("Forward", "goForward")}));
    menuBar_->append_submenu("View", view);

    // These four lists start empty and get a submenu action from `dynamicSubmenu`, so the menu bar
    // refills each one as it opens.
    for (const char* title : {"History", "Bookmarks", "iPhone Tabs", "Extensions"})
        menuBar_->append_item(dynamicSubmenu(title, Gio::Menu::create()));

    auto windowMenu = Gio::Menu::create();
    windowMenu->append_section(section({item("Minimize", "minimize"), item("Zoom", "zoom")}));
    windowMenu->append_section(
        section({item("Show Next Tab", "selectNextTab"), item("Show Previous Tab", "selectPreviousTab")}));
    menuBar_->append_submenu("Window", windowMenu);
    application_->set_menubar(menuBar_);

    // The window's title bar is the tab strip and shows no menu bar, so the "more" menu
    // carries the menu bar's commands: its menus as submenus and the application's items.
    auto menus = Gio::Menu::create();
    // The same menu objects as in the menu bar are appended again, so both places show one model.
    menus->append_submenu("File", file);
    menus->append_submenu("Edit", edit);
    menus->append_submenu("View", view);
    menus->append_submenu("Window", windowMenu);
    auto application =
        section({item("Profiles…", "showProfiles"), item("About Vannic Ostrel Browser", "about"),
                 item("Hide Vannic Ostrel Browser", "hide"), item("Quit Vannic Ostrel Browser", "quit")});

    // Cleared first so that a repeated call does not append its sections after the earlier ones.
    moreMenu_->remove_all();
    moreMenu_->append_section(
        section({item("New Tab", "newTab"), item("New Private Tab", "newPrivateTab"),
                 item("Settings…", "showSettings"), item("Reopen Closed Tab", "reopenClosedTab")}));
    // The popover of the "more" menu asks for a submenu only the first time it opens: once
    // closed from inside a submenu (an item chosen, Escape, a click outside), it never asks
    // again. So these lists are filled each time the "more" menu opens.
    auto lists = Gio::Menu::create();
    // Rebuilt alongside the menus, pairing each title with the new empty menu that
    // `moreMenuOpening` fills. These menus carry no submenu action of their own.
    moreLists_.clear();
    for (const char* title : {"History", "Bookmarks", "iPhone Tabs", "Extensions"}) {
        auto menu = Gio::Menu::create();
        lists->append_submenu(title, menu);
        moreLists_.push_back({title, menu});
    }
    moreMenu_->append_section(lists);
    moreMenu_->append_section(menus);
    moreMenu_->append_section(application);
}

// Names run "menu0", "menu1" and so on in order of creation, so each dynamic submenu has its own
// action.
Glib::RefPtr<Gio::MenuItem> BrowserActions::dynamicSubmenu(const std::string& title,
                                                           const Glib::RefPtr<Gio::Menu>& menu) {
    // The menu is filled each time it is about to open: its "submenu-action" is a
    // Boolean-state action that the menu turns on just before it shows.
    std::string name = "menu" + std::to_string(dynamicMenus_++);
    auto action = Gio::SimpleAction::create_bool(name, false);
    action->signal_change_state().connect(
        [fill = life_.guard([this, title, menu] { menuNeedsUpdate(title, menu); }),
         action = action.get()](const Glib::VariantBase& value) {
            // The state is stored first so the menu sees the change. Only the switch to true fills
            // the list, not the switch back when the menu closes.
            action->set_state(value);
            if (Glib::VariantBase::cast_dynamic<Glib::Variant<bool>>(value).get())
                fill();
        });
    group_->add_action(action);
    auto entry = Gio::MenuItem::create(title, menu);
    entry->set_attribute_value("submenu-action", Glib::Variant<Glib::ustring>::create("browser." + name));
    return entry;
}

// Ids are "list-row-" plus a counter that only grows, so a fill never reuses an id from an earlier
// fill. Each entry in `rows` pairs its id with the content the popover draws.
Glib::RefPtr<Gio::MenuItem> BrowserActions::rowEntry(chrome::MenuRow::Content content,
                                                     std::vector<CustomRow>& rows) {
    // The item keeps its label, action and tool tip for whoever reads the model; a popover
    // draws the custom row in its place. Without an action the row is a disabled note.
    auto entry = Gio::MenuItem::create(chrome::verbatimMenuLabel(content.title), "");
    // With a target, the item activates its action with that parameter. This is how a page row
    // carries its address to `openMenuURL`.
    if (content.target)
        entry->set_action_and_target(content.action, *content.target);
    else if (!content.action.empty())
        entry->set_action(content.action);
    if (!content.detail.empty())
        entry->set_attribute_value("tooltip", Glib::Variant<Glib::ustring>::create(content.detail));
    std::string id = "list-row-" + std::to_string(customRows_++);
    entry->set_attribute_value("custom", Glib::Variant<Glib::ustring>::create(id));
    rows.push_back({id, std::move(content)});
    return entry;
}

// Refills every list of the "more" menu together, since its popover stops asking for them after
// the first time.
void BrowserActions::moreMenuOpening() {
    for (const auto& list : moreLists_)
        menuNeedsUpdate(list.title, list.menu);
}

// Rows are reported only when the fill produced some and a listener is set.
void BrowserActions::menuNeedsUpdate(const std::string& title, const Glib::RefPtr<Gio::Menu>& menu) {
    std::vector<CustomRow> rows;
    fill(title, menu, rows);
    if (onCustomRows && !rows.empty())
        onCustomRows(rows);
}

void BrowserActions::fill(const std::string& title, const Glib::RefPtr<Gio::Menu>& menu,
                          std::vector<CustomRow>& rows) {
    // A note has no action, so its row shows as a disabled line. The optional reason becomes its
    // tool tip.
    auto note = [&](const std::string& text, const std::string& reason = {}) {
        return rowEntry({text, reason, {}, std::nullopt}, rows);
    };
    // A page row shows its address as the tool tip and passes it as the string parameter of
    // "browser.openMenuURL".
    auto pageEntry = [&](const std::string& text, const std::string& address) {
        return rowEntry({text, address, "browser.openMenuURL", Glib::Variant<Glib::ustring>::create(address)},
                        rows);
    };
    ProfileContext* profile = profile_ ? profile_() : nullptr;
    if (title == "Extensions") {
        // The extension host fills the menu itself and returns its row descriptions. These join
        // `rows` with no target.
        if (ExtensionHost* host = extensionHost ? extensionHost() : nullptr) {
            for (auto& item : host->populate(*menu))
                rows.push_back({item.id, {item.title, item.detail, item.action, std::nullopt}});
            return;
        }
        // Without a profile's host no extension can run.
        menu->remove_all();
        menu->append_item(note("Requires macOS 15.4 or newer"));
        return;
    }
    // Without a profile, the other lists are left as they were, not emptied.
    if (!profile)
        return;
    if (title == "History" || title == "Bookmarks") {
        bool history = title == "History";
        menu->remove_all();
        auto first = Gio::Menu::create();
        first->append_item(history ? command("Reopen Closed Tab", "reopenClosedTab")
                                   : command("Bookmark This Page", "addBookmark"));
        menu->append_section(first);
        auto entries = Gio::Menu::create();
        const std::vector<PageRecord>& records = history ? profile->state.history : profile->state.bookmarks;
        for (std::size_t i = 0; i < records.size() && i < recordsShown; ++i)
            entries->append_item(
                pageEntry(records[i].title.empty() ? records[i].url : records[i].title, records[i].url));
        // An empty record list shows a note instead, so the section is never blank.
        if (records.empty())
            entries->append_item(note(history ? "No history yet" : "No bookmarks yet"));
        menu->append_section(entries);
        return;
    }
    if (title == "iPhone Tabs") {
        menu->remove_all();
        // With the preference off, the list shows a note and a way to the settings, and nothing is
        // read.
        if (!profile->values().iPhoneTabs) {
            menu->append_item(note("iPhone tabs are disabled"));
            menu->append_item(command("Settings…", "showSettings"));
            return;
        }
        auto entries = Gio::Menu::create();
        try {
            // Read anew each time the list opens. A failure is caught and shown as a disabled note
            // whose tool tip holds the error text.
            std::vector<CloudTab> tabs = CloudTabsReader::readIPhoneTabs();
            for (std::size_t i = 0; i < tabs.size() && i < cloudTabsShown; ++i)
                entries->append_item(pageEntry(tabs[i].title + " — " + tabs[i].device, tabs[i].url.string()));
            if (tabs.empty())
                entries->append_item(note("No iPhone tabs found"));
        } catch (const platform::Error& error) {
            entries->append_item(note("iCloud Tabs unavailable — see README", error.what()));
        }
        menu->append_section(entries);
        auto safari = Gio::Menu::create();
        safari->append_item(command("Open Safari", "openSafari"));
        menu->append_section(safari);
    }
}
