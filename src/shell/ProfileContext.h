#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <sigc++/signal.h>
#include <webkit/webkit.h>

#include "data/BrowserProfiles.h"
#include "data/Models.h"
#include "data/PreferencesStore.h"
#include "data/StateStore.h"
#include "platform/Date.h"
#include "platform/GObjectRef.h"
#include "platform/toolkit/WebViews.h"

// The active profile as one value: its identity, its documents (the session's history,
// bookmarks and recently closed tabs) with the stores that keep them, and its network
// sessions. Activating a profile replaces the whole value, so nothing of the old profile
// can reach the new one's files. Later the profile's extension host belongs here too.
class ProfileContext {
public:
    // Touches no file: the preferences are read when first asked for, the network session
    // is made by `connectNetwork`.
    ProfileContext(BrowserProfile profile, const std::filesystem::path& directory);
    ~ProfileContext();
    ProfileContext(const ProfileContext&) = delete;
    ProfileContext& operator=(const ProfileContext&) = delete;

    const BrowserProfile& profile() const { return profile_; }
    // The catalogue renamed this profile: the same profile under its new name.
    void rename(const std::string& name) { profile_.name = name; }
    const std::filesystem::path& directory() const { return directory_; }
    // Counts the contexts made in this process: tells a later context's stores from an
    // earlier one's, even at the same address.
    std::uint64_t generation() const { return generation_; }
    const StateStore& store() const { return store_; }
    StateStore& store() { return store_; }
    PreferencesStore& preferences();
    BrowserPreferences values() { return preferences().values(); }

    // The session document's lists. Whoever changes them calls `documentsChanged`.
    BrowserState state;
    void documentsChanged() { documentsChanged_.emit(); }
    sigc::signal<void()>& signalDocumentsChanged() { return documentsChanged_; }

    // History, bookmarks and recently closed tabs, each change reported.
    void recordVisit(const PageRecord& visit, HistoryRetention retention, platform::Date now);
    // The newest history entry of `address` takes a title that arrived late.
    void retitleLatestVisit(const std::string& address, const std::string& title);
    bool isBookmarked(const std::string& address) const;
    void addBookmark(const PageRecord& record);
    // Every bookmark of the address goes, duplicates from imports too.
    void removeBookmarks(const std::string& address);
    void rememberClosedTab(const SavedTab& tab);
    std::optional<SavedTab> takeRecentlyClosed();
    // Applies a retention to the lists it limits; reports nothing.
    void prune(HistoryRetention retention, platform::Date now);

    // The profile's persistent network session (null before `connectNetwork`) and the
    // private one, made with the first private tab and dropped with the last.
    // `connectNetwork` first makes the profile's folder, readable by its owner only; the
    // folders only the browser names (a profile's under "Profiles", the data directory at
    // its default place) are made so even when they exist.
    WebKitNetworkSession* session() const { return session_; }
    WebKitNetworkSession* privateSession() const { return privateSession_.get(); }
    // A folder that cannot be made leaves the profile with website data in memory only
    // (an ephemeral session), and `websiteDataProblem` says why.
    void connectNetwork();
    const std::optional<std::string>& websiteDataProblem() const { return websiteDataProblem_; }
    // Allowed cookies are first-party ones with the engine's tracking prevention.
    WebKitNetworkSession* ensurePrivateSession(platform::BlockAllCookies cookies);
    void dropPrivateSession();
    void applyCookiePolicy(platform::BlockAllCookies cookies);
    // Every download of the profile's sessions goes to `handler`.
    std::function<void(WebKitDownload*)> onDownload;

private:
    void watchDownloads(WebKitNetworkSession* session);

    BrowserProfile profile_;
    std::filesystem::path directory_;
    std::uint64_t generation_;
    StateStore store_;
    std::unique_ptr<PreferencesStore> preferences_;
    sigc::signal<void()> documentsChanged_;
    WebKitNetworkSession* session_ = nullptr;
    // The session in memory that stands in for the persistent one.
    platform::GRef<WebKitNetworkSession> memorySession_;
    std::optional<std::string> websiteDataProblem_;
    platform::GRef<WebKitNetworkSession> privateSession_;
    std::map<WebKitNetworkSession*, platform::SignalConnection> downloadWatches_;
};
