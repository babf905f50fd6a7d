#include "shell/BrowserTab.h"

#include <string_view>

BrowserTab::BrowserTab(const platform::Uuid& tabID, const std::string& title,
                       const std::optional<platform::Url>& url,
                       const std::optional<platform::WebViewConfiguration>& configuration,
                       WebKitNetworkSession* privateStore, WebKitNetworkSession* websiteDataStore,
                       std::optional<WebKitAutoplayPolicy> autoplay)
    : id(tabID), isPrivate(privateStore != nullptr), displayTitle(title), lastURL(url) {
    platform::WebViewConfiguration made;
    if (configuration)
        made = *configuration;
    else
        made.networkSession = privateStore ? privateStore : websiteDataStore;
    made.autoplay = autoplay;
    webView_ = platform::makeWebView(made);
    // The same identification for every tab; read afresh for each one.
    webkit_settings_set_user_agent(
        webkit_web_view_get_settings(webView_.get()),
        platform::browserUserAgent(platform::installedEngineBrowserVersion()).c_str());
}

BrowserTab::~BrowserTab() {
    observations.clear();
}

std::optional<platform::Url> BrowserTab::webViewURL() const {
    const char* uri = webkit_web_view_get_uri(webView_.get());
    if (!uri || !*uri)
        return std::nullopt;
    // The engine reports "about:blank" for a view that has shown nothing yet (its first
    // load failed, say); that is no address of the tab's unless it was really committed.
    if (std::string_view(uri) == "about:blank" && !(committedURL && committedURL->string() == "about:blank"))
        return std::nullopt;
    return platform::Url::parse(uri);
}

bool BrowserTab::isLoading() const {
    return webkit_web_view_is_loading(webView_.get());
}

std::optional<platform::Url> BrowserTab::pageAddress() const {
    if (downloadingNavigation)
        return committedURL;
    if (auto current = webViewURL())
        return current;
    return lastURL;
}

void loadURL(WebKitWebView* webView, const platform::Url& url) {
    // The engine's default cache policy and time-out apply: it offers no per-request ones.
    webkit_web_view_load_uri(webView, url.string().c_str());
}
