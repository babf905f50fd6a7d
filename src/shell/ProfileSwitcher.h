#pragma once

#include <string>

#include "platform/MainThread.h"
#include "platform/Uuid.h"

class BrowserApp;

// Switching and renaming profiles at the settings window's request. A switch saves and
// closes the active profile's tabs and activates the other one through
// `BrowserApp::activateProfile`; with private tabs open the user is asked first.
class ProfileSwitcher {
public:
    // `life` guards the answers that come back after the call.
    ProfileSwitcher(BrowserApp& app, const platform::LifeToken& life) : app_(app), life_(life) {}
    ProfileSwitcher(const ProfileSwitcher&) = delete;
    ProfileSwitcher& operator=(const ProfileSwitcher&) = delete;

    // Nothing happens for the active profile. A failure to select throws
    // `platform::Error`, unless the switch waits for the user's answer: it then shows in the
    // settings window that asked.
    void switchProfile(const platform::Uuid& id);
    // Throws `platform::Error` when the name is refused.
    void renameProfile(const platform::Uuid& id, const std::string& name);

private:
    void switchProfileNow(const platform::Uuid& id);

    BrowserApp& app_;
    const platform::LifeToken& life_;
};
