#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/BrowserImport.h"
#include "data/ExtensionEnabled.h"
#include "platform/Uuid.h"
#include "settings/SettingsExtension.h"

// The shell's closures: the settings window's only way to make the browser act. The shell
// fills them in around a weak reference to itself; an unset closure counts as one whose
// owner is gone (it does nothing and gives the empty result). All run on the main thread.
struct SettingsActions {
    // Empties the active profile's history and recently closed tabs and saves the session
    // before it returns; bookmarks and open tabs stay.
    std::function<void()> clearHistory;
    // Unset where the desktop has no passwords application.
    std::function<void()> openPasswords;
    // The host of the selected tab's page, as its address gives it.
    std::function<std::optional<std::string>()> currentHost;
    // Starts an import with its chooser shown on the settings window.
    std::function<void(BrowserImportSource)> importData;
    // Throw platform::Error with the sentence to show. A successful switch closes this
    // settings window and opens a new one on Profiles before it returns.
    std::function<void(const platform::Uuid& profile)> switchProfile;
    std::function<void(const platform::Uuid& profile, const std::string& name)> renameProfile;
    std::function<void()> installFromStore;
    std::function<void()> installUnpacked;
    std::function<void()> installPasswords;
    // In the extension host's entry order.
    std::function<std::vector<SettingsExtension>()> installedExtensions;
    // Returns at once; the list changes later and the shell then tells the window.
    std::function<void(const std::string& id, ExtensionEnabled enabled)> setExtensionEnabled;
    std::function<void(const std::string& id)> removeExtension;
};
