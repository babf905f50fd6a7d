#pragma once

#include <functional>
#include <optional>
#include <string>

#include <webkit/webkit.h>

#include "data/BrowserPreferences.h"
#include "platform/Url.h"
#include "shell/TabRequest.h"

class BrowserTab;

// What a tab asks the shell while it answers the engine: the rules in force, and the
// answers that need more than the tab itself (other tabs, the window's sheets).
class TabPolicy {
public:
    virtual ~TabPolicy() = default;

    // The active profile's preferences, read afresh for every decision.
    virtual BrowserPreferences currentPreferences() = 0;
    // A link the rules open in a new tab (Ctrl-click), or an address the page's menu opens
    // in one.
    virtual void openInNewTab(const BrowserTab& opener, const platform::Url& url, TabSelection selection,
                              TabPlacement placement) = 0;
    // A window the page asked for and the rules allow: the new tab's view, or null.
    virtual WebKitWebView* openPopup(const BrowserTab& opener, WebKitWebView* relatedView,
                                     TabSelection selection) = 0;
    // The HTTPS-only mode refused `url` in `tab`.
    virtual void navigationBlocked(const BrowserTab& tab, const platform::Url& url) = 0;
    // Asks the user whether the page may use something (`use`: "your camera"); `answer`
    // is called exactly once, possibly at once.
    virtual void askPermission(const BrowserTab& tab, const std::string& site, const std::string& use,
                               std::function<void(bool allowed)> answer) = 0;
    // The page in `tab` asked to close its window (`window.close()`); asked only of a tab
    // the page's own script opened. The tab must not go before the engine's call returns.
    virtual void closeByPage(const BrowserTab& /*tab*/) {}
    // Whether an extension's page may open in a tab, asked for by the page at `source`
    // (none: the user's own load). Without extensions nothing may.
    virtual bool allowsExtensionNavigation(const platform::Url& /*url*/,
                                           const std::optional<platform::Url>& /*source*/) {
        return false;
    }
};
