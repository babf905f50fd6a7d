/*
 * Answers a tab's questions by forwarding them to the application. Preferences come from the
 * active profile. New tabs and pop-ups go through `openTab` with the opener's privacy, and
 * blocked-page banners and permission requests go to the window. A tab the page asks to close is
 * closed on a later main-loop turn, not in place.
 */
#include "shell/AppTabPolicy.h"

#include "shell/BrowserApp.h"
#include "shell/BrowserTab.h"

BrowserPreferences AppTabPolicy::currentPreferences() {
    return app_.profile().values();
}

void AppTabPolicy::openInNewTab(const BrowserTab& opener, const platform::Url& url, TabSelection selection,
                                TabPlacement placement) {
    TabRequest request = TabRequest::page(url);
    request.selection = selection;
    request.placement = placement;
    // A private opener's new tab is private too. Selection and placement come from the caller as
    // given.
    request.privacy = opener.isPrivate() ? TabPrivacy::privateBrowsing : TabPrivacy::normal;
    app_.openTab(request);
}

WebKitWebView* AppTabPolicy::openPopup(const BrowserTab& opener, WebKitWebView* relatedView,
                                       TabSelection selection) {
    TabRequest request;
    request.selection = selection;
    request.privacy = opener.isPrivate() ? TabPrivacy::privateBrowsing : TabPrivacy::normal;
    platform::WebViewConfiguration configuration;
    configuration.relatedView = relatedView;
    request.popup = configuration;
    // The pop-up's view is configured as related to the opener's view, and the new tab's view is
    // returned to the caller.
    return app_.openTab(request).webView();
}

void AppTabPolicy::navigationBlocked(const BrowserTab& tab, const platform::Url& url) {
    BrowserWindow* window = app_.window();
    // The banner shows only when the blocked tab is the selected one. A background tab's block
    // shows nothing.
    if (window && app_.tabs().selected() == &tab)
        window->showBlockedHTTP(url);
}

void AppTabPolicy::askPermission(const BrowserTab&, const std::string& site, const std::string& use,
                                 std::function<void(bool)> answer) {
    // With no window nobody can be asked, so the request is refused.
    BrowserWindow* window = app_.window();
    if (!window) {
        answer(false);
        return;
    }
    window->askPermission(site, use, std::move(answer));
}

// The posted call captures the tab's id, not the tab, so it holds no reference to the tab.
void AppTabPolicy::closeByPage(const BrowserTab& tab) {
    // The engine is still inside the tab's own view; the tab goes on the next turn.
    platform::postToMain(life_.guard([this, id = tab.id()] { app_.closeTab(id); }));
}

bool AppTabPolicy::allowsExtensionNavigation(const platform::Url& url,
                                             const std::optional<platform::Url>& source) {
    return app_.extensions().allowsNavigation(url, source);
}
