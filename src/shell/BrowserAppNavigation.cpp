/*
 * Runs navigation commands on the selected tab and refreshes the window around it. load is the
 * shared path for suggestions, typed addresses and the homepage: it records the target, updates
 * the address bar, starts the load, refreshes what is shown and saves the session. Bookmarks live
 * in state_.bookmarks, newest first. refreshContentVisibility chooses between the tab's web view
 * and the start view. updateNavigationButtons sets the back, forward, reader and reload buttons
 * and then the bookmark star and progress line. applyPagePreferences writes zoom, font size,
 * gestures and the inspector setting into one view.
 */
#include "shell/BrowserApp.h"

#include <algorithm>

#include "data/AddressParser.h"
#include "platform/Date.h"

namespace {
bool isWebScheme(const std::string& scheme) {
    return scheme == "http" || scheme == "https";
}

// A match needs the exact same address string, so near-identical addresses count as different
// pages.
bool isListed(const std::vector<PageRecord>& records, const std::string& url) {
    return std::any_of(records.begin(), records.end(),
                       [&](const PageRecord& record) { return record.url == url; });
}
} // namespace

// A blank tab has no address and no load in progress; the start view is shown for it.
bool BrowserApp::isBlank(const BrowserTab& tab) const {
    return !tab.pageAddress() && !tab.isLoading();
}

void BrowserApp::load(const platform::Url& url, BrowserTab& tab) {
    // A new load clears the download flag, and lastURL is set before loading so
    // decideNavigationPolicy can tell this request is the shell's own load.
    tab.downloadingNavigation = false;
    tab.lastURL = url;
    addressBar_.field().setText(url.string());
    addressBar_.setPageURL(url);
    loadURL(tab.webView(), url);
    refreshContentVisibility();
    gtk_widget_grab_focus(tab.widget());
    saveSession();
}

void BrowserApp::openAddress() {
    suppressSuggestions_ = true;
    suggestions_.close();
    auto url = AddressParser::url(addressBar_.field().text(), preferences().values().searchEngine);
    // Text that AddressParser cannot turn into an address leaves the tab as it is, though the
    // suggestion list is already closed.
    if (!url)
        return;
    if (BrowserTab* tab = selectedTab())
        load(*url, *tab);
}

void BrowserApp::goHome() {
    BrowserTab* tab = selectedTab();
    if (!tab)
        return;
    // A homepage that does not parse as a web address does nothing.
    if (auto url = AddressParser::webURL(preferences().values().homepage))
        load(*url, *tab);
}

void BrowserApp::goBack() {
    if (BrowserTab* tab = selectedTab())
        webkit_web_view_go_back(tab->webView());
}

void BrowserApp::goForward() {
    if (BrowserTab* tab = selectedTab())
        webkit_web_view_go_forward(tab->webView());
}

void BrowserApp::reloadPage() {
    BrowserTab* tab = selectedTab();
    if (!tab)
        return;
    // The reload button also stops: while loading it stops; otherwise it reloads only when the
    // view has an address, so a blank tab is left alone.
    if (tab->isLoading())
        webkit_web_view_stop_loading(tab->webView());
    else if (tab->webViewURL())
        webkit_web_view_reload(tab->webView());
    updateNavigationButtons();
}

void BrowserApp::focusAddress() {
    focusAddressField();
}

void BrowserApp::addBookmark() {
    BrowserTab* tab = selectedTab();
    auto address = tab ? tab->pageAddress() : std::nullopt;
    if (!address)
        return;
    // This path never adds a second entry for the same address; a new entry goes first, with the
    // tab's title and the current time.
    if (!isListed(state_.bookmarks, address->string())) {
        state_.bookmarks.insert(state_.bookmarks.begin(),
                                PageRecord{tab->displayTitle, address->string(), platform::now()});
        saveSession();
    }
    updateBookmarkButton();
}

void BrowserApp::toggleBookmark() {
    BrowserTab* tab = selectedTab();
    auto address = tab ? tab->pageAddress() : std::nullopt;
    if (!address)
        return;
    if (!isListed(state_.bookmarks, address->string())) {
        addBookmark();
        return;
    }
    // Every entry of the page goes, duplicates from imports too.
    std::erase_if(state_.bookmarks,
                  [&](const PageRecord& record) { return record.url == address->string(); });
    saveSession();
    updateBookmarkButton();
}

void BrowserApp::refreshContentVisibility() {
    BrowserTab* selected = selectedTab();
    for (const auto& tab : tabs_) {
        // A tab's view is shown only when it is selected, no reader is open, and it has an address
        // or is loading; an open reader hides every tab view and the start view.
        bool shown = tab.get() == selected && !readerView_ && (tab->pageAddress() || tab->isLoading());
        gtk_widget_set_visible(tab->widget(), shown);
    }
    bool startShown = !readerView_ && (!selected || isBlank(*selected));
    startView_.set_visible(startShown);
}

void BrowserApp::updateNavigationButtons() {
    BrowserTab* tab = selectedTab();
    backButton_.setEnabled(tab && webkit_web_view_can_go_back(tab->webView()));
    forwardButton_.setEnabled(tab && webkit_web_view_can_go_forward(tab->webView()));
    bool loading = tab && tab->isLoading();
    bool readerPossible = tab && tab->committedURL && isWebScheme(tab->committedURL->scheme());
    // The reader button stays enabled while a reader is open; otherwise it needs a committed http
    // or https page that is not loading.
    readerButton_.setEnabled(readerView_ != nullptr || (readerPossible && !loading));
    const platform::SymbolConfiguration configuration{13, platform::SymbolWeight::medium};
    if (loading) {
        reloadButton_.setSymbol("xmark", configuration, "Stop loading");
        reloadButton_.setAccessibilityLabel("Stop loading");
        reloadButton_.setToolTip("Stop loading");
    } else {
        reloadButton_.setSymbol("arrow.clockwise", configuration, "Reload this page");
        reloadButton_.setAccessibilityLabel("Reload this page");
        reloadButton_.setToolTip("Reload this page (⌘R)");
    }
    updateBookmarkButton();
    updateProgress();
}

void BrowserApp::updateProgress() {
    BrowserTab* tab = selectedTab();
    ProgressLine& line = navBar_.progressLine();
    if (tab && tab->isLoading()) {
        line.set_visible(true);
        line.setProgress(webkit_web_view_get_estimated_load_progress(tab->webView()));
    } else {
        line.set_visible(false);
    }
}

void BrowserApp::updateActivity() {
    // The previous activity is always ended; a new one is made only with handoff on, a tab that is
    // not private, and an http or https address.
    if (activity_)
        platform::UserActivity::invalidate(activity_);
    activity_.reset();
    if (!preferences().values().handoff)
        return;
    BrowserTab* tab = selectedTab();
    if (!tab || tab->isPrivate)
        return;
    auto address = tab->pageAddress();
    if (!address || !isWebScheme(address->scheme()))
        return;
    auto activity = std::make_shared<platform::UserActivity>();
    activity->title = tab->displayTitle;
    activity->webpageURL = address;
    activity->eligibleForHandoff = true;
    platform::UserActivity::becomeCurrent(activity);
    activity_ = activity;
}

void BrowserApp::updateBookmarkButton() {
    BrowserTab* tab = selectedTab();
    auto address = tab ? tab->pageAddress() : std::nullopt;
    addressBar_.setBookmarked(address && isListed(state_.bookmarks, address->string()), address.has_value());
}

void BrowserApp::applyPagePreferences(const BrowserPreferences& values, WebKitWebView* webView,
                                      const std::optional<platform::Url>& url) {
    std::optional<std::string> host = url ? url->host() : std::nullopt;
    WebsiteRules rules = values.rules(host);
    // Example: a site zoom of 500 is clamped to 300 and set as 3.0; with no site rule and a
    // default of 90 the level is 0.9. The minimum font size is clamped to 0 through 36.
    double zoom = std::clamp<double>(rules.pageZoom.value_or(values.pageZoom), 25, 300);
    webkit_web_view_set_zoom_level(webView, zoom / 100.0);
    WebKitSettings* settings = webkit_web_view_get_settings(webView);
    webkit_settings_set_minimum_font_size(
        settings, static_cast<guint32>(std::clamp<long long>(values.minimumFontSize, 0, 36)));
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, values.swipeNavigation);
    webkit_settings_set_enable_developer_extras(settings, values.webInspector);
}
