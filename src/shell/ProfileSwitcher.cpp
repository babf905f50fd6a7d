/*
 * Switches or renames profiles for the application. A switch to another profile goes straight to
 * switchProfileNow when no private tab is open. Otherwise an alert asks first, and its answer
 * callback checks the active profile again before switching. Errors from that late switch show in
 * the settings window if one is open. A rename updates the catalogue first, and touches the active
 * context and the windows only when the renamed profile is the active one.
 */
#include "shell/ProfileSwitcher.h"

#include "platform/Error.h"
#include "platform/toolkit/Alerts.h"
#include "shell/BrowserApp.h"

void ProfileSwitcher::switchProfile(const platform::Uuid& id) {
    if (id == app_.profile().profile().id)
        return;
    if (!app_.tabs().hasPrivateTabs()) {
        switchProfileNow(id);
        return;
    }
    // The question cannot hold the caller: its answer switches later, and a failure then
    // shows in the settings window that asked.
    platform::AlertOptions question;
    question.message = "Close private tabs and switch profiles?";
    question.informative = "Open private pages from this profile won’t be saved.";
    question.buttons = {{"Switch Profile", 1}, {"Cancel", 0}};
    platform::showAlert(nullptr, question, life_.guard([this, id](int answer) {
        // Button value 1 is Switch Profile. The id is checked again because the active profile may
        // have changed while the alert was open.
        if (answer != 1 || id == app_.profile().profile().id)
            return;
        try {
            switchProfileNow(id);
        } catch (const platform::Error& error) {
            if (SettingsWindowController* settings = app_.settingsWindow())
                settings->model().showMessage(error.message());
        }
    }));
}

void ProfileSwitcher::switchProfileNow(const platform::Uuid& id) {
    // A failure to select is the caller's, and nothing else happens.
    app_.profiles().select(id);
    // Activates whatever the catalogue now reports as selected.
    app_.activateProfile(app_.profiles().selected(), ActivationMoment::profileSwitch);
    app_.openSettingsWindow(SettingsSection::profiles);
}

void ProfileSwitcher::renameProfile(const platform::Uuid& id, const std::string& name) {
    app_.profiles().rename(id, name);
    ProfileContext& active = app_.profile();
    if (id != active.profile().id)
        return;
    // Copies the name back from the catalogue, so the context holds the name as stored rather than
    // as passed in.
    for (const BrowserProfile& stored : app_.profiles().all())
        if (stored.id == id)
            active.rename(stored.name);
    if (BrowserWindow* window = app_.window())
        window->profileRenamed();
    if (SettingsWindowController* settings = app_.settingsWindow())
        settings->updateTitle();
}
