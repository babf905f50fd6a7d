#include "shell/AppCommands.h"

#include <glibmm/main.h>
#include <gtkmm/aboutdialog.h>
#include <gtkmm/icontheme.h>

#include "platform/ApplicationID.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/toolkit/Workspace.h"
#include "shell/BrowserApp.h"

namespace {
constexpr const char* passwordsBundle = "com.apple.Passwords";
constexpr const char* safariBundle = "com.apple.Safari";
} // namespace

BrowserCommands AppCommands::table() {
    BrowserCommands c;
    auto window = [this] { return app_.window(); };
    c.about = [this] { showAbout(); };
    c.quit = [this] { app_.application()->quit(); };
    c.hide = [window] { window()->minimize(); };
    c.minimize = [window] { window()->minimize(); };
    c.zoom = [this] { zoom(); };
    c.newTab = [this] { app_.newTab(); };
    c.newPrivateTab = [this] { app_.newPrivateTab(); };
    c.closeTab = [this] { closeTab(); };
    c.reopenClosedTab = [this] { app_.reopenClosedTab(); };
    c.addBookmark = [window] { window()->addBookmark(); };
    // The outside applications are commands only where the desktop has a stand-in for them.
    if (canOpenPasswords())
        c.openPasswords = [this] { openPasswords(); };
    if (platform::workspace::desktopIDForBundle(safariBundle))
        c.openSafari = [this] { openSafari(); };
    c.focusAddress = [window] { window()->focusAddressField(); };
    c.reloadPage = [window] { window()->reloadPage(); };
    c.goHome = [window] { window()->goHome(); };
    c.toggleReader = [window] { window()->toggleReader(); };
    c.goBack = [window] { window()->goBack(); };
    c.goForward = [window] { window()->goForward(); };
    c.selectNextTab = [this] { app_.tabs().selectOffset(1); };
    c.selectPreviousTab = [this] { app_.tabs().selectOffset(-1); };
    c.selectTabByNumber = [this](int number) { app_.tabs().selectNumber(number); };
    c.openMenuURL = [this](const std::string& address) { app_.openMenuURL(address); };
    c.showSettings = [this] { app_.openSettingsWindow(std::nullopt); };
    c.showProfiles = [this] { app_.openSettingsWindow(SettingsSection::profiles); };
    return c;
}

bool AppCommands::canOpenPasswords() {
    return platform::workspace::desktopIDForBundle(passwordsBundle).has_value();
}

void AppCommands::openPasswords() {
    try {
        platform::workspace::openApplication(passwordsBundle);
    } catch (const platform::Error& error) {
        platform::logLine("The passwords application did not start: " + error.message());
    }
}

void AppCommands::openSafari() {
    try {
        platform::workspace::openApplication(safariBundle);
    } catch (const platform::Error& error) {
        platform::logLine("The application standing in for Safari did not start: " + error.message());
    }
}

void AppCommands::closeTab() {
    // The settings window in front takes the command, as its close button would. A hidden
    // window can keep its active state (without a window manager nobody takes it away), so
    // it must be shown as well.
    SettingsWindowController* settings = app_.settingsWindow();
    if (settings && settings->window().get_visible() && settings->window().is_active()) {
        settings->close();
        return;
    }
    app_.closeSelectedTab();
}

void AppCommands::showAbout() {
    auto* about = new Gtk::AboutDialog();
    about->set_program_name("Vannic Ostrel Browser");
    // The application's icon, when the icon theme has one by that name; without it the
    // dialog would show the theme's "missing image" picture, so it shows no logo then.
    const std::string icon(platform::applicationID);
    if (Gtk::IconTheme::get_for_display(about->get_display())->has_icon(icon))
        about->set_logo_icon_name(icon);
    about->set_comments("A web browser built on WebKitGTK.");
    about->set_transient_for(*app_.window());
    about->set_modal(true);
    about->set_hide_on_close(true);
    about->signal_hide().connect([about] { Glib::signal_idle().connect_once([about] { delete about; }); });
    about->present();
}

void AppCommands::zoom() {
    BrowserWindow* window = app_.window();
    if (window->is_maximized())
        window->unmaximize();
    else
        window->maximize();
}
