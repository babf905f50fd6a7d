/*
 * Switches the browser between profiles and keeps the active profile's preferences applied.
 * activateProfile tears down the previous profile's tabs, reader, private session and in-memory
 * state. It then builds the state store, preferences store and persistent network session from the
 * profile's directory, applies the preferences, subscribes to later changes and restores the
 * session. applyPreferences remembers the last values it applied, so work with side effects is
 * redone only for fields that changed, while cheap settings are pushed every time.
 */
#include "shell/BrowserApp.h"

#include "platform/Text.h"
#include "platform/toolkit/Appearance.h"
#include "shell/ProfileButton.h"

namespace {

// Explicit light and dark map straight through; any other value follows the system setting.
platform::AppearancePreference appearanceFor(BrowserAppearance appearance) {
    switch (appearance) {
    case BrowserAppearance::light:
        return platform::AppearancePreference::light;
    case BrowserAppearance::dark:
        return platform::AppearancePreference::dark;
    default:
        return platform::AppearancePreference::system;
    }
}

} // namespace

// Names under 15 graphemes are shown whole; longer ones become 13 graphemes plus an ellipsis. A
// 20-grapheme name therefore shows as 14, and no title exceeds 14 graphemes. Counting graphemes
// keeps combined characters and emoji from being split.
std::string profileButtonTitle(const std::string& name) {
    if (platform::graphemeCount(name) < 15)
        return name;
    return platform::graphemePrefix(name, 13) + "…";
}

void BrowserApp::applyCookiePolicy(WebKitNetworkSession* session, bool blockAllCookies) {
    // A null session is ignored, so callers may pass the private session even when none exists.
    if (!session)
        return;
    webkit_cookie_manager_set_accept_policy(webkit_network_session_get_cookie_manager(session),
                                            blockAllCookies ? WEBKIT_COOKIE_POLICY_ACCEPT_NEVER
                                                            : WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
}

void BrowserApp::activateProfile(const BrowserProfile& profile, bool onLaunch) {
    // At launch there is nothing to tear down. Otherwise the session is saved first, while store_
    // still points at the old profile's file.
    if (!onLaunch) {
        saveSession();
        dismissReader();
        suggestions_.close();
        for (const auto& tab : tabs_) {
            tab->observations.clear();
            webkit_web_view_stop_loading(tab->webView());
            webContainer_.remove(*Glib::wrap(tab->widget()));
        }
        tabs_.clear();
        selectedID_.reset();
        // The watch is dropped before the private session is freed, so no entry stays keyed by a
        // freed pointer.
        downloadWatches_.erase(privateStore_.get());
        privateStore_.reset();
        pendingReaderRequest_.reset();
        // The old profile's history and bookmarks must never reach the new profile's
        // document, even if something saves before the restore replaces them.
        state_ = BrowserState{};
    }

    activeProfile_ = profile;
    updateProfileButton();
    std::filesystem::path directory = profiles().directory(profile);
    store_ = std::make_unique<StateStore>(directory);
    // The old store's signal is disconnected before the reassignment below destroys that store.
    preferenceChanges_.disconnect();
    preferences_ = std::make_unique<PreferencesStore>(directory);
    ++preferencesGeneration_;
    profileDataStore_ = platform::persistentNetworkSession(directory, profile.id.string());
    watchDownloads(profileDataStore_);

    // With nothing remembered, applyPreferences treats every field as changed and applies all of
    // them to the new profile.
    lastAppliedPreferences_.reset();
    applyPreferences(preferences_->values());
    // Later values arrive on a later turn of the main loop, and only while the store that
    // published them is still the active profile's. The store is known by its generation,
    // not its address: a later profile's store may be allocated where an old one was.
    std::uint64_t publisher = preferencesGeneration_;
    auto weak = life_.weak();
    preferenceChanges_ =
        preferences_->valuesChanged().connect([this, weak, publisher](const BrowserPreferences& values) {
            platform::postToMain([this, weak, publisher, values] {
                if (!weak.expired() && preferencesGeneration_ == publisher)
                    applyPreferences(values);
            });
        });

    // Runs after the preferences are in place, since restoreSession reads the startup page and
    // history retention from them.
    restoreSession(onLaunch);

    if (BrowserTab* tab = selectedTab()) {
        if (isBlank(*tab))
            focusAddressField();
        else
            gtk_widget_grab_focus(tab->widget());
    }
}

void BrowserApp::applyPreferences(const BrowserPreferences& values) {
    std::optional<BrowserPreferences> old = lastAppliedPreferences_;
    lastAppliedPreferences_ = values;
    // True when nothing was applied before or the chosen field differs; the first call after
    // activateProfile therefore applies everything.
    auto changed = [&](auto field) { return !old || field(*old) != field(values); };

    if (changed([](const BrowserPreferences& p) { return p.appearance; }))
        platform::Appearance::shared().setPreference(appearanceFor(values.appearance));
    if (changed([](const BrowserPreferences& p) { return p.blockAllCookies; })) {
        applyCookiePolicy(profileDataStore_, values.blockAllCookies);
        applyCookiePolicy(privateStore_.get(), values.blockAllCookies);
    }
    if (changed([](const BrowserPreferences& p) { return p.readerFontSize(); }) && readerView_)
        readerView_->updateSize(values.readerFontSize());
    passwordButton_.set_visible(values.showPasswordsButton);
    addressBar_.setShowsBookmarkButton(values.showBookmarkButton);
    for (const auto& tab : tabs_)
        applyPagePreferences(values, tab->webView(), tab->pageAddress());
    if (changed([](const BrowserPreferences& p) { return p.handoff; }))
        updateActivity();
    // Pruning needs a previous value, so the first application skips it, and restoreSession prunes
    // on its own. Switching to never also empties the recently closed list, and the result is
    // saved at once.
    if (old && old->historyRetention != values.historyRetention) {
        values.historyRetention.prune(state_.history, platform::now());
        if (values.historyRetention == HistoryRetention::never)
            state_.recentlyClosed.clear();
        saveSession();
    }
    if (suggestions_.isVisible())
        showSuggestions();
}

void BrowserApp::updateProfileButton() {
    const std::string& name = activeProfile_.name;
    profileButton_.set_label(profileButtonTitle(name));
    // The button shows the shortened title; the tooltip and accessible label carry the full name.
    profileButton_.set_tooltip_text("Switch profiles — current profile: " + name);
    std::string label = "Profiles, current profile " + name;
    gtk_accessible_update_property(GTK_ACCESSIBLE(profileButton_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   label.c_str(), -1);
}
