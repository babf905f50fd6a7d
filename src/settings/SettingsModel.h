#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include "data/BrowserProfiles.h"
#include "data/PreferencesStore.h"
#include "settings/DefaultBrowser.h"
#include "settings/SettingsActions.h"
#include "settings/SettingsConfirmation.h"
#include "settings/SettingsSection.h"

// The settings window's state and operations, without widgets: the sidebar's filter and
// selection, the panes' drafts, the message and confirmation alerts and what a confirmed
// action does. The window's views draw it and call its operations; tests drive it
// directly. Main thread only.
class SettingsModel {
public:
    struct Request {
        PreferencesStore& store;
        BrowserProfiles& profiles;
        SettingsActions actions;
        // Removes the disk and memory caches of the profile's website data; returns at once.
        std::function<void()> clearWebsiteCaches;
        SettingsSection section = SettingsSection::general;
        // The desktop's default-browser setting; without hooks the browser is never the default.
        DefaultBrowser defaultBrowser = {};
        // Hands an address (a web page, a folder's file address) to the desktop.
        std::function<void(const std::string& address)> openAddress = {};
    };

    // What a change touched, so a view redraws only its own part.
    enum class Change {
        selection,
        filter,
        banner,
        message,
        confirmation,
        extensions,
        drafts,
        profiles,
        defaultBrowser,
        websiteData,
        chooseFolder
    };

    // What Escape does in the window: nothing while an alert, the folder chooser or the
    // website-data sheet is up (they answer it themselves), else it empties a search
    // that holds anything, else it closes the window.
    enum class EscapeAction { none, clearSearch, closeWindow };

    explicit SettingsModel(Request request);
    ~SettingsModel();
    SettingsModel(const SettingsModel&) = delete;
    SettingsModel& operator=(const SettingsModel&) = delete;

    // "Vannic Ostrel Settings", followed by " — " and the name of the selected profile
    // (as profileDisplayName shows it) unless that is the built-in one.
    static std::string windowTitle(const BrowserProfiles& profiles);

    PreferencesStore& store() const { return store_; }
    BrowserProfiles& profiles() const { return profiles_; }
    const SettingsActions& actions() const { return actions_; }

    // Sidebar.
    const std::string& filter() const { return filter_; }
    std::vector<SettingsSection> filteredSections() const { return sectionsMatching(filter_); }
    // Stores the search text; keeps the selection while the list still holds it, else
    // selects the first listed section, or none when nothing is listed.
    void updateFilter(std::string filter);
    const std::optional<SettingsSection>& selection() const { return selection_; }
    void select(std::optional<SettingsSection> section);
    EscapeAction escapeAction() const;
    // The section the header and the pane show: the selection, or General without one.
    SettingsSection shownSection() const { return selection_.value_or(SettingsSection::general); }

    // The store's last load or save problem, shown as a banner while it lasts.
    const std::optional<std::string>& banner() const { return store_.persistenceError(); }

    // Drafts of the panes' text fields.
    const std::string& homepageDraft() const { return homepageDraft_; }
    void setHomepageDraft(std::string text);
    const std::string& newProfileName() const { return newProfileName_; }
    void setNewProfileName(std::string text);
    // The rename field: the selected profile's name as shown (profileDisplayName) until edited.
    const std::string& changedProfileName() const { return changedProfileName_; }
    void setChangedProfileName(std::string text);
    const std::string& websiteDraft() const { return websiteDraft_; }
    void setWebsiteDraft(std::string text);
    const std::optional<std::string>& selectedWebsite() const { return selectedWebsite_; }
    void setSelectedWebsite(std::optional<std::string> host);

    // Reads the preferences, lets `change` edit the copy and writes it back whole; the
    // store saves it only when it differs.
    void editPreferences(const std::function<void(BrowserPreferences&)>& change);
    // Stores the homepage draft as the address it gives, or shows why it cannot.
    void saveHomepage();

    // The exceptions editor. The rules stored under exactly `key` (the defaults without an
    // entry): the editor reads and writes one and the same entry, whatever its letters.
    WebsiteRules websiteRules(const std::string& key) const;
    // Changes the entry under exactly `key`, made with the default rules when missing.
    void editWebsiteRules(const std::string& key, const std::function<void(WebsiteRules&)>& change);
    // Adds an entry for the host the website draft gives (nothing is stored when it is
    // there already), selects it and empties the draft; or shows why it cannot.
    void addWebsite();
    // Puts the given host in the draft and adds it.
    void addCurrentWebsite(const std::string& host);
    // Removes the entry with all its rules and ends the selection.
    void removeWebsite(const std::string& key);

    // Whether this browser opens both http and https addresses, as last asked.
    bool defaultBrowser() const { return defaultBrowser_; }
    void refreshDefaultBrowser();
    // Registers this browser for https and http; a failure shows in the message alert.
    // Asks again afterwards either way.
    void makeDefault();

    // Installed extensions, as last read from the shell.
    const std::vector<SettingsExtension>& extensions() const { return extensions_; }
    // Reads the list again (the window calls it when the list changed elsewhere).
    void refreshExtensions();

    // Fills the drafts and the extension list from their sources; each time the window
    // comes on screen.
    void appear();

    // The message alert: a failure or a rejected entry. Dismissing it clears it.
    const std::optional<std::string>& message() const { return message_; }
    void showMessage(std::string text);
    void dismissMessage();

    // The confirmation alert. confirm() carries out the case it is given (the alert's own
    // copy), not whatever is pending by then.
    const std::optional<SettingsConfirmation>& confirmation() const { return confirmation_; }
    void requestConfirmation(SettingsConfirmation confirmation);
    void dismissConfirmation();
    void confirm(const SettingsConfirmation& confirmation);

    // The website-data sheet, shown while this is set.
    bool websiteData() const { return websiteData_; }
    void setWebsiteData(bool shown);

    // The downloads-folder chooser, shown while this is set. The window answers with
    // folderChosen (none when cancelled) or folderChoiceFailed; either ends the choice.
    bool chooseFolder() const { return chooseFolder_; }
    void requestFolderChoice();
    void folderChosen(const std::optional<std::filesystem::path>& folder);
    void folderChoiceFailed(std::string reason);

    // Profile operations of the panes: a failure shows in the message alert. A successful
    // switch replaces this window; nothing here touches the model after it.
    void switchProfile(const platform::Uuid& profile);
    // Adds a profile named by the new-profile draft, which empties on success.
    void createProfile();
    // Renames the selected profile to the rename draft through the shell; on success the
    // draft shows the name as stored.
    void renameProfile();

    // Opens the folder the Downloads pane shows, through the desktop; a folder that is
    // gone opens nothing and shows nothing.
    void openDownloadsFolder();
    // Opens a web address through the desktop.
    void openAddress(const std::string& address);

    // Emitted after every change of the state above.
    sigc::signal<void(Change)>& changed() { return changed_; }

private:
    void emit(Change change) { changed_.emit(change); }

    PreferencesStore& store_;
    BrowserProfiles& profiles_;
    SettingsActions actions_;
    std::function<void()> clearWebsiteCaches_;
    DefaultBrowser defaultBrowserHooks_;
    std::function<void(const std::string&)> openAddress_;
    bool defaultBrowser_ = false;

    std::optional<SettingsSection> selection_;
    std::string filter_;
    std::string newProfileName_;
    std::string changedProfileName_;
    std::string homepageDraft_;
    std::string websiteDraft_;
    std::optional<std::string> selectedWebsite_;
    std::vector<SettingsExtension> extensions_;
    std::optional<std::string> message_;
    std::optional<SettingsConfirmation> confirmation_;
    bool websiteData_ = false;
    bool chooseFolder_ = false;

    sigc::signal<void(Change)> changed_;
    sigc::connection storeConnection_;
    sigc::connection profilesConnection_;
};
