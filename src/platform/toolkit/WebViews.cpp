#include "platform/toolkit/WebViews.h"

#include <map>

#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/Log.h"

namespace platform {

GRef<WebKitWebView> makeWebView(const WebViewConfiguration& configuration) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, TRUE);

    WebKitWebsitePolicies* policies = nullptr;
    if (configuration.autoplay)
        policies = webkit_website_policies_new_with_policies("autoplay", *configuration.autoplay, nullptr);

    GObject* view = nullptr;
    if (configuration.relatedView) {
        // A pop-up shares its opener's process and session, but its autoplay rule and the
        // tab's scripts and style sheets are its own to keep.
        view = static_cast<GObject*>(g_object_new(
            WEBKIT_TYPE_WEB_VIEW, "related-view", configuration.relatedView, "settings", settings,
            "user-content-manager", configuration.userContentManager, "website-policies", policies, nullptr));
    } else {
        view = static_cast<GObject*>(g_object_new(
            WEBKIT_TYPE_WEB_VIEW, "settings", settings, "network-session", configuration.networkSession,
            "user-content-manager", configuration.userContentManager, "website-policies", policies, nullptr));
    }
    g_object_unref(settings);
    if (policies)
        g_object_unref(policies);
    return GRef<WebKitWebView>::retain(WEBKIT_WEB_VIEW(view));
}

WebKitNetworkSession* persistentNetworkSession(const std::filesystem::path& profileDirectory,
                                               const std::string& cacheName) {
    static std::map<std::string, WebKitNetworkSession*> sessions; // live for the process
    auto data = profileDirectory / "WebsiteData";
    auto found = sessions.find(data.string());
    if (found != sessions.end())
        return found->second;
    auto cache = userCacheDirectory() / "Marrowgate" / cacheName;
    // The engine makes the folders it misses readable by every account on the machine, so
    // they exist, readable by their owner only, before it is given them; whatever it makes
    // inside them is out of other accounts' reach.
    createDirectories(data);
    try {
        createDirectories(cache);
    } catch (const Error& error) {
        // The engine cannot make it either and keeps its cache in memory only.
        logLine("Vannic Ostrel Browser cannot keep its cache on disk: " + error.message());
    }
    WebKitNetworkSession* session = webkit_network_session_new(data.c_str(), cache.c_str());
    // Without a storage of their own, cookies would last only as long as the process.
    auto cookies = data / cookieFileName;
    webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    sessions.emplace(data.string(), session);
    return session;
}

void applyCookieRule(WebKitNetworkSession* session, BlockAllCookies block) {
    if (!session)
        return;
    webkit_cookie_manager_set_accept_policy(webkit_network_session_get_cookie_manager(session),
                                            block == BlockAllCookies::yes
                                                ? WEBKIT_COOKIE_POLICY_ACCEPT_NEVER
                                                : WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);
    webkit_network_session_set_itp_enabled(session, block == BlockAllCookies::no);
}

GRef<WebKitNetworkSession> newEphemeralNetworkSession() {
    return GRef<WebKitNetworkSession>::adopt(webkit_network_session_new_ephemeral());
}

std::string browserUserAgent(const std::optional<std::string>& version) {
    return "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
           "Version/" +
           version.value_or(fallbackUserAgentVersion) + " Safari/605.1.15";
}

std::optional<std::string> installedEngineBrowserVersion() {
    return std::nullopt;
}

} // namespace platform
