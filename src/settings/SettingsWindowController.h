#pragma once

#include <memory>
#include <string>

#include <gtkmm/window.h>
#include <webkit/webkit.h>

#include "platform/GObjectRef.h"
#include "platform/MainThread.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsView.h"
#include "settings/WebsiteDataView.h"

// The settings window: its model, its root view and the alerts the model asks for. The
// window is built hidden and kept when the user closes it, so that showWindow() brings it
// back as it was left. Main thread only.
class SettingsWindowController {
public:
    // Hands an address to the desktop; one that no application takes is logged.
    static void openOnDesktop(const std::string& address);

    struct Request {
        PreferencesStore& store;
        BrowserProfiles& profiles;
        // The active profile's website data; the cache confirmation clears it.
        WebKitNetworkSession* websiteData = nullptr;
        SettingsSection section = SettingsSection::general;
        SettingsActions actions = {};
        DefaultBrowser defaultBrowser = DefaultBrowser::system();
        // The desktop by default; tests record instead.
        std::function<void(const std::string& address)> openAddress = &openOnDesktop;
    };

    static constexpr int contentWidth = 810;
    static constexpr int contentHeight = 600;
    static constexpr int minimumWidth = 680;
    static constexpr int minimumHeight = 460;

    explicit SettingsWindowController(Request request);
    ~SettingsWindowController();
    SettingsWindowController(const SettingsWindowController&) = delete;
    SettingsWindowController& operator=(const SettingsWindowController&) = delete;

    // Closes the window at once and destroys the controller on a later turn of the main
    // loop: the caller may be running inside one of the window's own handlers (a profile
    // switch started from its Profiles pane).
    static void dispose(std::shared_ptr<SettingsWindowController> controller);

    Gtk::Window& window() { return window_; }
    SettingsModel& model() { return model_; }
    SettingsView& view() { return view_; }

    // Shows the window in front.
    void showWindow();
    // Hides the window, as its close button does; the controller keeps it.
    void close();
    bool isVisible() const { return window_.get_visible(); }
    // Sets the title again from the catalogue's selected profile (after a rename of it).
    void updateTitle();
    // The website data sheet while it is up.
    WebsiteDataView* websiteDataSheet() { return websiteDataSheet_.get(); }
    // The installed extensions changed elsewhere: the window reads them again.
    void extensionsChanged() { model_.refreshExtensions(); }

private:
    // Escape pressed in the window and not taken by a control; whether it acted.
    bool escape();
    void showMessageAlert();
    void showConfirmationAlert();
    void showFolderChooser();
    void showWebsiteDataSheet();

    platform::GRef<WebKitNetworkSession> websiteData_;
    SettingsModel model_;
    Gtk::Window window_;
    SettingsView view_;
    bool messageAlertUp_ = false;
    bool confirmationAlertUp_ = false;
    // The downloads-folder chooser while it is up (one reference held).
    GtkWidget* folderChooser_ = nullptr;
    std::unique_ptr<WebsiteDataView> websiteDataSheet_;
    platform::LifeToken life_;
};
