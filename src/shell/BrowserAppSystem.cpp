/*
 * Fills the History, Bookmarks, Extensions and other-device tabs menus each time one is about to
 * open, and handles addresses and activities passed in from the desktop. Menu entries open pages
 * through the browser.openMenuURL action, whose string target is the address that openMenuURL
 * parses. Addresses from outside are limited to http and https. Before a window exists they are
 * queued in pendingExternalURLs_.
 */
#include "shell/BrowserApp.h"

#include <giomm/menuitem.h>

#include "data/CloudTabsReader.h"
#include "platform/toolkit/Workspace.h"

namespace {

// Caps on entries per menu: the first 30 saved records and the first 100 tabs read from the other
// device.
constexpr std::size_t recordsShown = 30;
constexpr std::size_t cloudTabsShown = 100;

Glib::RefPtr<Gio::MenuItem> command(const std::string& title, const std::string& action) {
    return Gio::MenuItem::create(title, "browser." + action);
}

// An entry without an action: the menu shows it disabled.
Glib::RefPtr<Gio::MenuItem> note(const std::string& title, const std::string& tooltip = {}) {
    auto item = Gio::MenuItem::create(title, "");
    if (!tooltip.empty())
        item->set_attribute_value("tooltip", Glib::Variant<Glib::ustring>::create(tooltip));
    return item;
}

Glib::RefPtr<Gio::MenuItem> pageEntry(const std::string& title, const std::string& address) {
    auto item = Gio::MenuItem::create(title, "");
    // The address travels as the action's string target; the tooltip shows it in full.
    item->set_action_and_target("browser.openMenuURL", Glib::Variant<Glib::ustring>::create(address));
    item->set_attribute_value("tooltip", Glib::Variant<Glib::ustring>::create(address));
    return item;
}

} // namespace

void BrowserApp::menuNeedsUpdate(const std::string& title, const Glib::RefPtr<Gio::Menu>& menu) {
    // Every matched title clears its menu first, so repeated openings never stack entries.
    if (title == "Extensions") {
        // Extensions cannot run without the engine's extension controller.
        menu->remove_all();
        menu->append_item(note("Requires macOS 15.4 or newer"));
        return;
    }
    if (title == "History" || title == "Bookmarks") {
        bool history = title == "History";
        menu->remove_all();
        auto first = Gio::Menu::create();
        first->append_item(history ? command("Reopen Closed Tab", "reopenClosedTab")
                                   : command("Bookmark This Page", "addBookmark"));
        menu->append_section(first);
        auto entries = Gio::Menu::create();
        // Both menus share one layout: a command section, then up to 30 entries. Each entry is
        // titled by the page title or, when that is empty, by its address.
        const std::vector<PageRecord>& records = history ? state_.history : state_.bookmarks;
        for (std::size_t i = 0; i < records.size() && i < recordsShown; ++i)
            entries->append_item(
                pageEntry(records[i].title.empty() ? records[i].url : records[i].title, records[i].url));
        if (records.empty())
            entries->append_item(note(history ? "No history yet" : "No bookmarks yet"));
        menu->append_section(entries);
        return;
    }
    if (title == "iPhone Tabs") {
        menu->remove_all();
        // When the setting is off, the menu offers only a note and a way to the settings.
        if (!preferences().values().iPhoneTabs) {
            menu->append_item(note("iPhone tabs are disabled"));
            menu->append_item(command("Settings…", "showSettings"));
            return;
        }
        auto entries = Gio::Menu::create();
        // A read failure becomes one disabled entry whose tooltip holds the error's message.
        try {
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

void BrowserApp::openMenuURL(const std::string& address) {
    // Text that does not parse opens nothing.
    if (auto url = platform::Url::parse(address))
        createTab(*url, platform::Uuid::random(), "New Tab", true, std::nullopt, false, false);
}

bool BrowserApp::applicationContinue(const platform::UserActivity& activity) {
    // Returning false declines the activity. Handoff must be on, and the activity must be web
    // browsing with an http or https address.
    if (!preferences().values().handoff || activity.activityType != platform::UserActivity::browsingWeb)
        return false;
    if (!activity.webpageURL)
        return false;
    const std::string& scheme = activity.webpageURL->scheme();
    if (scheme != "http" && scheme != "https")
        return false;
    createTab(*activity.webpageURL, platform::Uuid::random(), "New Tab", true, std::nullopt, false, false);
    return true;
}

void BrowserApp::openSafari() {
    platform::workspace::openApplication("com.apple.Safari");
}

// Addresses handed over by the desktop, and the applications outside the browser.

void BrowserApp::applicationOpen(const std::vector<std::string>& addresses) {
    for (const std::string& text : addresses) {
        auto url = platform::Url::parse(text);
        // Only web addresses are taken from outside.
        if (!url || (url->scheme() != "http" && url->scheme() != "https"))
            continue;
        // Before the window exists, the address is kept in pendingExternalURLs_ instead of opening
        // a tab.
        if (!window_) {
            pendingExternalURLs_.push_back(*url);
            continue;
        }
        createTab(*url, platform::Uuid::random(), "New Tab", true, std::nullopt, false, false);
    }
    if (window_)
        window_->present();
}

void BrowserApp::openPasswords() {
    platform::workspace::openApplication("com.apple.Passwords");
}
