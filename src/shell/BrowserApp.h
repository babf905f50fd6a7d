#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <giomm/menu.h>
#include <giomm/menuitem.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/popovermenu.h>

#include "chrome/AddressBar.h"
#include "chrome/HoverButton.h"
#include "chrome/ReaderView.h"
#include "chrome/StartView.h"
#include "chrome/Suggestions.h"
#include "chrome/TabBar.h"
#include "data/BrowserPreferences.h"
#include "data/BrowserProfiles.h"
#include "data/PreferencesStore.h"
#include "data/StateStore.h"
#include "platform/GObjectRef.h"
#include "platform/MainThread.h"
#include "platform/Url.h"
#include "platform/toolkit/UserActivity.h"
#include "platform/toolkit/WebViews.h"
#include "shell/BrowserTab.h"
#include "shell/NavBar.h"
#include "shell/WebContainer.h"

class BrowserDownloads;

// The application object: owns the one browser window, its views and menus, the tabs and
// the active profile's documents, and answers the toolkit, the engine and the views.
// Everything runs on the main thread. Its member functions are defined by concern in
// BrowserApp*.cpp.
class BrowserApp {
public:
    explicit BrowserApp(Glib::RefPtr<Gtk::Application> application);
    ~BrowserApp();
    BrowserApp(const BrowserApp&) = delete;
    BrowserApp& operator=(const BrowserApp&) = delete;

    // --- Application lifecycle (BrowserApp.cpp) ---
    void applicationDidFinishLaunching();
    bool applicationShouldHandleReopen();
    void applicationWillTerminate();
    // Called when a window is hidden: the application quits once none is visible.
    void windowHidden();
    bool launched() const { return window_ != nullptr; }
    BrowserProfiles& profiles();
    PreferencesStore& preferences();
    BrowserDownloads& downloads();

    // --- Window, toolbar and menus (BrowserAppWindow.cpp) ---
    void createWindow();
    void buildMenus();
    void configureButton(chrome::HoverButton& button, const std::string& tooltip, const std::string& action);
    void layoutTrafficLights();
    void windowDidResize();
    void windowDidResignKey();
    void windowWillEnterFullScreen();
    void windowDidExitFullScreen();
    void showMoreMenu();
    // Fills a dynamic menu (History, Bookmarks, iPhone Tabs, Extensions) just before it opens.
    void menuNeedsUpdate(const std::string& title, const Glib::RefPtr<Gio::Menu>& menu);
    // The accelerator registered for an action of the "browser." group ("" when none).
    static std::string acceleratorFor(const std::string& action);

    // --- Profile activation and preferences (BrowserAppProfiles.cpp) ---
    void activateProfile(const BrowserProfile& profile, bool onLaunch);
    void applyPreferences(const BrowserPreferences& values);
    void updateProfileButton();
    static void applyCookiePolicy(WebKitNetworkSession* session, bool blockAllCookies);

    // --- Tabs and web views (BrowserAppTabs.cpp) ---
    BrowserTab& createTab(const std::optional<platform::Url>& url, const platform::Uuid& id,
                          const std::string& title, bool select,
                          const std::optional<platform::WebViewConfiguration>& configuration, bool isPrivate,
                          bool deferLoading);
    void selectTab(const platform::Uuid& id);
    void observe(BrowserTab& tab);
    void rebuildTabStrip();
    void setWindowTitle(const std::string& title);
    BrowserTab* tab(WebKitWebView* webView) const;
    BrowserTab* tabWithID(const platform::Uuid& id) const;
    BrowserTab* selectedTab() const;
    // Puts the keyboard focus in the address field with its whole text selected.
    void focusAddressField();

    // --- Session (BrowserAppSession.cpp) ---
    void saveSession();
    void restoreSession(bool respectStartup);

    // --- Navigation and toolbar state (BrowserAppNavigation.cpp) ---
    void load(const platform::Url& url, BrowserTab& tab);
    void openAddress();
    void goHome();
    void goBack();
    void goForward();
    void reloadPage();
    void focusAddress();
    void addBookmark();
    void toggleBookmark();
    void refreshContentVisibility();
    void updateNavigationButtons();
    void updateProgress();
    void updateActivity();
    void updateBookmarkButton();
    bool isBlank(const BrowserTab& tab) const;
    void applyPagePreferences(const BrowserPreferences& values, WebKitWebView* webView,
                              const std::optional<platform::Url>& url);

    // --- Navigation policy and page callbacks (BrowserAppPolicy.cpp) ---
    // Connects the engine's signals of a tab's web view to the callbacks below.
    void connectWebView(BrowserTab& tab);
    // Hands every download of a network session to startDownload (once per session).
    void watchDownloads(WebKitNetworkSession* session);
    void startDownload(WebKitDownload* download, WebKitWebView* webView);
    // The engine's policy and UI questions; each is answered exactly once.
    void decideNavigationPolicy(WebKitWebView* webView, WebKitNavigationPolicyDecision* decision,
                                bool newWindow);
    void decideResponsePolicy(WebKitWebView* webView, WebKitResponsePolicyDecision* decision);
    // A new window a page asks for: the new tab's web view, or null when refused.
    WebKitWebView* createWebView(WebKitWebView* webView, WebKitNavigationAction* action);
    // Camera, microphone and location; false leaves other requests to the engine (denied).
    bool requestPermission(WebKitWebView* webView, WebKitPermissionRequest* request);
    void showBlockedHTTP(const platform::Url& url);

    // --- Address-field editing (BrowserAppEditing.cpp) ---
    void showSuggestions();
    void controlTextDidBeginEditing();
    void controlTextDidEndEditing();
    void controlTextDidChange();
    bool doCommand(chrome::FieldCommand command);

    // --- Reader mode (BrowserAppReader.cpp) ---
    void toggleReader();
    void showReader(const chrome::ReaderArticle& article, const platform::Url& url);
    void dismissReader();
    chrome::ReaderView* readerView() const { return readerView_.get(); }
    const std::optional<platform::Uuid>& pendingReaderRequest() const { return pendingReaderRequest_; }

    // --- Addresses from the system, dynamic menus, outside applications (BrowserAppSystem.cpp) ---
    void applicationOpen(const std::vector<std::string>& addresses);
    bool applicationContinue(const platform::UserActivity& activity);
    void openMenuURL(const std::string& address);
    void openPasswords();
    void openSafari();

    // --- Tab commands (BrowserAppTabCommands.cpp) ---
    void newTabAction();
    void newPrivateTab();
    void closeTab(const platform::Uuid& id);
    void closeTabAction();
    void reopenClosedTab();
    void moveTab(const platform::Uuid& id, int index);
    void selectTabOffset(int offset);
    void selectTabByNumber(int number);

    // --- Read by tests ---
    Gtk::ApplicationWindow* window() const { return window_.get(); }
    const std::vector<std::unique_ptr<BrowserTab>>& tabs() const { return tabs_; }
    const std::optional<platform::Uuid>& selectedID() const { return selectedID_; }
    BrowserState& state() { return state_; }
    const StateStore& store() const { return *store_; }
    const BrowserProfile& activeProfile() const { return activeProfile_; }
    const std::vector<platform::Url>& pendingExternalURLs() const { return pendingExternalURLs_; }
    chrome::TabBar& tabBar() { return tabBar_; }
    chrome::AddressBar& addressBar() { return addressBar_; }
    chrome::SuggestionsController& suggestions() { return suggestions_; }
    chrome::HoverButton& backButton() { return backButton_; }
    chrome::HoverButton& forwardButton() { return forwardButton_; }
    chrome::HoverButton& reloadButton() { return reloadButton_; }
    chrome::HoverButton& readerButton() { return readerButton_; }
    chrome::HoverButton& passwordButton() { return passwordButton_; }
    chrome::HoverButton& moreButton() { return moreButton_; }
    Gtk::Button& profileButton() { return profileButton_; }
    ProgressLine& progressLine() { return navBar_.progressLine(); }
    chrome::StartView& startView() { return startView_; }
    WebKitNetworkSession* privateStore() const { return privateStore_.get(); }
    WebKitNetworkSession* profileDataStore() const { return profileDataStore_; }
    const std::shared_ptr<platform::UserActivity>& activity() const { return activity_; }
    bool suppressSuggestions() const { return suppressSuggestions_; }
    bool restoring() const { return restoring_; }
    Glib::RefPtr<Gio::Menu> menuBar() const { return menuBar_; }
    Glib::RefPtr<Gio::Menu> moreMenu() const { return moreMenu_; }
    Glib::RefPtr<Gio::SimpleActionGroup> actions() const { return actions_; }

private:
    void addAction(const std::string& name, std::function<void()> handler);
    void registerActions();
    void wireAddressBar();
    Glib::RefPtr<Gio::MenuItem> dynamicSubmenu(const std::string& title, const Glib::RefPtr<Gio::Menu>& menu);
    // Page callbacks of the engine (BrowserAppPolicy.cpp).
    void didStartProvisionalNavigation(WebKitWebView* webView);
    void didFailProvisionalNavigation(WebKitWebView* webView);
    void didCommit(WebKitWebView* webView);
    void didFinish(WebKitWebView* webView);

    Glib::RefPtr<Gtk::Application> application_;
    // Callbacks that views and the engine keep hold this weakly.
    platform::LifeToken life_;

    std::unique_ptr<Gtk::ApplicationWindow> window_;
    std::unique_ptr<BrowserProfiles> profiles_;
    std::unique_ptr<StateStore> store_;
    WebKitNetworkSession* profileDataStore_ = nullptr;
    BrowserProfile activeProfile_ = BrowserProfile::primary();
    std::vector<platform::Url> pendingExternalURLs_;
    std::unique_ptr<PreferencesStore> preferences_;
    sigc::connection preferenceChanges_;
    // Counts the preferences stores that activations made; names the one values come from.
    std::uint64_t preferencesGeneration_ = 0;
    platform::GRef<WebKitNetworkSession> privateStore_;
    std::unique_ptr<BrowserDownloads> downloads_;
    std::optional<BrowserPreferences> lastAppliedPreferences_;
    BrowserState state_;
    std::vector<std::unique_ptr<BrowserTab>> tabs_;
    std::optional<platform::Uuid> selectedID_;
    bool restoring_ = false;
    std::shared_ptr<platform::UserActivity> activity_;
    std::map<WebKitNetworkSession*, platform::SignalConnection> downloadWatches_;

    Glib::RefPtr<Gio::Menu> menuBar_;
    Glib::RefPtr<Gio::Menu> extensionsMenu_;
    Glib::RefPtr<Gio::Menu> historyMenu_;
    Glib::RefPtr<Gio::Menu> bookmarksMenu_;
    Glib::RefPtr<Gio::Menu> cloudMenu_;
    Glib::RefPtr<Gio::Menu> moreMenu_;
    Glib::RefPtr<Gio::SimpleActionGroup> actions_;
    struct DynamicMenu {
        std::string title;
        Glib::RefPtr<Gio::Menu> menu;
    };
    std::vector<DynamicMenu> dynamicMenus_;

    chrome::TabBar tabBar_;
    chrome::AddressBar addressBar_;
    Gtk::Box content_{Gtk::Orientation::VERTICAL};
    NavBar navBar_;
    chrome::HoverButton backButton_;
    chrome::HoverButton forwardButton_;
    chrome::HoverButton reloadButton_;
    chrome::HoverButton readerButton_;
    chrome::HoverButton passwordButton_;
    chrome::HoverButton moreButton_;
    Gtk::Button profileButton_;
    std::unique_ptr<chrome::ReaderView> readerView_;
    std::optional<platform::Uuid> pendingReaderRequest_;
    WebContainer webContainer_;
    chrome::StartView startView_;
    chrome::SuggestionsController suggestions_;
    Gtk::PopoverMenu morePopover_;
    bool suppressSuggestions_ = false;
    bool sessionSavedAtTermination_ = false;
};
