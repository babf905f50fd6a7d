#pragma once

#include <optional>
#include <string>
#include <vector>

#include <webkit/webkit.h>

#include "platform/GObjectRef.h"
#include "platform/Url.h"
#include "platform/Uuid.h"
#include "platform/toolkit/WebViews.h"

// One tab: its identity, its web view and the addresses the shell keeps beside it.
class BrowserTab {
public:
    // Builds the tab and its web view; loads nothing. `configuration` carries a pop-up's
    // opener when the engine asked for a new window; otherwise the view uses the private
    // session when one is given, else the profile's session.
    BrowserTab(const platform::Uuid& id, const std::string& title, const std::optional<platform::Url>& url,
               const std::optional<platform::WebViewConfiguration>& configuration,
               WebKitNetworkSession* privateStore, WebKitNetworkSession* websiteDataStore,
               std::optional<WebKitAutoplayPolicy> autoplay);
    ~BrowserTab();
    BrowserTab(const BrowserTab&) = delete;
    BrowserTab& operator=(const BrowserTab&) = delete;

    const platform::Uuid id;
    const bool isPrivate;
    WebKitWebView* webView() const { return webView_.get(); }
    GtkWidget* widget() const { return GTK_WIDGET(webView_.get()); }

    std::string displayTitle;
    std::optional<platform::Url> lastURL;
    std::optional<platform::Url> committedURL;
    std::optional<platform::Url> deferredURL;
    bool downloadingNavigation = false;
    // The current navigation failed before it committed: the engine's FINISHED that
    // follows is no finished page.
    bool failedNavigation = false;
    // The web view's signal handlers; cleared when the tab closes, which ends them.
    std::vector<platform::SignalConnection> observations;

    // The web view's current address, kept verbatim.
    std::optional<platform::Url> webViewURL() const;
    bool isLoading() const;
    // The address the tab stands for: the committed one while its navigation became a
    // download, else the web view's, else the last known one.
    std::optional<platform::Url> pageAddress() const;

private:
    platform::GRef<WebKitWebView> webView_;
};

// Loads an address the way the shell loads every page it asks for itself.
void loadURL(WebKitWebView* webView, const platform::Url& url);
