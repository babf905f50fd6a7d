#include "shell/BrowserTab.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "platform/Text.h"
#include "platform/toolkit/Workspace.h"
#include "shell/EngineFacts.h"
#include "shell/NavigationPolicy.h"

namespace {

void loadURL(WebKitWebView* webView, const platform::Url& url) {
    // The engine's default cache policy and time-out apply: it offers no per-request ones.
    webkit_web_view_load_uri(webView, url.string().c_str());
}

bool scriptRuleChanges(WebKitWebView* view, const BrowserPreferences& values,
                       const std::optional<platform::Url>& url) {
    return webkit_settings_get_enable_javascript_markup(webkit_web_view_get_settings(view)) !=
           static_cast<gboolean>(navigation::allowsJavaScript(values, navigation::hostOf(url)));
}

// Page scripts of a host on or off. Only the markup's own scripts are switched: scripts
// the browser runs in its own worlds (the reader's extraction) keep working.
void applyJavaScript(WebKitWebView* view, const BrowserPreferences& values,
                     const std::optional<platform::Url>& url) {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    gboolean allowed = navigation::allowsJavaScript(values, navigation::hostOf(url));
    if (webkit_settings_get_enable_javascript_markup(settings) != allowed)
        webkit_settings_set_enable_javascript_markup(settings, allowed);
}

// Page zoom for an address: the site's own zoom, else the default; 25 % to 300 %.
double zoomFor(const BrowserPreferences& values, const std::optional<platform::Url>& url) {
    WebsiteRules rules = values.rules(url ? url->host() : std::nullopt);
    return std::clamp<double>(rules.pageZoom.value_or(values.pageZoom), 25, 300) / 100.0;
}

BrowserTab* tabFrom(gpointer data) {
    return static_cast<BrowserTab*>(data);
}

} // namespace

BrowserTab::BrowserTab(const TabRequest& request, WebKitNetworkSession* session,
                       std::optional<WebKitAutoplayPolicy> autoplay, TabPolicy& policy)
    : id_(request.id), privacy_(request.privacy), policy_(policy), title_(request.title),
      lastAddress_(request.address) {
    platform::WebViewConfiguration made;
    if (request.popup)
        made = *request.popup;
    else
        made.networkSession = session;
    made.userContentManager = request.userContentManager;
    made.autoplay = autoplay;
    webView_ = platform::makeWebView(made);
    // The same identification for every tab; read afresh for each one.
    webkit_settings_set_user_agent(
        webkit_web_view_get_settings(webView_.get()),
        platform::browserUserAgent(platform::installedEngineBrowserVersion()).c_str());
    connectWebView();
}

BrowserTab::~BrowserTab() {
    observations_.clear();
}

std::optional<platform::Url> BrowserTab::webViewURL() const {
    const char* uri = webkit_web_view_get_uri(webView_.get());
    if (!uri || !*uri)
        return std::nullopt;
    // The engine reports "about:blank" for a view that has shown nothing yet (its first
    // load failed, say); that is no address of the tab's unless it was really committed.
    if (std::string_view(uri) == "about:blank" &&
        !(committedAddress_ && committedAddress_->string() == "about:blank"))
        return std::nullopt;
    return platform::Url::parse(uri);
}

bool BrowserTab::isLoading() const {
    return webkit_web_view_is_loading(webView_.get());
}

std::optional<platform::Url> BrowserTab::pageAddress() const {
    if (downloadingNavigation_)
        return committedAddress_;
    if (auto current = webViewURL())
        return current;
    return lastAddress_;
}

double BrowserTab::progress() const {
    return webkit_web_view_get_estimated_load_progress(webView_.get());
}

bool BrowserTab::canGoBack() const {
    return webkit_web_view_can_go_back(webView_.get());
}

bool BrowserTab::canGoForward() const {
    return webkit_web_view_can_go_forward(webView_.get());
}

void BrowserTab::start(TabLoading loading) {
    if (loading == TabLoading::whenSelected)
        deferredAddress_ = lastAddress_;
    else if (lastAddress_)
        loadURL(webView(), *lastAddress_);
}

void BrowserTab::loadDeferred() {
    if (!deferredAddress_)
        return;
    auto url = *deferredAddress_;
    deferredAddress_.reset();
    loadURL(webView(), url);
}

void BrowserTab::load(const platform::Url& url) {
    downloadingNavigation_ = false;
    lastAddress_ = url;
    loadURL(webView(), url);
    emit(TabEvent::loadRequested);
}

void BrowserTab::goBack() {
    webkit_web_view_go_back(webView());
}

void BrowserTab::goForward() {
    webkit_web_view_go_forward(webView());
}

void BrowserTab::reloadOrStop() {
    if (isLoading())
        webkit_web_view_stop_loading(webView());
    else if (webViewURL())
        webkit_web_view_reload(webView());
}

void BrowserTab::applyPreferences(const BrowserPreferences& values) {
    webkit_web_view_set_zoom_level(webView(), zoomFor(values, pageAddress()));
    WebKitSettings* settings = webkit_web_view_get_settings(webView());
    webkit_settings_set_minimum_font_size(
        settings, static_cast<guint32>(std::clamp<long long>(values.minimumFontSize, 0, 36)));
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, values.swipeNavigation);
    webkit_settings_set_enable_developer_extras(settings, values.webInspector);
}

void BrowserTab::becameDownload() {
    // The tab keeps standing for the page that stays on screen, not for the file.
    downloadingNavigation_ = true;
    lastAddress_ = committedAddress_;
    emit(TabEvent::becameDownload);
}

void BrowserTab::close() {
    // Handlers go first, so stopping the view reports nothing to a tab that is gone.
    observations_.clear();
    webkit_web_view_stop_loading(webView());
}

void BrowserTab::connectWebView() {
    WebKitWebView* view = webView();
    auto connect = [&](gpointer instance, const char* signal, GCallback callback) {
        observations_.emplace_back(instance, g_signal_connect(instance, signal, callback, this));
    };
    // Camera and microphone requests reach the permission callback only with media streams on.
    webkit_settings_set_enable_media_stream(webkit_web_view_get_settings(view), TRUE);
    connect(view, "decide-policy",
            G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                           gpointer data) -> gboolean {
                if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
                    tabFrom(data)->decideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
                else
                    tabFrom(data)->decideNavigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision),
                                                    type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION);
                return TRUE;
            }));
    connect(view, "create",
            G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer data) -> GtkWidget* {
                WebKitWebView* created = tabFrom(data)->createPopup(action);
                return created ? GTK_WIDGET(created) : nullptr;
            }));
    connect(view, "permission-request",
            G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer data) -> gboolean {
                return tabFrom(data)->requestPermission(request);
            }));
    connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                tabFrom(data)->loadChanged(event);
            }));
    connect(view, "load-failed",
            G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) -> gboolean {
                // The FINISHED that follows a failure is no finished page.
                tabFrom(data)->failedNavigation_ = true;
                tabFrom(data)->emit(TabEvent::loadFailed);
                // The engine's own error page is never shown.
                return TRUE;
            }));
    connect(view, "notify::title",
            G_CALLBACK(+[](WebKitWebView*, GParamSpec*, gpointer data) { tabFrom(data)->titleChanged(); }));
    connect(view, "notify::is-loading", G_CALLBACK(+[](WebKitWebView*, GParamSpec*, gpointer data) {
                tabFrom(data)->emit(TabEvent::loadingChanged);
            }));
    connect(view, "notify::estimated-load-progress",
            G_CALLBACK(+[](WebKitWebView*, GParamSpec*, gpointer data) {
                tabFrom(data)->emit(TabEvent::progressChanged);
            }));
    // Back and forward availability: the back-forward list changes.
    connect(webkit_web_view_get_back_forward_list(view), "changed",
            G_CALLBACK(+[](WebKitBackForwardList*, gpointer, gpointer, gpointer data) {
                tabFrom(data)->emit(TabEvent::backForwardChanged);
            }));
}

void BrowserTab::decideNavigation(WebKitNavigationPolicyDecision* decision, bool newWindow) {
    WebKitPolicyDecision* policy = WEBKIT_POLICY_DECISION(decision);
    navigation::NavigationFacts facts = navigation::navigationFacts(decision, newWindow, lastAddress_);
    if (facts.action.url && navigation::isExtensionScheme(facts.action.url->scheme())) {
        // The user's own loads (typed, bookmarks, the session) have no source; any other
        // navigation comes from the document on show, an empty one counting as a blank page.
        std::optional<platform::Url> source;
        if (!facts.shellLoad)
            source = webViewURL().value_or(*platform::Url::parse("about:blank"));
        facts.action.extensionAllows = policy_.allowsExtensionNavigation(*facts.action.url, source);
    }
    BrowserPreferences values = policy_.currentPreferences();
    navigation::ActionDecision answer = navigation::decideAction(facts.action, values);
    switch (answer.outcome) {
    case navigation::ActionOutcome::allow:
        if (facts.shellLoad)
            applyJavaScript(webView(), values, facts.action.url);
        webkit_policy_decision_use(policy);
        break;
    case navigation::ActionOutcome::blockInsecure:
        // Cancel first: until then the view reports the blocked address as its own.
        webkit_policy_decision_ignore(policy);
        if (facts.shellLoad) {
            // The tab goes back to the page that stays on screen.
            lastAddress_ = committedAddress_;
            emit(TabEvent::addressReverted);
        }
        policy_.navigationBlocked(*this, *facts.action.url);
        break;
    case navigation::ActionOutcome::openOutside:
        webkit_policy_decision_ignore(policy);
        platform::workspace::openURL(facts.uri);
        break;
    case navigation::ActionOutcome::cancel:
        webkit_policy_decision_ignore(policy);
        break;
    case navigation::ActionOutcome::openInNewTab:
        webkit_policy_decision_ignore(policy);
        policy_.openInNewTab(*this, *facts.action.url,
                             answer.selectNewTab ? TabSelection::yes : TabSelection::no);
        break;
    }
}

void BrowserTab::decideResponse(WebKitResponsePolicyDecision* decision) {
    WebKitPolicyDecision* policy = WEBKIT_POLICY_DECISION(decision);
    navigation::ResponseFacts facts = navigation::responseFacts(decision);
    const navigation::NavigationResponse& response = facts.response;
    BrowserPreferences values = policy_.currentPreferences();
    switch (navigation::decideResponse(response, values)) {
    case navigation::ResponseOutcome::allow:
        if (response.mainFrame && response.url && scriptRuleChanges(webView(), values, response.url)) {
            // The page may already be on its way in a web process that took the view's
            // settings when the navigation began, so a change now could come too late
            // for its scripts. A plain GET is asked for once more as the shell's own
            // load, whose rule is set before it starts; anything else gets the rule now.
            if (facts.plainGet && !scriptRuleReload_) {
                scriptRuleReload_ = true;
                webkit_policy_decision_ignore(policy);
                lastAddress_ = response.url;
                loadURL(webView(), *response.url);
                break;
            }
        }
        // Set before the answer goes back, so a page in the same web process obeys it
        // from its first script.
        if (response.mainFrame)
            applyJavaScript(webView(), values, response.url);
        webkit_policy_decision_use(policy);
        break;
    case navigation::ResponseOutcome::blockInsecure:
        webkit_policy_decision_ignore(policy);
        policy_.navigationBlocked(*this, *response.url);
        break;
    case navigation::ResponseOutcome::download:
        webkit_policy_decision_download(policy);
        break;
    }
}

WebKitWebView* BrowserTab::createPopup(WebKitNavigationAction* action) {
    navigation::PopupFacts facts = navigation::popupFacts(webView(), action);
    BrowserPreferences values = policy_.currentPreferences();
    if (!navigation::allowsNewWindow(values, facts.byLinkOrForm, facts.openerHost))
        return nullptr;
    bool select = navigation::selectsNewTab(facts.shift, values.activateLinkTabs);
    // The new tab keeps its reference; the engine loads the request into the view.
    return policy_.openPopup(*this, webView(), select ? TabSelection::yes : TabSelection::no);
}

bool BrowserTab::requestPermission(WebKitPermissionRequest* request) {
    auto host = navigation::hostOf(navigation::urlFrom(webkit_web_view_get_uri(webView())));
    BrowserPreferences values = policy_.currentPreferences();
    navigation::PermissionFacts facts = navigation::permissionFacts(request);
    navigation::PermissionDecision decision;
    switch (facts.kind) {
    case navigation::PermissionFacts::Kind::mediaCapture:
        decision = navigation::mediaCaptureDecision(values, host, facts.capture);
        break;
    case navigation::PermissionFacts::Kind::location:
        decision = navigation::locationDecision(values, host);
        break;
    default:
        return false; // the engine's default answer: denied
    }
    switch (decision) {
    case navigation::PermissionDecision::grant:
        webkit_permission_request_allow(request);
        return true;
    case navigation::PermissionDecision::deny:
        webkit_permission_request_deny(request);
        return true;
    case navigation::PermissionDecision::prompt:
        break;
    }
    // The engine has no prompt of its own: the request is answered after the user's reply,
    // which may come after the tab is gone.
    std::shared_ptr<WebKitPermissionRequest> kept(
        WEBKIT_PERMISSION_REQUEST(g_object_ref(request)),
        [](WebKitPermissionRequest* held) { g_object_unref(held); });
    std::string site = host && !host->empty() ? "“" + *host + "”" : "This page";
    policy_.askPermission(*this, site, facts.use, [kept](bool allowed) {
        if (allowed)
            webkit_permission_request_allow(kept.get());
        else
            webkit_permission_request_deny(kept.get());
    });
    return true;
}

void BrowserTab::titleChanged() {
    const char* title = webkit_web_view_get_title(webView());
    if (!title)
        return;
    std::string trimmed = platform::trimmedWhitespaceAndNewlines(title);
    if (trimmed.empty() || trimmed == title_)
        return;
    title_ = trimmed;
    emit(TabEvent::titleChanged);
}

void BrowserTab::loadChanged(WebKitLoadEvent event) {
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        emit(TabEvent::loadStarted);
        break;
    case WEBKIT_LOAD_COMMITTED:
        committed();
        break;
    case WEBKIT_LOAD_FINISHED:
        finished();
        break;
    default:
        break;
    }
}

void BrowserTab::committed() {
    // A failure can be reported before the engine even starts the load, so the flag is
    // cleared only by a navigation that really commits.
    failedNavigation_ = false;
    // What committed is the address, "about:blank" included.
    auto url = navigation::urlFrom(webkit_web_view_get_uri(webView()));
    lastAddress_ = url;
    committedAddress_ = url;
    downloadingNavigation_ = false;
    BrowserPreferences values = policy_.currentPreferences();
    webkit_web_view_set_zoom_level(webView(), zoomFor(values, url));
    scriptRuleReload_ = false;
    // Pages that arrive without a response (history pages kept in memory, blank pages) get
    // their host's script rule here; every other page got it with its response.
    applyJavaScript(webView(), values, url);
    emit(TabEvent::committed);
}

void BrowserTab::finished() {
    if (failedNavigation_)
        return;
    auto url = webViewURL();
    const char* pageTitle = webkit_web_view_get_title(webView());
    std::string title = pageTitle ? platform::trimmedWhitespaceAndNewlines(pageTitle) : std::string();
    if (!title.empty())
        title_ = title;
    else
        title_ = url && url->host() && !url->host()->empty() ? *url->host() : "New Tab";
    lastAddress_ = url;
    emit(TabEvent::finished);
}
