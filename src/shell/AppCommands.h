#pragma once

#include "shell/BrowserActions.h"

class BrowserApp;

// The bodies of the "browser." commands: the application's entry points, the window's
// page commands and the few that are only commands (About, Zoom, the outside
// applications). `table()` gives them to `BrowserActions`; a command left unset there is
// disabled, which is how a command without a stand-in on this desktop shows.
class AppCommands {
public:
    explicit AppCommands(BrowserApp& app) : app_(app) {}
    AppCommands(const AppCommands&) = delete;
    AppCommands& operator=(const AppCommands&) = delete;

    // Reads the window when a command runs: the commands are only reachable once it is built.
    BrowserCommands table();

    // Whether this desktop has the application standing in for the passwords app.
    static bool canOpenPasswords();
    void openPasswords();
    void openSafari();
    // Close Tab: the settings window in front takes the command, else the selected tab closes.
    void closeTab();
    void showAbout();
    // Zoom: maximizes the window, or restores a maximized one.
    void zoom();

private:
    BrowserApp& app_;
};
