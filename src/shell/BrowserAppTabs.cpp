/*
 * Creates, finds, selects and observes tabs, and keeps the address bar, window title and tab strip
 * in step with the selected one. createTab builds the tab's web view on the profile's or the
 * private network session, inserts it, loads or defers its address, and optionally selects it.
 * selectTab performs any deferred load and refreshes the chrome. observe connects engine signals
 * whose handlers look the tab up again by web view and redraw the strip and buttons.
 */
#include "shell/BrowserApp.h"

#include "data/AddressParser.h"
#include "platform/Text.h"

namespace {
std::optional<WebKitAutoplayPolicy> autoplayPolicy(Autoplay autoplay) {
    switch (autoplay) {
    // Engine default yields no value, so no autoplay policy is passed on.
    case Autoplay::engineDefault:
        return std::nullopt;
    case Autoplay::allow:
        return WEBKIT_AUTOPLAY_ALLOW;
    case Autoplay::blockAudio:
        return WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND;
    case Autoplay::blockAll:
        return WEBKIT_AUTOPLAY_DENY;
    }
    // Reached only for a value outside the listed enumerators.
    return std::nullopt;
}
} // namespace

BrowserTab* BrowserApp::selectedTab() const {
    if (!selectedID_)
        return nullptr;
    for (const auto& tab : tabs_)
        if (tab->id == *selectedID_)
            return tab.get();
    return nullptr;
}

BrowserTab* BrowserApp::tabWithID(const platform::Uuid& id) const {
    for (const auto& tab : tabs_)
        if (tab->id == id)
            return tab.get();
    return nullptr;
}

BrowserTab* BrowserApp::tab(WebKitWebView* webView) const {
    for (const auto& tab : tabs_)
        if (tab->webView() == webView)
            return tab.get();
    return nullptr;
}

BrowserTab& BrowserApp::createTab(const std::optional<platform::Url>& url, const platform::Uuid& id,
                                  const std::string& title, bool select,
                                  const std::optional<platform::WebViewConfiguration>& configuration,
                                  bool isPrivate, bool deferLoading) {
    // The private session is made for the first private tab, with the current cookie policy and a
    // download watch, and later private tabs share it.
    if (isPrivate && !privateStore_) {
        privateStore_ = platform::newEphemeralNetworkSession();
        applyCookiePolicy(privateStore_.get(), preferences().values().blockAllCookies);
        watchDownloads(privateStore_.get());
    }
    BrowserPreferences values = preferences().values();
    auto owned =
        std::make_unique<BrowserTab>(id, title, url, configuration, isPrivate ? privateStore_.get() : nullptr,
                                     profileDataStore_, autoplayPolicy(values.autoplay));
    BrowserTab& tab = *owned;
    applyPagePreferences(values, tab.webView(), url);
    connectWebView(tab);
    webContainer_.add(*Glib::wrap(tab.widget()));
    observe(tab);

    auto at = tabs_.end();
    // New tabs go to the end, or just after the selected tab when that setting is on. During a
    // restore they always append, which keeps the saved order.
    if (!restoring_ && values.openTabsNextToCurrent)
        if (BrowserTab* selected = selectedTab())
            for (auto it = tabs_.begin(); it != tabs_.end(); ++it)
                if (it->get() == selected) {
                    at = it + 1;
                    break;
                }
    tabs_.insert(at, std::move(owned));

    gtk_widget_set_visible(tab.widget(), FALSE);
    // A deferred tab keeps its address in deferredURL, and selectTab loads it the first time the
    // tab is selected.
    if (deferLoading)
        tab.deferredURL = url;
    else if (url)
        loadURL(tab.webView(), *url);

    if (select) {
        selectTab(id);
        // A blank new tab puts the cursor in the address field.
        if (!url && !configuration)
            focusAddressField();
        rebuildTabStrip();
        tabBar_.strip().setSelected(id);
    } else {
        rebuildTabStrip();
    }
    // saveSession skips this while a restore is running.
    saveSession();
    return tab;
}

void BrowserApp::selectTab(const platform::Uuid& id) {
    BrowserTab* tab = tabWithID(id);
    if (!tab)
        return;
    // The reader closes only when the selection moves to another tab; reselecting the same tab
    // keeps it open.
    if (!selectedID_ || *selectedID_ != id)
        dismissReader();
    suggestions_.close();
    selectedID_ = id;
    // The field is reset before loading, so the address loads only once.
    if (tab->deferredURL) {
        auto url = *tab->deferredURL;
        tab->deferredURL.reset();
        loadURL(tab->webView(), url);
    }
    refreshContentVisibility();
    auto address = tab->pageAddress();
    addressBar_.field().setText(address ? address->string() : "");
    addressBar_.setPageURL(address);
    addressBar_.field().set_placeholder_text(tab->isPrivate ? "Private tab — search or enter address"
                                                            : "Search or enter address");
    setWindowTitle(tab->displayTitle);
    updateNavigationButtons();
    updateActivity();
    tabBar_.strip().setSelected(id);
    // Focus moves only in a visible window and outside a restore. A blank page sends focus to the
    // address field, and a loaded page takes focus back from it.
    if (!restoring_ && window_ && window_->get_visible()) {
        if (isBlank(*tab))
            focusAddressField();
        else if (addressBar_.isFocused())
            gtk_widget_grab_focus(tab->widget());
    }
    saveSession();
}

void BrowserApp::focusAddressField() {
    suppressSuggestions_ = false;
    addressBar_.field().grab_focus();
    addressBar_.field().select_region(0, -1);
}

void BrowserApp::observe(BrowserTab& tab) {
    // Each handler is recorded with the object it was connected on, so clearing observations can
    // disconnect it. this is passed as the user data, and the captureless lambdas convert to
    // function pointers through unary plus.
    auto on = [&](const char* signal, GCallback callback) {
        gulong handler = g_signal_connect(tab.webView(), signal, callback, this);
        tab.observations.emplace_back(tab.webView(), handler);
    };
    on("notify::title", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer data) {
           auto* self = static_cast<BrowserApp*>(data);
           BrowserTab* tab = self->tab(view);
           if (!tab)
               return;
           const char* title = webkit_web_view_get_title(view);
           // Missing, blank and unchanged titles are ignored, so the strip is rebuilt only for a
           // real change.
           if (!title)
               return;
           std::string trimmed = platform::trimmedWhitespaceAndNewlines(title);
           if (trimmed.empty() || trimmed == tab->displayTitle)
               return;
           tab->displayTitle = trimmed;
           if (self->selectedTab() == tab)
               self->setWindowTitle(trimmed);
           self->rebuildTabStrip();
           // The engine may deliver the title after the load finished, when the page is
           // already in the history under its host name: give that entry the real title.
           auto& history = self->state_.history;
           auto address = tab->pageAddress();
           // Only the newest history entry is retitled, and only when it holds this tab's current
           // address; private tabs never touch history.
           if (!tab->isPrivate && address && !history.empty() && history.front().url == address->string() &&
               history.front().title != trimmed) {
               history.front().title = trimmed;
               self->saveSession();
           }
       }));
    on("notify::is-loading", G_CALLBACK(+[](WebKitWebView*, GParamSpec*, gpointer data) {
           auto* self = static_cast<BrowserApp*>(data);
           self->rebuildTabStrip();
           self->refreshContentVisibility();
           self->updateNavigationButtons();
       }));
    on("notify::estimated-load-progress", G_CALLBACK(+[](WebKitWebView*, GParamSpec*, gpointer data) {
           static_cast<BrowserApp*>(data)->updateProgress();
       }));
    // Back and forward availability: the back-forward list changes.
    gulong handler =
        g_signal_connect(webkit_web_view_get_back_forward_list(tab.webView()), "changed",
                         G_CALLBACK(+[](WebKitBackForwardList*, gpointer, gpointer, gpointer data) {
                             static_cast<BrowserApp*>(data)->updateNavigationButtons();
                         }),
                         this);
    tab.observations.emplace_back(webkit_web_view_get_back_forward_list(tab.webView()), handler);
}

void BrowserApp::rebuildTabStrip() {
    std::vector<chrome::TabItem> items;
    items.reserve(tabs_.size());
    for (const auto& tab : tabs_)
        items.push_back(chrome::TabItem{tab->id,
                                        tab->isPrivate ? "Private · " + tab->displayTitle : tab->displayTitle,
                                        tab->isLoading(), isBlank(*tab)});
    tabBar_.strip().update(items, selectedID_);
}

void BrowserApp::setWindowTitle(const std::string& title) {
    std::string text;
    if (BrowserTab* selected = selectedTab(); selected && selected->isPrivate)
        text = "Private · ";
    text += title + " — Vannic Ostrel Browser";
    // The profile name is appended only for profiles other than the primary one. For example, a
    // private tab titled Docs in a Work profile reads Private · Docs, then the browser name, then
    // · Work.
    if (activeProfile_.id != BrowserProfile::primaryID())
        text += " · " + activeProfile_.name;
    window_->set_title(text);
    layoutTrafficLights();
}
