#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/windowcontrols.h>
#include <gtkmm/windowhandle.h>

#include "chrome/HoverButton.h"
#include "chrome/StartView.h"
#include "data/BrowserProfiles.h"
#include "data/StateStore.h"
#include "platform/MainThread.h"
#include "platform/Url.h"
#include "shell/NavBar.h"
#include "shell/WebContainer.h"

// The application object: owns the one browser window, its views and menus, the tabs and
// the active profile's documents, and answers the toolkit, the engine and the views.
// Everything runs on the main thread.
class BrowserApp {
public:
    explicit BrowserApp(Glib::RefPtr<Gtk::Application> application);
    ~BrowserApp();
    BrowserApp(const BrowserApp&) = delete;
    BrowserApp& operator=(const BrowserApp&) = delete;

    // Application lifecycle (the toolkit's activate, open and shutdown).
    void applicationDidFinishLaunching();
    bool applicationShouldHandleReopen();
    void applicationWillTerminate();
    void applicationOpen(const std::vector<std::string>& addresses);
    // Called when a window is hidden: the application quits once none is visible.
    void windowHidden();
    bool launched() const { return window_ != nullptr; }

    // Lazily made members.
    BrowserProfiles& profiles();

    // Window, toolbar and menus.
    void createWindow();
    void buildMenus();
    void configureButton(chrome::HoverButton& button, const std::string& tooltip, const std::string& action);
    void layoutTrafficLights();
    void windowDidResize();
    void windowDidResignKey();
    void windowWillEnterFullScreen();
    void windowDidExitFullScreen();
    void showMoreMenu();

    // Read by tests.
    Gtk::ApplicationWindow* window() const { return window_.get(); }
    chrome::HoverButton& backButton() { return backButton_; }
    chrome::HoverButton& forwardButton() { return forwardButton_; }
    chrome::HoverButton& reloadButton() { return reloadButton_; }
    chrome::HoverButton& readerButton() { return readerButton_; }
    chrome::HoverButton& passwordButton() { return passwordButton_; }
    chrome::HoverButton& moreButton() { return moreButton_; }
    ProgressLine& progressLine() { return navBar_.progressLine(); }
    chrome::StartView& startView() { return startView_; }
    const std::vector<platform::Url>& pendingExternalURLs() const { return pendingExternalURLs_; }
    Glib::RefPtr<Gio::Menu> menuBar() const { return menuBar_; }
    Glib::RefPtr<Gio::Menu> moreMenu() const { return moreMenu_; }
    Glib::RefPtr<Gio::SimpleActionGroup> actions() const { return actions_; }
    const StateStore& store() const { return *store_; }

    // The accelerator registered for an action of the "browser." group ("" when none).
    static std::string acceleratorFor(const std::string& action);

private:
    void addAction(const std::string& name, std::function<void()> handler);
    void registerActions();

    Glib::RefPtr<Gtk::Application> application_;
    platform::LifeToken life_;

    std::unique_ptr<Gtk::ApplicationWindow> window_;
    std::unique_ptr<BrowserProfiles> profiles_;
    std::unique_ptr<StateStore> store_;
    BrowserProfile activeProfile_ = BrowserProfile::primary();
    std::vector<platform::Url> pendingExternalURLs_;
    BrowserState state_;
    bool restoring_ = false;
    bool suppressSuggestions_ = false;
    bool positioningTrafficLights_ = false;
    bool sessionSavedAtTermination_ = false;

    // Menus: the menu bar, the application's own dynamic menus and the More menu.
    Glib::RefPtr<Gio::Menu> menuBar_;
    Glib::RefPtr<Gio::Menu> extensionsMenu_;
    Glib::RefPtr<Gio::Menu> historyMenu_;
    Glib::RefPtr<Gio::Menu> bookmarksMenu_;
    Glib::RefPtr<Gio::Menu> cloudMenu_;
    Glib::RefPtr<Gio::Menu> moreMenu_;
    Glib::RefPtr<Gio::SimpleActionGroup> actions_;

    // Views, made by the constructor and placed by createWindow().
    Gtk::WindowHandle tabBarHandle_;
    Gtk::Box tabBarRow_;
    Gtk::WindowControls startControls_{Gtk::PackType::START};
    Gtk::WindowControls endControls_{Gtk::PackType::END};
    Gtk::Box content_{Gtk::Orientation::VERTICAL};
    NavBar navBar_;
    chrome::HoverButton backButton_;
    chrome::HoverButton forwardButton_;
    chrome::HoverButton reloadButton_;
    chrome::HoverButton readerButton_;
    chrome::HoverButton passwordButton_;
    chrome::HoverButton moreButton_;
    Gtk::Button profileButton_;
    Gtk::Box addressSlot_;
    WebContainer webContainer_;
    chrome::StartView startView_;
    Gtk::PopoverMenu morePopover_;
};
