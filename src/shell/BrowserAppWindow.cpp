/*
 * Builds the browser window, its toolbar and its menus, and registers the "browser." action group
 * that menu items, toolbar buttons and keyboard accelerators all reach by name. createWindow
 * inserts actions_ into the window under that prefix and then calls registerActions. buildMenus
 * builds items naming those same actions, with the shortcut labels taken from the shortcut table
 * that also supplies the accelerators. Every callback handed to the toolkit holds a weak handle
 * from life_ and does nothing once it has expired. Submenus whose contents change are recorded in
 * dynamicMenus_ and filled through menuNeedsUpdate each time they open.
 */
#include "shell/BrowserApp.h"

#include <map>

#include <giomm/menuitem.h>
#include <glibmm/main.h>
#include <gtkmm/aboutdialog.h>

#include "chrome/ChromeStyle.h"
#include "chrome/Theme.h"
#include "platform/toolkit/Shortcuts.h"

namespace {

// Key equivalents of the "browser." actions, written with the design's modifier signs;
// the same table gives the accelerators and the labels people read.
const std::map<std::string, std::vector<std::string>>& shortcutTable() {
    // Each action maps to one or more glyph strings. registerActions installs every entry that
    // translates as an accelerator, while acceleratorFor shows only the first. So "selectNextTab"
    // displays its first entry in menus but answers to both.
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

// Binds the item to "browser.<action>" and sets its "accel" attribute only when acceleratorFor
// returns a non-empty string. Actions missing from the table, such as "about" or "goHome", show no
// shortcut.
Glib::RefPtr<Gio::MenuItem> item(const std::string& label, const std::string& action) {
    auto entry = Gio::MenuItem::create(label, "browser." + action);
    std::string accel = BrowserApp::acceleratorFor(action);
    if (!accel.empty())
        entry->set_attribute_value("accel", Glib::Variant<Glib::ustring>::create(accel));
    return entry;
}

// An item that only shows its shortcut: the key itself stays with the focused field or
// page (undo, cut, copy, paste and select all belong to them).
Glib::RefPtr<Gio::MenuItem> labelOnly(const std::string& label, const std::string& action,
                                      const char* glyphs) {
    // The shown shortcut comes from the glyphs passed in, not from the table, and no accelerator
    // is registered for these actions. If the glyphs cannot be translated, the item shows no
    // shortcut at all.
    auto entry = Gio::MenuItem::create(label, "browser." + action);
    if (auto accel = platform::shortcuts::accelerator(glyphs))
        entry->set_attribute_value("accel", Glib::Variant<Glib::ustring>::create(*accel));
    return entry;
}

// Appends the items in the order given to a new menu; callers add it with append_section so each
// group is drawn separated from the next.
Glib::RefPtr<Gio::Menu> section(std::initializer_list<Glib::RefPtr<Gio::MenuItem>> items) {
    auto menu = Gio::Menu::create();
    for (const auto& entry : items)
        menu->append_item(entry);
    return menu;
}

} // namespace

// Returns an empty string when the action is absent, has no entries, or its first entry does not
// translate. item relies on that empty result to skip the attribute.
std::string BrowserApp::acceleratorFor(const std::string& action) {
    auto found = shortcutTable().find(action);
    if (found == shortcutTable().end() || found->second.empty())
        return {};
    return platform::shortcuts::accelerator(found->second.front()).value_or("");
}

// Wraps the handler so that activating the action after the owning lifetime has ended does nothing
// instead of calling into a destroyed BrowserApp.
void BrowserApp::addAction(const std::string& name, std::function<void()> handler) {
    auto weak = life_.weak();
    actions_->add_action(name, [weak, handler] {
        if (!weak.expired())
            handler();
    });
}

void BrowserApp::registerActions() {
    addAction("about", [this] {
        // The dialog is owned only by its own hide handler: closing hides it, and the delete is
        // put off to idle so the object is not destroyed inside its own hide emission.
        auto* about = new Gtk::AboutDialog();
        about->set_program_name("Vannic Ostrel Browser");
        about->set_logo_icon_name("com.vannicostrel.Browser");
        about->set_comments("A web browser built on WebKitGTK.");
        about->set_transient_for(*window_);
        about->set_modal(true);
        about->set_hide_on_close(true);
        about->signal_hide().connect(
            [about] { Glib::signal_idle().connect_once([about] { delete about; }); });
        about->present();
    });
    addAction("quit", [this] { application_->quit(); });
    // "hide" and "minimize" both minimise the window, so the two shortcuts behave the same here.
    addAction("hide", [this] { window_->minimize(); });
    addAction("minimize", [this] { window_->minimize(); });
    // Toggles between maximised and normal size, depending on the window's current state.
    addAction("zoom", [this] {
        if (window_->is_maximized())
            window_->unmaximize();
        else
            window_->maximize();
    });
    addAction("newTab", [this] { newTabAction(); });
    addAction("newPrivateTab", [this] { newPrivateTab(); });
    addAction("closeTab", [this] { closeTabAction(); });
    addAction("reopenClosedTab", [this] { reopenClosedTab(); });
    addAction("addBookmark", [this] { addBookmark(); });
    addAction("openPasswords", [this] { openPasswords(); });
    addAction("focusAddress", [this] { focusAddress(); });
    addAction("reloadPage", [this] { reloadPage(); });
    addAction("goHome", [this] { goHome(); });
    addAction("toggleReader", [this] { toggleReader(); });
    addAction("goBack", [this] { goBack(); });
    addAction("goForward", [this] { goForward(); });
    // selectTabOffset receives a step relative to the current tab: +1 for the next tab and -1 for
    // the previous one.
    addAction("selectNextTab", [this] { selectTabOffset(1); });
    addAction("selectPreviousTab", [this] { selectTabOffset(-1); });
    // The settings window comes with its own part of the shell.
    for (const char* name :
         {"showSettings", "showProfiles", "undo", "redo", "cut", "copy", "paste", "selectAll"})
        if (!actions_->lookup_action(name))
            addAction(name, [] {});
    // Actions that take a parameter cannot go through addAction, whose handler takes no argument,
    // so each repeats the weak-handle check itself.
    auto weak = life_.weak();
    // Activation must carry a string variant, which cast_dynamic unwraps before openMenuURL sees
    // it.
    auto openMenu = Gio::SimpleAction::create("openMenuURL", Glib::VARIANT_TYPE_STRING);
    openMenu->signal_activate().connect([this, weak](const Glib::VariantBase& parameter) {
        if (!weak.expired())
            openMenuURL(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(parameter).get());
    });
    actions_->add_action(openMenu);
    addAction("openSafari", [this] { openSafari(); });
    // Takes an int32 parameter; the detailed names registered at the end bind each digit key to
    // this action with that digit as its argument.
    auto byNumber = Gio::SimpleAction::create("selectTabByNumber", Glib::VARIANT_TYPE_INT32);
    byNumber->signal_activate().connect([this, weak](const Glib::VariantBase& parameter) {
        if (!weak.expired())
            selectTabByNumber(Glib::VariantBase::cast_dynamic<Glib::Variant<int>>(parameter).get());
    });
    actions_->add_action(byNumber);

    // Replaces the accelerators of each table action with every glyph entry that translates and
    // silently drops the ones that don't. An action whose entries all fail ends up with an empty
    // list.
    for (const auto& [action, glyphs] : shortcutTable()) {
        std::vector<Glib::ustring> accels;
        for (const auto& g : glyphs)
            if (auto accel = platform::shortcuts::accelerator(g))
                accels.push_back(*accel);
        application_->set_accels_for_action("browser." + action, accels);
    }
    // Detailed action names carry the argument: Control with 3 activates
    // "browser.selectTabByNumber(3)", which passes 3 to selectTabByNumber. Only digits 1 through 9
    // are bound.
    for (int n = 1; n <= 9; ++n)
        application_->set_accels_for_action("browser.selectTabByNumber(" + std::to_string(n) + ")",
                                            {"<Control>" + std::to_string(n)});
}

// Each address-field callback forwards to a controller method behind the weak check.
void BrowserApp::wireAddressBar() {
    auto weak = life_.weak();
    chrome::AddressField& field = addressBar_.field();
    field.onAction = [this, weak] {
        if (!weak.expired())
            openAddress();
    };
    field.onBeginEditing = [this, weak] {
        if (!weak.expired())
            controlTextDidBeginEditing();
    };
    field.onEndEditing = [this, weak] {
        if (!weak.expired())
            controlTextDidEndEditing();
    };
    field.onTextChange = [this, weak] {
        if (!weak.expired())
            controlTextDidChange();
    };
    field.onCommand = [this, weak](chrome::FieldCommand command) {
        // Reports false once expired, and otherwise whatever doCommand returns.
        return !weak.expired() && doCommand(command);
    };
    // The star button has no action name; its click is connected directly to toggleBookmark.
    addressBar_.starButton().signal_clicked().connect([this, weak] {
        if (!weak.expired())
            toggleBookmark();
    });
}

// Gives each toolbar button a 28 by 28 pixel minimum size. An empty action leaves the button
// without an action name, so its click has to be connected separately, as the more button's is.
void BrowserApp::configureButton(chrome::HoverButton& button, const std::string& tooltip,
                                 const std::string& action) {
    button.setToolTip(tooltip);
    button.set_size_request(28, 28);
    if (!action.empty())
        button.set_action_name("browser." + action);
}

void BrowserApp::createWindow() {
    chrome::ensureChromeStyle();
    window_ = std::make_unique<Gtk::ApplicationWindow>();
    window_->set_title("Vannic Ostrel Browser");
    window_->set_default_size(1200, 800);
    window_->set_size_request(520, 360);
    // Closing only hides the window; the hide handler connected at the end of this method routes
    // that to windowHidden.
    window_->set_hide_on_close(true);
    window_->set_show_menubar(false);
    window_->add_css_class("browser-window");
    // This is what makes the "browser.x" names used by buttons, the profile button and menu items
    // resolve to the actions registered next.
    window_->insert_action_group("browser", actions_);
    application_->add_window(*window_);
    registerActions();

    // The tab bar is the title bar: it holds the window controls at its ends and its
    // empty parts drag the window.
    window_->set_titlebar(tabBar_);
    auto weakSelf = life_.weak();
    // The tab strip reports tabs by Uuid; each callback forwards that id, and the new index on a
    // move, to the matching method.
    tabBar_.onAdd = [this, weakSelf] {
        if (!weakSelf.expired())
            newTabAction();
    };
    tabBar_.strip().onMove = [this, weakSelf](const platform::Uuid& id, int index) {
        if (!weakSelf.expired())
            moveTab(id, index);
    };
    tabBar_.strip().onSelect = [this, weakSelf](const platform::Uuid& id) {
        if (!weakSelf.expired())
            selectTab(id);
    };
    tabBar_.strip().onClose = [this, weakSelf](const platform::Uuid& id) {
        if (!weakSelf.expired())
            closeTab(id);
    };

    // Toolbar, left to right.
    configureButton(backButton_, "Back (⌘[)", "goBack");
    configureButton(forwardButton_, "Forward (⌘])", "goForward");
    configureButton(reloadButton_, "Reload this page (⌘R)", "reloadPage");
    configureButton(readerButton_, "Show Reader (⌘⇧R)", "toggleReader");
    configureButton(passwordButton_, "Open the Passwords app", "openPasswords");
    // Passing no action leaves the button without an action name; its click opens the popover
    // through showMoreMenu instead.
    configureButton(moreButton_, "History, Bookmarks, iPhone Tabs and Extensions", "");
    moreButton_.signal_clicked().connect([this] { showMoreMenu(); });
    Gtk::Box& toolbar = navBar_.toolbar();
    toolbar.append(backButton_);
    toolbar.append(forwardButton_);
    toolbar.append(reloadButton_);
    reloadButton_.set_margin_end(6); // 8 with the row's spacing of 2
    addressBar_.set_hexpand(true);
    // 160 pixels is the narrowest the address bar goes, while hexpand lets it take any spare
    // toolbar width.
    addressBar_.set_size_request(160, -1);
    addressBar_.set_valign(Gtk::Align::CENTER);
    addressBar_.set_margin_end(6);
    toolbar.append(addressBar_);
    wireAddressBar();
    toolbar.append(readerButton_);
    toolbar.append(passwordButton_);
    profileButton_.add_css_class("profile-button");
    profileButton_.set_focus_on_click(false);
    profileButton_.set_can_focus(false);
    profileButton_.set_valign(Gtk::Align::CENTER);
    // If no other part registered "showProfiles", registerActions filled it with an empty handler,
    // so the button resolves to an action that does nothing.
    profileButton_.set_action_name("browser.showProfiles");
    toolbar.append(profileButton_);
    toolbar.append(moreButton_);

    // The start view is the container's first content, placed before any tab is loaded.
    webContainer_.add(startView_);
    content_.append(navBar_);
    content_.append(webContainer_);
    window_->set_child(content_);

    // The popover is parented to moreButton_, so the rectangle set in showMoreMenu is read in that
    // button's coordinates.
    morePopover_.set_parent(moreButton_);
    morePopover_.set_has_arrow(false);
    morePopover_.set_position(Gtk::PositionType::BOTTOM);
    morePopover_.set_halign(Gtk::Align::START);

    auto weak = life_.weak();
    // A choice made while no tab is selected is dropped. Otherwise suppressSuggestions_ is set
    // before close and load run, so anything those calls trigger already sees it set.
    suggestions_.onChoose = [this, weak](const platform::Url& url) {
        if (weak.expired())
            return;
        BrowserTab* tab = selectedTab();
        if (!tab)
            return;
        suppressSuggestions_ = true;
        suggestions_.close();
        load(url, *tab);
    };
    // The address bar follows the window's focus widget.
    window_->property_focus_widget().signal_changed().connect([this, weak] {
        if (!weak.expired())
            addressBar_.syncFocus();
    });
    // Width and height are watched separately, so a resize that changes both calls windowDidResize
    // twice.
    window_->property_default_width().signal_changed().connect([this, weak] {
        if (!weak.expired())
            windowDidResize();
    });
    window_->property_default_height().signal_changed().connect([this, weak] {
        if (!weak.expired())
            windowDidResize();
    });
    // Fires on each change of activity, but only losing it is acted on.
    window_->property_is_active().signal_changed().connect([this, weak] {
        if (!weak.expired() && !window_->is_active())
            windowDidResignKey();
    });
    window_->property_fullscreened().signal_changed().connect([this, weak] {
        if (weak.expired())
            return;
        // The same property change drives both directions; the current fullscreen state picks
        // which handler runs.
        if (window_->is_fullscreen())
            windowWillEnterFullScreen();
        else
            windowDidExitFullScreen();
    });
    window_->signal_hide().connect([this, weak] {
        if (!weak.expired())
            windowHidden();
    });
}

// menuBar_ is recreated on each call, while moreMenu_ is emptied with remove_all and refilled, so
// a repeated call does not stack duplicate sections.
void BrowserApp::buildMenus() {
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

    // Each call registers a new "menuN" action and adds the pair to dynamicMenus_; these four keep
    // the member menus so menuNeedsUpdate can fill them.
    menuBar_->append_item(dynamicSubmenu("History", historyMenu_));
    menuBar_->append_item(dynamicSubmenu("Bookmarks", bookmarksMenu_));
    menuBar_->append_item(dynamicSubmenu("iPhone Tabs", cloudMenu_));
    menuBar_->append_item(dynamicSubmenu("Extensions", extensionsMenu_));

    auto windowMenu = Gio::Menu::create();
    windowMenu->append_section(section({item("Minimize", "minimize"), item("Zoom", "zoom")}));
    windowMenu->append_section(
        section({item("Show Next Tab", "selectNextTab"), item("Show Previous Tab", "selectPreviousTab")}));
    menuBar_->append_submenu("Window", windowMenu);
    application_->set_menubar(menuBar_);

    moreMenu_->remove_all();
    moreMenu_->append_section(
        section({item("New Tab", "newTab"), item("New Private Tab", "newPrivateTab"),
                 item("Settings…", "showSettings"), item("Reopen Closed Tab", "reopenClosedTab")}));
    auto lists = Gio::Menu::create();
    // The popover gets fresh, empty menus rather than historyMenu_ and the others. menuNeedsUpdate
    // receives the same titles, each paired with its own menu.
    for (const char* title : {"History", "Bookmarks", "iPhone Tabs", "Extensions"})
        lists->append_item(dynamicSubmenu(title, Gio::Menu::create()));
    moreMenu_->append_section(lists);
    morePopover_.set_menu_model(moreMenu_);
}

Glib::RefPtr<Gio::MenuItem> BrowserApp::dynamicSubmenu(const std::string& title,
                                                       const Glib::RefPtr<Gio::Menu>& menu) {
    // The menu is filled each time it is about to open: its "submenu-action" is a
    // Boolean-state action that the menu turns on just before it shows.
    std::string name = "menu" + std::to_string(dynamicMenus_.size());
    dynamicMenus_.push_back({title, menu});
    auto action = Gio::SimpleAction::create_bool(name, false);
    auto weak = life_.weak();
    // A connected change-state handler replaces the default, so set_state must accept the value or
    // the state never changes. menuNeedsUpdate runs only when the state turns true, not when the
    // menu closes.
    action->signal_change_state().connect([this, weak, action, title, menu](const Glib::VariantBase& value) {
        bool opening = Glib::VariantBase::cast_dynamic<Glib::Variant<bool>>(value).get();
        action->set_state(value);
        if (opening && !weak.expired())
            menuNeedsUpdate(title, menu);
    });
    actions_->add_action(action);
    auto item = Gio::MenuItem::create(title, menu);
    item->set_attribute_value("submenu-action", Glib::Variant<Glib::ustring>::create("browser." + name));
    return item;
}

void BrowserApp::showMoreMenu() {
    // The menu's top-left corner 4 pixels below the button's bottom-left corner.
    Gdk::Rectangle anchor(0, moreButton_.get_height() + 4, 1, 1);
    // The point is in moreButton_'s own coordinates: for a 28-pixel-high button it is a 1 by 1
    // rectangle at (0, 32).
    morePopover_.set_pointing_to(anchor);
    morePopover_.popup();
}

void BrowserApp::layoutTrafficLights() {
    // The window controls are laid out by the toolkit inside the tab bar: nothing to place.
}

// Any change in the default width or height closes the suggestion list before the controls are
// laid out again.
void BrowserApp::windowDidResize() {
    suggestions_.close();
    layoutTrafficLights();
}

// Called only when the window stops being active; the suggestion list closes along with it.
void BrowserApp::windowDidResignKey() {
    suggestions_.close();
}

void BrowserApp::windowWillEnterFullScreen() {}

void BrowserApp::windowDidExitFullScreen() {
    layoutTrafficLights();
}
