#include "shell/BrowserApp.h"

#include <algorithm>

#include "platform/Date.h"
#include "platform/Text.h"
#include "shell/BrowserDownloads.h"

namespace {

constexpr std::size_t historyLimit = 500;

BrowserApp* appFrom(gpointer data) { return static_cast<BrowserApp*>(data); }

bool isWebScheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

// Page zoom for an address: the site's own zoom, else the default; 25 % to 300 %.
double zoomFor(const BrowserPreferences& values, const std::optional<platform::Url>& url) {
    WebsiteRules rules = values.rules(url ? url->host() : std::nullopt);
    return std::clamp<double>(rules.pageZoom.value_or(values.pageZoom), 25, 300) / 100.0;
}

} // namespace

void BrowserApp::connectWebView(BrowserTab& tab) {
    WebKitWebView* view = tab.webView();
    auto connect = [&](const char* signal, GCallback callback) {
        tab.observations.emplace_back(view, g_signal_connect(view, signal, callback, this));
    };
    connect("decide-policy", G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                            WebKitPolicyDecisionType, gpointer) -> gboolean {
                webkit_policy_decision_use(decision);
                return TRUE;
            }));
    connect("load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                BrowserApp* self = appFrom(data);
                switch (event) {
                case WEBKIT_LOAD_STARTED:
                    self->didStartProvisionalNavigation(view);
                    break;
                case WEBKIT_LOAD_COMMITTED:
                    self->didCommit(view);
                    break;
                case WEBKIT_LOAD_FINISHED:
                    self->didFinish(view);
                    break;
                default:
                    break;
                }
            }));
    connect("load-failed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent, gchar*, GError*, gpointer data) -> gboolean {
                appFrom(data)->didFailProvisionalNavigation(view);
                // The engine's own error page is never shown.
                return TRUE;
            }));
}

void BrowserApp::watchDownloads(WebKitNetworkSession* session) {
    if (!session || downloadWatches_.count(session))
        return;
    gulong handler = g_signal_connect(session, "download-started",
                                      G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* download, gpointer data) {
                                          appFrom(data)->startDownload(download, webkit_download_get_web_view(download));
                                      }),
                                      this);
    downloadWatches_.emplace(session, platform::SignalConnection(session, handler));
}

void BrowserApp::startDownload(WebKitDownload* download, WebKitWebView* view) {
    downloads().track(download);
    BrowserTab* tab = view ? this->tab(view) : nullptr;
    if (!tab)
        return;
    // The tab keeps standing for the page that stays on screen, not for the file.
    tab->downloadingNavigation = true;
    tab->lastURL = tab->committedURL;
    if (tab == selectedTab() && !addressBar_.field().isEditing()) {
        addressBar_.field().setText(tab->lastURL ? tab->lastURL->string() : "");
        addressBar_.setPageURL(tab->lastURL);
    }
    refreshContentVisibility();
    saveSession();
}

void BrowserApp::didStartProvisionalNavigation(WebKitWebView* view) {
    if (BrowserTab* selected = selectedTab(); selected && selected->webView() == view)
        dismissReader();
    refreshContentVisibility();
    updateNavigationButtons();
}

void BrowserApp::didFailProvisionalNavigation(WebKitWebView* view) {
    // The FINISHED that follows a failure is no finished page.
    if (BrowserTab* tab = this->tab(view))
        tab->failedNavigation = true;
    refreshContentVisibility();
    updateNavigationButtons();
}

void BrowserApp::didCommit(WebKitWebView* view) {
    BrowserTab* tab = this->tab(view);
    if (!tab)
        return;
    suppressSuggestions_ = true;
    suggestions_.close();
    // A failure can be reported before the engine even starts the load, so the flag is
    // cleared only by a navigation that really commits.
    tab->failedNavigation = false;
    auto url = tab->webViewURL();
    tab->lastURL = url;
    tab->committedURL = url;
    tab->downloadingNavigation = false;
    webkit_web_view_set_zoom_level(view, zoomFor(preferences().values(), url));
    if (tab == selectedTab()) {
        addressBar_.field().setText(url ? url->string() : "");
        addressBar_.setPageURL(url);
        updateActivity();
    }
    refreshContentVisibility();
    updateNavigationButtons();
    saveSession();
}

void BrowserApp::didFinish(WebKitWebView* view) {
    BrowserTab* tab = this->tab(view);
    if (!tab || tab->failedNavigation)
        return;
    suppressSuggestions_ = true;
    suggestions_.close();
    auto url = tab->webViewURL();
    const char* pageTitle = webkit_web_view_get_title(view);
    std::string title = pageTitle ? platform::trimmedWhitespaceAndNewlines(pageTitle) : std::string();
    if (!title.empty())
        tab->displayTitle = title;
    else
        tab->displayTitle = url && url->host() && !url->host()->empty() ? *url->host() : "New Tab";
    tab->lastURL = url;

    BrowserPreferences values = preferences().values();
    if (!tab->isPrivate && values.historyRetention != HistoryRetention::never && url && isWebScheme(url->scheme())) {
        const std::string& address = url->string();
        auto& history = state_.history;
        history.erase(std::remove_if(history.begin(), history.end(),
                                     [&](const PageRecord& record) { return record.url == address; }),
                      history.end());
        platform::Date now = platform::now();
        history.insert(history.begin(), PageRecord{tab->displayTitle, address, now});
        values.historyRetention.prune(history, now);
        if (history.size() > historyLimit)
            history.resize(historyLimit);
    }
    if (tab == selectedTab()) {
        addressBar_.field().setText(url ? url->string() : "");
        addressBar_.setPageURL(url);
        setWindowTitle(tab->displayTitle);
        updateActivity();
    }
    updateNavigationButtons();
    rebuildTabStrip();
    saveSession();
}
