#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <giomm/actiongroup.h>
#include <giomm/menu.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/popovermenu.h>

#include "chrome/AddressBar.h"
#include "chrome/FlatFillButton.h"
#include "chrome/HoverButton.h"
#include "chrome/LoadFailedView.h"
#include "chrome/NavBar.h"
#include "chrome/NoticeBanner.h"
#include "chrome/ReaderView.h"
#include "chrome/StartView.h"
#include "chrome/StoppedPageView.h"
#include "chrome/TabBar.h"
#include "chrome/WebContainer.h"
#include "platform/MainThread.h"
#include "platform/toolkit/UserActivity.h"
#include "shell/AddressController.h"
#include "shell/BrowserActions.h"
#include "shell/ProfileContext.h"
#include "shell/TabList.h"

// The browser window and its views: the tab bar, the navigation bar with the address bar,
// the web area with the tabs' views, the start view and the reader. It shows the selected
// tab's state as the tab list reports it, carries out the commands on the selected page and
// reports what only the application can do through its `on*` callbacks.
class BrowserWindow : public Gtk::ApplicationWindow {
public:
    // `actions` is the "browser." action group the buttons and menus name.
    BrowserWindow(TabList& tabs, const Glib::RefPtr<Gio::ActionGroup>& actions);
    ~BrowserWindow() override;

    // The profile the window shows: its name, documents and preferences.
    void attach(ProfileContext* profile);
    // Applies what the window shows of the preferences; `old` is what was applied before.
    void applyPreferences(const BrowserPreferences& values, const std::optional<BrowserPreferences>& old);
    void setMoreMenu(const Glib::RefPtr<Gio::MenuModel>& menu);
    // Places the rows a list menu of the "more" menu names (rows of other menus are dropped).
    void placeMenuRows(const std::vector<BrowserActions::CustomRow>& rows);

    // The keyboard focus where a freshly shown tab wants it: its page, or the address
    // field for a blank tab.
    void focusSelectedTab();
    void focusAddressField() { address_.focus(); }

    // Commands on the selected page.
    void goHome();
    void goBack();
    void goForward();
    void reloadPage();
    void addBookmark();
    void toggleBookmark();
    void toggleReader();
    void dismissReader();
    void showMoreMenu();
    // The star follows the selected page's bookmarks (after an import, say).
    void updateBookmarkButton();
    // The active profile has a new name: the profile button and the title follow.
    void profileRenamed();

    // The session could not be saved (with the system's reason), or can be again (nothing):
    // the banner under the toolbar shows or goes.
    void showSessionSaveProblem(const std::optional<std::string>& failure);
    chrome::NoticeBanner& notice() { return notice_; }

    // Sheets on the window.
    void showBlockedHTTP(const platform::Url& url);
    // Asks whether `site` may use `use`; no window to ask on, or another sheet up, refuses.
    void askPermission(const std::string& site, const std::string& use, std::function<void(bool)> answer);

    chrome::TabBar& tabBar() { return tabBar_; }
    chrome::AddressBar& addressBar() { return addressBar_; }
    AddressController& address() { return address_; }
    chrome::HoverButton& backButton() { return backButton_; }
    chrome::HoverButton& forwardButton() { return forwardButton_; }
    chrome::HoverButton& reloadButton() { return reloadButton_; }
    chrome::HoverButton& readerButton() { return readerButton_; }
    chrome::HoverButton& passwordButton() { return passwordButton_; }
    chrome::HoverButton& moreButton() { return moreButton_; }
    Gtk::Button& profileButton() { return profileButton_; }
    chrome::ProgressLine& progressLine() { return navBar_.progressLine(); }
    chrome::StartView& startView() { return startView_; }
    chrome::StoppedPageView& stoppedPageView() { return stoppedView_; }
    chrome::LoadFailedView& loadFailedView() { return failedView_; }
    chrome::ReaderView* readerView() const { return readerView_.get(); }
    const std::optional<platform::Uuid>& pendingReaderRequest() const { return pendingReaderRequest_; }
    // The page the desktop may hand over to another device, if any.
    const std::shared_ptr<platform::UserActivity>& activity() const { return activity_; }

    // The tab bar's new-tab button and a tab's close button.
    std::function<void()> onNewTab;
    std::function<void(const platform::Uuid&)> onCloseTab;
    std::function<void()> onHidden;
    // The "more" menu is about to open: its lists are to be filled.
    std::function<void()> onMoreMenuOpening;

private:
    void buildToolbar();
    void watchWindow();
    void tabAdded(BrowserTab& tab);
    void tabRemoved(BrowserTab& tab);
    void tabSelected(BrowserTab& tab);
    void tabChanged(BrowserTab& tab, TabEvent event);
    bool isSelected(const BrowserTab& tab) const { return tabs_.selected() == &tab; }
    // The keyboard focus is in a page, the reader or another view of the web area.
    bool webAreaHasFocus();
    void showReader(const chrome::ReaderArticle& article, const platform::Url& url);
    void rebuildTabStrip();
    void setTitleFor(const std::string& title);
    void refreshContentVisibility();
    void updateNavigationButtons();
    void updateProgress();
    void updateActivity();
    void updateProfileButton();
    // Holds the "more" menu's pages within the window, scrolling, with the rows taking the focus.
    void fitMoreMenu();

    TabList& tabs_;
    ProfileContext* profile_ = nullptr;
    std::optional<platform::Uuid> shownTabID_;
    std::vector<sigc::connection> connections_;

    chrome::TabBar tabBar_;
    chrome::AddressBar addressBar_;
    AddressController address_;
    Gtk::Box content_{Gtk::Orientation::VERTICAL};
    chrome::NavBar navBar_;
    chrome::NoticeBanner notice_;
    chrome::HoverButton backButton_;
    chrome::HoverButton forwardButton_;
    chrome::HoverButton reloadButton_;
    chrome::HoverButton readerButton_;
    chrome::HoverButton passwordButton_;
    chrome::HoverButton moreButton_;
    chrome::FlatFillButton profileButton_;
    std::unique_ptr<chrome::ReaderView> readerView_;
    std::optional<platform::Uuid> pendingReaderRequest_;
    chrome::WebContainer webContainer_;
    chrome::StartView startView_;
    // In place of the selected tab's page while its web process has ended.
    chrome::StoppedPageView stoppedView_;
    // In place of the selected tab's page while its last load failed.
    chrome::LoadFailedView failedView_;
    Gtk::PopoverMenu morePopover_;
    std::shared_ptr<platform::UserActivity> activity_;
    platform::LifeToken life_;
};
