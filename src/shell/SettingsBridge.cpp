#include "shell/SettingsBridge.h"

#include "extensions/ExtensionHost.h"
#include "shell/AppCommands.h"
#include "shell/BrowserApp.h"
#include "shell/ProfileSwitcher.h"

SettingsActions SettingsBridge::actions() {
    SettingsActions a;
    a.clearHistory = life_.guard([this] { clearHistory(); });
    if (AppCommands::canOpenPasswords())
        a.openPasswords = life_.guard([this] { commands_.openPasswords(); });
    a.currentHost = life_.guard([this] { return currentHost(); });
    a.importData = life_.guard([this](BrowserImportSource source) {
        if (const auto& settings = app_.heldSettingsWindow())
            app_.importFlow().importData(source, settings);
    });
    a.switchProfile = life_.guard([this](const platform::Uuid& id) { profiles_.switchProfile(id); });
    a.renameProfile = life_.guard(
        [this](const platform::Uuid& id, const std::string& name) { profiles_.renameProfile(id, name); });
    // The store and password installs ask their questions on the settings window.
    auto settingsWindow = [this]() -> Gtk::Window* {
        SettingsWindowController* settings = app_.settingsWindow();
        return settings ? &settings->window() : nullptr;
    };
    a.installFromStore = life_.guard([this, settingsWindow] {
        if (auto* host = app_.extensionHost())
            host->installFromStore(settingsWindow());
    });
    a.installPasswords = life_.guard([this, settingsWindow] {
        if (auto* host = app_.extensionHost())
            host->installPasswords(settingsWindow());
    });
    a.installUnpacked = life_.guard([this] {
        if (auto* host = app_.extensionHost())
            host->install();
    });
    a.installedExtensions = life_.guard([this] {
        std::vector<SettingsExtension> list;
        if (auto* host = app_.extensionHost())
            for (const auto& entry : host->installedExtensions())
                list.push_back(SettingsExtension{entry.id, entry.name, entry.enabled});
        return list;
    });
    // Returns at once: the host acts on a later turn (never inside the switch's own handler),
    // and only if it is still the one the request was made of. Once it has acted the window
    // reads the list again: a refused disable announces nothing, and its switch must not
    // go on showing off for an extension that still runs.
    a.setExtensionEnabled = life_.guard([this](const std::string& id, ExtensionEnabled enabled) {
        auto* host = app_.extensionHost();
        if (!host)
            return;
        auto reread = life_.guard([this] {
            if (SettingsWindowController* settings = app_.settingsWindow())
                settings->extensionsChanged();
        });
        platform::postToMain([weak = host->weak_from_this(), id, enabled, reread] {
            if (auto held = weak.lock(); held && held->isActive())
                held->setEnabled(id, enabled, reread);
        });
    });
    a.removeExtension = life_.guard([this](const std::string& id) {
        if (auto* host = app_.extensionHost())
            host->remove(id);
    });
    return a;
}

void SettingsBridge::clearHistory() {
    ProfileContext& profile = app_.profile();
    profile.state.history.clear();
    profile.state.recentlyClosed.clear();
    if (BrowserWindow* window = app_.window())
        window->address().closeSuggestions();
    profile.documentsChanged();
}

std::optional<std::string> SettingsBridge::currentHost() const {
    const BrowserTab* tab = app_.tabs().selected();
    if (!tab)
        return std::nullopt;
    auto url = tab->webViewURL();
    return url ? url->host() : std::nullopt;
}
