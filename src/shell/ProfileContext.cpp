/*
 * Holds one profile's documents, stores and network sessions, and reports document changes through
 * one signal. The methods that change history or bookmarks edit `state` and then call
 * `documentsChanged`, while the recently-closed methods and `prune` change their lists without
 * signalling. `connectNetwork` makes the profile's folders and a persistent session, and falls
 * back to an in-memory session on a platform error. `ensurePrivateSession` makes the private
 * session on first use, and `dropPrivateSession` releases it. Each session gets one
 * download-started handler, kept in `downloadWatches_`, which forwards to `onDownload` while that
 * is set.
 */
#include "shell/ProfileContext.h"

#include <algorithm>

#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/toolkit/WebViews.h"
#include "shell/NavigationPolicy.h"

namespace {

// Cap on recently closed tabs: the 21st insertion drops the oldest entry.
constexpr std::size_t recentlyClosedLimit = 20;
// Process-wide counter that each constructor pre-increments, so the first context gets generation
// 1 and later contexts get larger values.
std::uint64_t contextsMade = 0;

} // namespace

// The profile is moved in and the store is built on the directory; preferences wait for their
// first use.
ProfileContext::ProfileContext(BrowserProfile profile, const std::filesystem::path& directory)
    : profile_(std::move(profile)), directory_(directory), generation_(++contextsMade), store_(directory) {}

ProfileContext::~ProfileContext() {
    // Drops the download watches in the destructor body, before any member (the sessions included)
    // is destroyed.
    downloadWatches_.clear();
}

PreferencesStore& ProfileContext::preferences() {
    // Created on the first call, so building a context reads no preferences; later calls return
    // the same store.
    if (!preferences_)
        preferences_ = std::make_unique<PreferencesStore>(directory_);
    return *preferences_;
}

void ProfileContext::recordVisit(const PageRecord& visit, HistoryRetention retention, platform::Date now) {
    navigation::recordVisit(state.history, visit, retention, now);
    // Emits the change signal once, whatever the delegate did to the history.
    documentsChanged();
}

void ProfileContext::retitleLatestVisit(const std::string& address, const std::string& title) {
    // Only the newest entry is retitled, and only when it has this address and a different title;
    // otherwise nothing is signalled. Example: the newest entry for a.com is titled "a.com" and
    // "A" arrives, so it becomes "A" with one signal; the same title arriving again changes
    // nothing.
    if (state.history.empty() || state.history.front().url != address || state.history.front().title == title)
        return;
    state.history.front().title = title;
    documentsChanged();
}

bool ProfileContext::isBookmarked(const std::string& address) const {
    return std::any_of(state.bookmarks.begin(), state.bookmarks.end(),
                       [&](const PageRecord& record) { return record.url == address; });
}

void ProfileContext::addBookmark(const PageRecord& record) {
    // Newest bookmark first, with no duplicate check, so bookmarking an address twice stores it
    // twice.
    state.bookmarks.insert(state.bookmarks.begin(), record);
    documentsChanged();
}

void ProfileContext::removeBookmarks(const std::string& address) {
    // Signals even when no entry matched.
    std::erase_if(state.bookmarks, [&](const PageRecord& record) { return record.url == address; });
    documentsChanged();
}

void ProfileContext::rememberClosedTab(const SavedTab& tab) {
    // Newest first; changes to this list are not signalled.
    state.recentlyClosed.insert(state.recentlyClosed.begin(), tab);
    if (state.recentlyClosed.size() > recentlyClosedLimit)
        state.recentlyClosed.resize(recentlyClosedLimit);
}

std::optional<SavedTab> ProfileContext::takeRecentlyClosed() {
    // An empty list yields nullopt; otherwise the newest tab is copied out and removed, with no
    // signal.
    if (state.recentlyClosed.empty())
        return std::nullopt;
    SavedTab saved = state.recentlyClosed.front();
    state.recentlyClosed.erase(state.recentlyClosed.begin());
    return saved;
}

void ProfileContext::prune(HistoryRetention retention, platform::Date now) {
    retention.prune(state.history, now);
    // A retention of never also empties the recently closed tabs.
    if (retention == HistoryRetention::never)
        state.recentlyClosed.clear();
}

void ProfileContext::connectNetwork() {
    // Before the engine is given a folder inside it, which it would make readable by all.
    auto base = StateStore::defaultBaseDirectory();
    // Only the default base directory is made private when it already exists; any other existing
    // folder keeps its mode. Example: a primary profile stored at the base gets makePrivate, and
    // one stored elsewhere gets keepMode.
    auto mode = [&](const std::filesystem::path& folder) {
        return folder == base ? platform::ExistingFolder::makePrivate : platform::ExistingFolder::keepMode;
    };
    try {
        if (profile_.id == BrowserProfile::primaryID()) {
            platform::createDirectories(directory_, mode(directory_));
        } else {
            // A non-primary profile's folder sits two levels below this root. The root is made
            // private only when it is the default base; the profile folder itself always is.
            auto root = directory_.parent_path().parent_path();
            if (root == base)
                platform::createDirectories(root, platform::ExistingFolder::makePrivate);
            platform::createDirectories(directory_, platform::ExistingFolder::makePrivate);
        }
        // Reached only when every folder was made; the profile id goes to the engine as a string.
        session_ = platform::persistentNetworkSession(directory_, profile_.id.string());
    } catch (const platform::Error& error) {
        // Any platform::Error from folder or session creation ends up here. The message is kept
        // for websiteDataProblem, and an ephemeral session owned by memorySession_ becomes
        // session_. Other exceptions propagate.
        websiteDataProblem_ = error.message();
        platform::logLine(
            "Vannic Ostrel Browser cannot keep this profile’s data on disk, so it keeps website "
            "data in memory only: " +
            error.message());
        memorySession_ = platform::newEphemeralNetworkSession();
        session_ = memorySession_.get();
    }
    // Watches whichever session ended up in session_, persistent or in-memory.
    watchDownloads(session_);
}

WebKitNetworkSession* ProfileContext::ensurePrivateSession(platform::BlockAllCookies cookies) {
    // Made once and reused until dropPrivateSession, so the cookie argument of later calls is not
    // applied here; applyCookiePolicy changes it.
    if (!privateSession_) {
        privateSession_ = platform::newEphemeralNetworkSession();
        platform::applyCookieRule(privateSession_.get(), cookies);
        watchDownloads(privateSession_.get());
    }
    return privateSession_.get();
}

void ProfileContext::dropPrivateSession() {
    // Removes the watch keyed by the private session before the session itself is released.
    downloadWatches_.erase(privateSession_.get());
    privateSession_.reset();
}

void ProfileContext::applyCookiePolicy(platform::BlockAllCookies cookies) {
    platform::applyCookieRule(session_, cookies);
    platform::applyCookieRule(privateSession_.get(), cookies);
}

void ProfileContext::watchDownloads(WebKitNetworkSession* session) {
    // A null session, or one already watched, gets no second handler, so a download is never
    // reported twice.
    if (!session || downloadWatches_.count(session))
        return;
    gulong handler =
        g_signal_connect(session, "download-started",
                         G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* download, gpointer data) {
                             auto* self = static_cast<ProfileContext*>(data);
                             // With no onDownload set, the download is left alone.
                             if (self->onDownload)
                                 self->onDownload(download);
                         }),
                         this);
    // Keyed by session, so dropPrivateSession can remove just that session's watch.
    downloadWatches_.emplace(session, platform::SignalConnection(session, handler));
}
