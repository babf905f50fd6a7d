#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/application.h>

#include "data/BrowserPreferences.h"
#include "data/BrowserProfiles.h"
#include "platform/MainThread.h"
#include "platform/Url.h"
#include "platform/toolkit/UserActivity.h"
#include "settings/SettingsWindowController.h"
#include "shell/AppCommands.h"
#include "shell/AppTabPolicy.h"
#include "shell/BrowserActions.h"
#include "shell/BrowserExtensions.h"
#include "shell/BrowserTab.h"
#include "shell/BrowserWindow.h"
#include "shell/ImportFlow.h"
#include "shell/ProfileContext.h"
#include "shell/ProfileSwitcher.h"
#include "shell/SessionKeeper.h"
#include "shell/SettingsBridge.h"
#include "shell/TabList.h"
#include "shell/TabRequest.h"

class BrowserDownloads;

// Whether a profile becomes active as the browser launches or replaces the active one.
enum class ActivationMoment { launch, profileSwitch };

// The application's life (launch, addresses from the desktop, reopen, shutdown) and the
// entry points the rest of the system calls: opening and closing tabs, switching profiles.
// It owns the objects that do the work and wires them together: the profile context, the
// tab list, the session keeper, the actions and menus, the window, the downloads, and the
// objects that act for it on its public operations: the tabs' policy answers
// (`AppTabPolicy`), the command bodies (`AppCommands`), the settings window's closures
// (`SettingsBridge`) and the profile switch (`ProfileSwitcher`). Everything runs on the
// main thread.
//
// The settings window and the profile's extension host plug in here: the settings window
// through an `openSettingsWindow(section)` entry point and the closures it is given; the
// extension host through `BrowserExtensions`, reading the tab list (tabs in strip order,
// the selected tab), this window and `openTab`, and hearing the tab list's signals.
class BrowserApp {
public:
    explicit BrowserApp(Glib::RefPtr<Gtk::Application> application);
    ~BrowserApp();
    BrowserApp(const BrowserApp&) = delete;
    BrowserApp& operator=(const BrowserApp&) = delete;

    // Makes the window, activates the selected profile and shows it.
    void launch();
    // The desktop activated the running browser again: the window comes back.
    void reopen();
    // Web addresses handed over by the desktop, each opened in a new tab (kept until the
    // launch when they arrive before it).
    void open(const std::vector<std::string>& addresses);
    // A page handed over from another device; false when it is not taken.
    bool continueActivity(const platform::UserActivity& activity);
    // Saves the session once as the application ends; nothing else is torn down.
    void shutdown();
    bool launched() const { return window_ != nullptr; }

    void activateProfile(const BrowserProfile& profile, ActivationMoment moment);

    BrowserTab& openTab(const TabRequest& request);
    // The New Tab command: the page the preferences name for a new tab.
    void newTab();
    void newPrivateTab();
    // Closes a tab, remembering it for reopening; the last tab gives way to a new one.
    void closeTab(const platform::Uuid& id);
    void closeSelectedTab();
    void reopenClosedTab();
    // An address from one of the lists in the menus.
    void openMenuURL(const std::string& address);

    // Shows the settings window in front, made when none is held. A section replaces the
    // held window with a new one on that section; without one a held window comes back as
    // it was left.
    void openSettingsWindow(std::optional<SettingsSection> section);
    // The held settings window, shown or closed; null when none is held.
    SettingsWindowController* settingsWindow() const { return settingsWindow_.get(); }
    const std::shared_ptr<SettingsWindowController>& heldSettingsWindow() const { return settingsWindow_; }
    ImportFlow& importFlow() { return *importFlow_; }

    Glib::RefPtr<Gtk::Application> application() const { return application_; }
    BrowserProfiles& profiles();
    ProfileContext& profile() { return *profile_; }
    PreferencesStore& preferences() { return profile_->preferences(); }
    BrowserDownloads& downloads();
    TabList& tabs() { return tabs_; }
    SessionKeeper& session() { return session_; }
    BrowserActions& actions() { return actions_; }
    // The active profile's extension host, null between profiles; and the tab adapters kept
    // for it.
    ExtensionHost* extensionHost() const { return extensions_.host(); }
    // The active profile's extensions changed (`ExtensionHost::signalChanged`).
    sigc::signal<void()>& signalExtensionsChanged() { return extensions_.signalChanged(); }
    BrowserExtensions& extensions() { return extensions_; }
    // The window, once launched.
    BrowserWindow* window() const { return window_.get(); }
    const std::vector<platform::Url>& pendingExternalURLs() const { return pendingExternalURLs_; }

private:
    void applyPreferences(const BrowserPreferences& values);
    void startDownload(WebKitDownload* download);
    void windowHidden();
    // Tells in the window's banner, once per activation, what of the profile could not be
    // read or kept: an unreadable document kept aside, website data held in memory only.
    void showProfileNotices();
    void dropExtensions();

    Glib::RefPtr<Gtk::Application> application_;
    std::unique_ptr<BrowserProfiles> profiles_;
    std::unique_ptr<ProfileContext> profile_;
    // Outlives the tabs, which hold it.
    AppTabPolicy tabPolicy_{*this};
    TabList tabs_;
    BrowserExtensions extensions_;
    SessionKeeper session_;
    BrowserActions actions_;
    std::unique_ptr<BrowserDownloads> downloads_;
    std::unique_ptr<BrowserWindow> window_;
    // Destroyed before the profile context and the catalogue whose stores it edits.
    std::shared_ptr<SettingsWindowController> settingsWindow_;
    std::unique_ptr<ImportFlow> importFlow_;
    std::vector<platform::Url> pendingExternalURLs_;
    std::optional<BrowserPreferences> lastAppliedPreferences_;
    sigc::connection preferenceChanges_;
    sigc::connection extensionChanges_;
    sigc::connection sessionProblem_;
    bool sessionSavedAtShutdown_ = false;
    platform::LifeToken life_;
    AppCommands commands_{*this};
    ProfileSwitcher profileSwitcher_{*this, life_};
    SettingsBridge settingsBridge_{*this, commands_, profileSwitcher_, life_};
};
