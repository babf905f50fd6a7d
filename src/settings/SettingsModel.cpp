/*
 * Holds the settings window's state: selected section, search filter, text drafts, the pending
 * message, confirmation and modal flags, the extension list and the default-browser status. Each
 * change is announced through emit with a Change kind that views filter on. Preferences are
 * changed by copying the store's values, editing the copy and writing it back. Outward actions go
 * through the shell's closures and hooks, each checked for being set first, and platform::Error
 * from profile actions becomes a shown message.
 */
#include "settings/SettingsModel.h"

#include <algorithm>

#include <glib.h>

#include "platform/Error.h"
#include "settings/SettingsPaneRows.h"

SettingsModel::SettingsModel(Request request)
    : store_(request.store), profiles_(request.profiles), actions_(std::move(request.actions)),
      clearWebsiteCaches_(std::move(request.clearWebsiteCaches)),
      defaultBrowserHooks_(std::move(request.defaultBrowser)), openAddress_(std::move(request.openAddress)),
      selection_(request.section) {
    // Store errors become banner changes and catalog changes become profile changes; the
    // destructor disconnects both so these lambdas capturing this stop firing once the model is
    // gone.
    storeConnection_ = store_.persistenceErrorChanged().connect(
        [this](const std::optional<std::string>&) { emit(Change::banner); });
    profilesConnection_ = profiles_.catalogChanged().connect([this] { emit(Change::profiles); });
}

SettingsModel::~SettingsModel() {
    storeConnection_.disconnect();
    profilesConnection_.disconnect();
}

// The primary profile gets the plain title; any other adds an em dash and the profile's display
// name.
std::string SettingsModel::windowTitle(const BrowserProfiles& profiles) {
    BrowserProfile selected = profiles.selected();
    if (selected.id == BrowserProfile::primaryID())
        return "Vannic Ostrel Settings";
    return "Vannic Ostrel Settings \u2014 " + profileDisplayName(selected.name);
}

// Example: if the selected section no longer matches the filter, the selection moves to the first
// listed section, or to none when nothing matches. The filter change is emitted first, and the
// selection change only when the selection actually differs.
void SettingsModel::updateFilter(std::string filter) {
    filter_ = std::move(filter);
    std::vector<SettingsSection> listed = filteredSections();
    bool kept = selection_ && std::find(listed.begin(), listed.end(), *selection_) != listed.end();
    emit(Change::filter);
    if (kept)
        return;
    std::optional<SettingsSection> next;
    if (!listed.empty())
        next = listed.front();
    if (next != selection_) {
        selection_ = next;
        emit(Change::selection);
    }
}

// While a message, confirmation, website-data view or folder chooser is open, Escape does nothing
// here; otherwise the first Escape clears a search and a later one closes the window.
SettingsModel::EscapeAction SettingsModel::escapeAction() const {
    if (message_ || confirmation_ || websiteData_ || chooseFolder_)
        return EscapeAction::none;
    return filter_.empty() ? EscapeAction::closeWindow : EscapeAction::clearSearch;
}

// No emit for an unchanged selection, so reselecting does not rebuild the detail form.
void SettingsModel::select(std::optional<SettingsSection> section) {
    if (section == selection_)
        return;
    selection_ = section;
    emit(Change::selection);
}

void SettingsModel::setHomepageDraft(std::string text) {
    homepageDraft_ = std::move(text);
    emit(Change::drafts);
}

void SettingsModel::setNewProfileName(std::string text) {
    newProfileName_ = std::move(text);
    emit(Change::drafts);
}

void SettingsModel::setChangedProfileName(std::string text) {
    changedProfileName_ = std::move(text);
    emit(Change::drafts);
}

void SettingsModel::setWebsiteDraft(std::string text) {
    websiteDraft_ = std::move(text);
    emit(Change::drafts);
}

void SettingsModel::setSelectedWebsite(std::optional<std::string> host) {
    selectedWebsite_ = std::move(host);
    emit(Change::drafts);
}

// An unset closure gives an empty list. The change is emitted even for an identical list, which
// resets the extension switches to the list's state.
void SettingsModel::refreshExtensions() {
    extensions_ =
        actions_.installedExtensions ? actions_.installedExtensions() : std::vector<SettingsExtension>{};
    emit(Change::extensions);
}

// Discards unsaved typing in the homepage and rename fields, refilling them from the store and the
// selected profile.
void SettingsModel::appear() {
    homepageDraft_ = store_.values().homepage;
    changedProfileName_ = profileDisplayName(profiles_.selected().name);
    emit(Change::drafts);
    refreshDefaultBrowser();
    refreshExtensions();
}

void SettingsModel::editPreferences(const std::function<void(BrowserPreferences&)>& change) {
    BrowserPreferences values = store_.values();
    change(values);
    store_.setValues(std::move(values));
}

// A rejected draft shows a message and leaves both the draft and the store untouched; an accepted
// one is replaced by the form homepageFromDraft returns before it is saved.
void SettingsModel::saveHomepage() {
    std::optional<std::string> homepage = homepageFromDraft(homepageDraft_);
    if (!homepage) {
        showMessage(homepageRejected);
        return;
    }
    setHomepageDraft(*homepage);
    editPreferences([&](BrowserPreferences& values) { values.homepage = *homepage; });
}

void SettingsModel::refreshDefaultBrowser() {
    defaultBrowser_ = defaultBrowserHooks_.isDefault();
    emit(Change::defaultBrowser);
}

// The status is read again whether or not the attempt failed.
void SettingsModel::makeDefault() {
    if (std::optional<std::string> failure = defaultBrowserHooks_.makeDefault())
        showMessage(*failure);
    refreshDefaultBrowser();
}

void SettingsModel::showMessage(std::string text) {
    message_ = std::move(text);
    emit(Change::message);
}

// Nothing is emitted when no message is shown.
void SettingsModel::dismissMessage() {
    if (!message_)
        return;
    message_.reset();
    emit(Change::message);
}

// Replaces any confirmation already pending.
void SettingsModel::requestConfirmation(SettingsConfirmation confirmation) {
    confirmation_ = std::move(confirmation);
    emit(Change::confirmation);
}

void SettingsModel::dismissConfirmation() {
    if (!confirmation_)
        return;
    confirmation_.reset();
    emit(Change::confirmation);
}

// Leaves confirmation_ as it is. Reset writes default preferences, refills the homepage draft from
// them and clears the website selection; removal needs the confirmation's extension.
void SettingsModel::confirm(const SettingsConfirmation& confirmation) {
    switch (confirmation.kind) {
    case SettingsConfirmation::Kind::history:
        if (actions_.clearHistory)
            actions_.clearHistory();
        break;
    case SettingsConfirmation::Kind::cache:
        if (clearWebsiteCaches_)
            clearWebsiteCaches_();
        break;
    case SettingsConfirmation::Kind::reset:
        store_.setValues(BrowserPreferences());
        homepageDraft_ = store_.values().homepage;
        selectedWebsite_.reset();
        emit(Change::drafts);
        break;
    case SettingsConfirmation::Kind::removeExtension:
        if (confirmation.extension && actions_.removeExtension)
            actions_.removeExtension(confirmation.extension->id);
        break;
    }
}

void SettingsModel::setWebsiteData(bool shown) {
    if (shown == websiteData_)
        return;
    websiteData_ = shown;
    emit(Change::websiteData);
}

// A second request while a chooser is already open is ignored.
void SettingsModel::requestFolderChoice() {
    if (chooseFolder_)
        return;
    chooseFolder_ = true;
    emit(Change::chooseFolder);
}

// A cancelled choice (no folder) only closes the chooser; nothing is saved.
void SettingsModel::folderChosen(const std::optional<std::filesystem::path>& folder) {
    chooseFolder_ = false;
    emit(Change::chooseFolder);
    if (folder)
        editPreferences([&](BrowserPreferences& values) { values.downloadsFolder = folder->string(); });
}

void SettingsModel::folderChoiceFailed(std::string reason) {
    chooseFolder_ = false;
    emit(Change::chooseFolder);
    showMessage(std::move(reason));
}

// Without the shell's closure nothing happens and no message is shown.
void SettingsModel::switchProfile(const platform::Uuid& profile) {
    if (!actions_.switchProfile)
        return;
    try {
        actions_.switchProfile(profile);
    } catch (const platform::Error& error) {
        showMessage(error.message());
    }
}

// A failed create keeps the typed name; a successful one empties it.
void SettingsModel::createProfile() {
    try {
        profiles_.create(newProfileName_);
    } catch (const platform::Error& error) {
        showMessage(error.message());
        return;
    }
    setNewProfileName("");
}

void SettingsModel::renameProfile() {
    // Without the shell nothing is renamed, so the typed name stays.
    if (!actions_.renameProfile)
        return;
    // Read before the call; afterwards the draft shows the stored display name.
    platform::Uuid profile = profiles_.selected().id;
    try {
        actions_.renameProfile(profile, changedProfileName_);
    } catch (const platform::Error& error) {
        showMessage(error.message());
        return;
    }
    setChangedProfileName(profileDisplayName(profiles_.selected().name));
}

void SettingsModel::openDownloadsFolder() {
    std::filesystem::path folder =
        shownDownloadsFolder(store_.values().downloadsFolder, userDownloadsFolder());
    // A relative path from an edited document names no folder the desktop could open.
    if (!folder.is_absolute())
        return;
    // The desktop gets a file URI; a failed conversion opens nothing, and the converted string is
    // freed with g_free.
    if (char* address = g_filename_to_uri(folder.c_str(), nullptr, nullptr)) {
        std::string text(address);
        g_free(address);
        openAddress(text);
    }
}

void SettingsModel::openAddress(const std::string& address) {
    if (openAddress_)
        openAddress_(address);
}

// An unknown key gives default rules without adding an entry, unlike editWebsiteRules, whose
// operator[] creates one.
WebsiteRules SettingsModel::websiteRules(const std::string& key) const {
    const auto& websites = store_.values().websites;
    auto entry = websites.find(key);
    return entry == websites.end() ? WebsiteRules{} : entry->second;
}

void SettingsModel::editWebsiteRules(const std::string& key,
                                     const std::function<void(WebsiteRules&)>& change) {
    editPreferences([&](BrowserPreferences& values) { change(values.websites[key]); });
}

void SettingsModel::addWebsite() {
    std::optional<std::string> key = websiteKey(websiteDraft_);
    if (!key) {
        showMessage(websiteRejected);
        return;
    }
    // An existing entry stays as it is and nothing is saved.
    if (!store_.values().websites.contains(*key))
        editPreferences([&](BrowserPreferences& values) { values.websites.emplace(*key, WebsiteRules{}); });
    // The key is selected whether it was new or already listed, and the draft is emptied.
    selectedWebsite_ = *key;
    websiteDraft_.clear();
    emit(Change::drafts);
}

// The draft is overwritten by the host, so it is lost whether or not the host is accepted.
void SettingsModel::addCurrentWebsite(const std::string& host) {
    setWebsiteDraft(host);
    addWebsite();
}

// Erasing an absent key changes nothing but still writes the values back; the selection is cleared
// even if another website was selected.
void SettingsModel::removeWebsite(const std::string& key) {
    editPreferences([&](BrowserPreferences& values) { values.websites.erase(key); });
    setSelectedWebsite(std::nullopt);
}
