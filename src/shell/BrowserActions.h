#pragma once

#include <functional>
#include <string>
#include <vector>

#include <giomm/menu.h>
#include <giomm/menuitem.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/application.h>

#include "chrome/MenuRow.h"
#include "platform/MainThread.h"
#include "shell/ProfileContext.h"

class ExtensionHost;

// What the "browser." actions do; an unset command does nothing.
struct BrowserCommands {
    std::function<void()> about, quit, hide, minimize, zoom;
    std::function<void()> newTab, newPrivateTab, closeTab, reopenClosedTab;
    std::function<void()> addBookmark, openPasswords, openSafari, focusAddress;
    std::function<void()> reloadPage, goHome, toggleReader, goBack, goForward;
    std::function<void()> selectNextTab, selectPreviousTab;
    std::function<void(int)> selectTabByNumber;
    std::function<void(const std::string&)> openMenuURL;
    std::function<void()> showSettings, showProfiles;
};

// The "browser." action group, its accelerators and the menu models that name it: the
// application's menu bar and the toolbar's "more" menu, with the lists (History,
// Bookmarks, iPhone Tabs, Extensions) filled each time they open: the menu bar's as their
// submenu opens, the "more" menu's all at once as the "more" menu opens.
class BrowserActions {
public:
    // `profile` gives the documents and preferences the lists show.
    BrowserActions(Glib::RefPtr<Gtk::Application> application, std::function<ProfileContext*()> profile);
    BrowserActions(const BrowserActions&) = delete;
    BrowserActions& operator=(const BrowserActions&) = delete;

    // Registers the actions with their commands and the application's accelerators.
    void install(const BrowserCommands& commands);
    // Builds the menu bar (set on the application) and the "more" menu.
    void buildMenus();

    // The accelerator registered for an action of the group ("" when none).
    static std::string acceleratorFor(const std::string& action);

    // Fills a list menu (History, Bookmarks, iPhone Tabs, Extensions) just before it opens.
    void menuNeedsUpdate(const std::string& title, const Glib::RefPtr<Gio::Menu>& menu);
    // Fills the "more" menu's lists: called each time the "more" menu is about to open.
    void moreMenuOpening();
    // The active profile's extension host, which fills the Extensions menu; null or unset
    // while there is none.
    std::function<ExtensionHost*()> extensionHost;

    // A list entry drawn by a custom row (its title verbatim, its address or reason as tool
    // tip): the menu's item names the row by `id`.
    struct CustomRow {
        std::string id;
        chrome::MenuRow::Content content;
    };
    // Called each time a list menu was filled, with the rows its items name; the popover
    // that shows the menu places them.
    std::function<void(const std::vector<CustomRow>&)> onCustomRows;

    Glib::RefPtr<Gio::SimpleActionGroup> group() const { return group_; }
    Glib::RefPtr<Gio::Menu> moreMenu() const { return moreMenu_; }

private:
    void add(const std::string& name, const std::function<void()>& command);
    void fill(const std::string& title, const Glib::RefPtr<Gio::Menu>& menu, std::vector<CustomRow>& rows);
    Glib::RefPtr<Gio::MenuItem> rowEntry(chrome::MenuRow::Content content, std::vector<CustomRow>& rows);
    Glib::RefPtr<Gio::MenuItem> dynamicSubmenu(const std::string& title, const Glib::RefPtr<Gio::Menu>& menu);

    struct List {
        std::string title;
        Glib::RefPtr<Gio::Menu> menu;
    };

    Glib::RefPtr<Gtk::Application> application_;
    std::function<ProfileContext*()> profile_;
    Glib::RefPtr<Gio::SimpleActionGroup> group_ = Gio::SimpleActionGroup::create();
    Glib::RefPtr<Gio::Menu> menuBar_;
    Glib::RefPtr<Gio::Menu> moreMenu_ = Gio::Menu::create();
    std::vector<List> moreLists_;
    std::size_t dynamicMenus_ = 0;
    std::size_t customRows_ = 0;
    platform::LifeToken life_;
};
