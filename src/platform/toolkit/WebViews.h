#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <webkit/webkit.h>

#include "platform/GObjectRef.h"

namespace platform {

// What a web view is built with. Most of these are construct-only properties of the
// engine's view, so every view is made by one factory from this value.
struct WebViewConfiguration {
    // The network session (website data store); ignored when `relatedView` is set,
    // since a related view always shares its parent's session.
    WebKitNetworkSession* networkSession = nullptr;
    // A pop-up's opener: the new view shares its web process and session.
    WebKitWebView* relatedView = nullptr;
    WebKitUserContentManager* userContentManager = nullptr;
    // Unset leaves the engine's default autoplay behaviour.
    std::optional<WebKitAutoplayPolicy> autoplay = std::nullopt;
};

// Makes a web view with its own settings object (never shared between views), with
// JavaScript allowed to open windows and back/forward gestures on. Returns a full
// (sunk) reference.
GRef<WebKitWebView> makeWebView(const WebViewConfiguration& configuration);

// The persistent network session of one profile, made once per process for each data
// folder and reused afterwards: website data in `<profileDirectory>/WebsiteData` (its
// cookies in the SQLite file `cookieFileName` there, read when the session is made), cache
// in the user cache folder under "Marrowgate/<cacheName>". Both folders are made first,
// readable by their owner only; existing ones keep their modes. Throws platform::Error,
// making no session, when the website-data folder cannot be made: the engine's sandbox
// cannot hand a missing folder to its processes.
WebKitNetworkSession* persistentNetworkSession(const std::filesystem::path& profileDirectory,
                                               const std::string& cacheName);
inline constexpr const char* cookieFileName = "cookies.sqlite";

enum class BlockAllCookies { no, yes };

// The cookie rule of a network session: every cookie refused, or first-party cookies only
// with the engine's tracking prevention, as the engine's own default is (third-party
// cookies are never all accepted).
void applyCookieRule(WebKitNetworkSession* session, BlockAllCookies block);

// A new non-persistent network session (private browsing).
GRef<WebKitNetworkSession> newEphemeralNetworkSession();

// The identification every tab sends. `version` is the version to announce; on Linux
// there is no installed bundle to read it from, so the fallback is used.
std::string browserUserAgent(const std::optional<std::string>& version);
inline constexpr const char* fallbackUserAgentVersion = "18.6";
// The installed version to announce, if the system has one (never on Linux).
std::optional<std::string> installedEngineBrowserVersion();

} // namespace platform
