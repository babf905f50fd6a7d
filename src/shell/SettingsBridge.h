#pragma once

#include <optional>
#include <string>

#include "platform/MainThread.h"
#include "settings/SettingsActions.h"

class AppCommands;
class BrowserApp;
class ProfileSwitcher;

// What the settings window may ask of the browser: the `SettingsActions` closures, each
// guarded by the application's life, and the bodies of those that are the browser's own
// (clearing history, the selected page's host). Extension requests go to the active
// profile's host; without one nothing happens and the list is empty.
class SettingsBridge {
public:
    SettingsBridge(BrowserApp& app, AppCommands& commands, ProfileSwitcher& profiles,
                   const platform::LifeToken& life)
        : app_(app), commands_(commands), profiles_(profiles), life_(life) {}
    SettingsBridge(const SettingsBridge&) = delete;
    SettingsBridge& operator=(const SettingsBridge&) = delete;

    // The closures for one settings window.
    SettingsActions actions();

    // Forgets the history and the recently closed tabs, and closes the suggestions that
    // showed them.
    void clearHistory();
    // The host of the selected tab's page.
    std::optional<std::string> currentHost() const;

private:
    BrowserApp& app_;
    AppCommands& commands_;
    ProfileSwitcher& profiles_;
    const platform::LifeToken& life_;
};
