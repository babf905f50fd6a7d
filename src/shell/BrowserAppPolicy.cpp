#include "shell/BrowserApp.h"

#include <algorithm>

#include <libsoup/soup.h>

#include "platform/Date.h"
#include "platform/Text.h"
#include "platform/toolkit/Alerts.h"
#include "platform/toolkit/Workspace.h"
#include "shell/BrowserDownloads.h"
#include "shell/NavigationPolicy.h"

namespace {

BrowserApp* appFrom(gpointer data) {
    return static_cast<BrowserApp*>(data);
}

// The responses of a permission sheet's buttons.
constexpr int permissionDenied = 1;
constexpr int permissionAllowed = 2;

std::optional<platform::Url> urlFrom(const char* text) {
    if (!text || !*text)
        return std::nullopt;
    return platform::Url::parse(text);
}

std::optional<std::string> hostOf(const std::optional<platform::Url>& url) {
    return url ? url->host() : std::nullopt;
}

// Set while a page is asked for again so that its script rule applies; cleared at commit.
constexpr const char* scriptReloadKey = "marrowgate-script-rule-reload";

bool scriptRuleChanges(WebKitWebView* view, const BrowserPreferences& values,
                       const std::optional<platform::Url>& url) {
    return webkit_settings_get_enable_javascript_markup(webkit_web_view_get_settings(view)) !=
           static_cast<gboolean>(navigation::allowsJavaScript(values, hostOf(url)));
}

// Page scripts of a host on or off. Only the markup's own scripts are switched: scripts
// the browser runs in its own worlds (the reader's extraction) keep working.
void applyJavaScript(WebKitWebView* view, const BrowserPreferences& values,
                     const std::optional<platform::Url>& url) {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    gboolean allowed = navigation::allowsJavaScript(values, hostOf(url));
    if (webkit_settings_get_enable_javascript_markup(settings) != allowed)
        webkit_settings_set_enable_javascript_markup(settings, allowed);
}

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
    // Camera and microphone requests reach the permission callback only with media streams on.
    webkit_settings_set_enable_media_stream(webkit_web_view_get_settings(view), TRUE);
    connect("decide-policy", G_CALLBACK(+[](WebKitWebView* view, WebKitPolicyDecision* decision,
                                            WebKitPolicyDecisionType type, gpointer data) -> gboolean {
                BrowserApp* self = appFrom(data);
                if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
                    self->decideResponsePolicy(view, WEBKIT_RESPONSE_POLICY_DECISION(decision));
                else
                    self->decideNavigationPolicy(view, WEBKIT_NAVIGATION_POLICY_DECISION(decision),
                                                 type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION);
                return TRUE;
            }));
    connect("create",
            G_CALLBACK(+[](WebKitWebView* view, WebKitNavigationAction* action, gpointer data) -> GtkWidget* {
                WebKitWebView* created = appFrom(data)->createWebView(view, action);
                return created ? GTK_WIDGET(created) : nullptr;
            }));
    connect("permission-request",
            G_CALLBACK(+[](WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) -> gboolean {
                return appFrom(data)->requestPermission(view, request);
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
    connect("load-failed",
            G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent, gchar*, GError*, gpointer data) -> gboolean {
                appFrom(data)->didFailProvisionalNavigation(view);
                // The engine's own error page is never shown.
                return TRUE;
            }));
}

void BrowserApp::watchDownloads(WebKitNetworkSession* session) {
    if (!session || downloadWatches_.count(session))
        return;
    gulong handler =
        g_signal_connect(session, "download-started",
                         G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* download, gpointer data) {
                             appFrom(data)->startDownload(download, webkit_download_get_web_view(download));
                         }),
                         this);
    downloadWatches_.emplace(session, platform::SignalConnection(session, handler));
}

void BrowserApp::decideNavigationPolicy(WebKitWebView* view, WebKitNavigationPolicyDecision* decision,
                                        bool newWindow) {
    WebKitPolicyDecision* policy = WEBKIT_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    BrowserTab* tab = this->tab(view);

    navigation::NavigationAction facts;
    facts.url = urlFrom(uri);
    if (action) {
        guint modifiers = webkit_navigation_action_get_modifiers(action);
        facts.control = (modifiers & GDK_CONTROL_MASK) != 0;
        facts.shift = (modifiers & GDK_SHIFT_MASK) != 0;
        facts.linkActivated =
            webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
        facts.userGesture = webkit_navigation_action_is_user_gesture(action);
    }
    facts.hasTab = tab != nullptr;
    // The engine reports sub-frame navigations alike, so the main frame is known only for
    // the shell's own loads and for new windows; the response decision sees every other
    // main-frame page.
    bool shellLoad = tab && facts.url && tab->lastURL == facts.url &&
                     !(action && webkit_navigation_action_is_redirect(action));
    facts.knownMainFrame = newWindow || shellLoad;

    BrowserPreferences values = preferences().values();
    navigation::ActionDecision answer = navigation::decideAction(facts, values);
    switch (answer.outcome) {
    case navigation::ActionOutcome::allow:
        if (shellLoad)
            applyJavaScript(view, values, facts.url);
        webkit_policy_decision_use(policy);
        break;
    case navigation::ActionOutcome::blockInsecure:
        // Cancel first: until then the view reports the blocked address as its own.
        webkit_policy_decision_ignore(policy);
        if (shellLoad) {
            // The tab and the address bar go back to the page that stays on screen.
            tab->lastURL = tab->committedURL;
            if (tab == selectedTab()) {
                addressBar_.field().setText(tab->lastURL ? tab->lastURL->string() : "");
                addressBar_.setPageURL(tab->lastURL);
            }
            saveSession();
        }
        if (tab && tab == selectedTab())
            showBlockedHTTP(*facts.url);
        break;
    case navigation::ActionOutcome::openOutside:
        webkit_policy_decision_ignore(policy);
        platform::workspace::openURL(uri);
        break;
    case navigation::ActionOutcome::cancel:
        webkit_policy_decision_ignore(policy);
        break;
    case navigation::ActionOutcome::openInNewTab:
        webkit_policy_decision_ignore(policy);
        createTab(facts.url, platform::Uuid::random(), "New Tab", answer.selectNewTab, std::nullopt,
                  tab->isPrivate, false);
        break;
    }
}

void BrowserApp::decideResponsePolicy(WebKitWebView* view, WebKitResponsePolicyDecision* decision) {
    WebKitPolicyDecision* policy = WEBKIT_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    navigation::NavigationResponse facts;
    facts.mainFrame = webkit_response_policy_decision_is_main_frame_main_resource(decision);
    facts.canShowMIMEType = webkit_response_policy_decision_is_mime_type_supported(decision);
    if (response) {
        facts.url = urlFrom(webkit_uri_response_get_uri(response));
        if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response))
            if (const char* disposition = soup_message_headers_get_one(headers, "Content-Disposition"))
                facts.contentDisposition = disposition;
    }
    BrowserPreferences values = preferences().values();
    switch (navigation::decideResponse(facts, values)) {
    case navigation::ResponseOutcome::allow:
        if (facts.mainFrame && facts.url && scriptRuleChanges(view, values, facts.url)) {
            // The page may already be on its way in a web process that took the view's
            // settings when the navigation began, so a change now could come too late
            // for its scripts. A plain GET is asked for once more as the shell's own
            // load, whose rule is set before it starts; anything else gets the rule now.
            WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
            const char* method = request ? webkit_uri_request_get_http_method(request) : nullptr;
            BrowserTab* tab = this->tab(view);
            bool get = !method || g_ascii_strcasecmp(method, "GET") == 0;
            if (tab && get && !g_object_get_data(G_OBJECT(view), scriptReloadKey)) {
                g_object_set_data(G_OBJECT(view), scriptReloadKey, GINT_TO_POINTER(1));
                webkit_policy_decision_ignore(policy);
                tab->lastURL = facts.url;
                loadURL(view, *facts.url);
                break;
            }
        }
        // Set before the answer goes back, so a page in the same web process obeys it
        // from its first script.
        if (facts.mainFrame)
            applyJavaScript(view, values, facts.url);
        webkit_policy_decision_use(policy);
        break;
    case navigation::ResponseOutcome::blockInsecure:
        webkit_policy_decision_ignore(policy);
        if (BrowserTab* tab = this->tab(view); tab && tab == selectedTab())
            showBlockedHTTP(*facts.url);
        break;
    case navigation::ResponseOutcome::download:
        webkit_policy_decision_download(policy);
        break;
    }
}

WebKitWebView* BrowserApp::createWebView(WebKitWebView* view, WebKitNavigationAction* action) {
    WebKitNavigationType type = webkit_navigation_action_get_navigation_type(action);
    bool byLinkOrForm = type == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                        type == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
                        type == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
    BrowserPreferences values = preferences().values();
    BrowserTab* opener = tab(view);
    // The engine names no source frame: the opening page is the view's own.
    if (!navigation::allowsNewWindow(values, byLinkOrForm, hostOf(urlFrom(webkit_web_view_get_uri(view)))))
        return nullptr;
    bool shift = (webkit_navigation_action_get_modifiers(action) & GDK_SHIFT_MASK) != 0;
    platform::WebViewConfiguration configuration;
    configuration.relatedView = view;
    BrowserTab& created = createTab(std::nullopt, platform::Uuid::random(), "New Tab",
                                    navigation::selectsNewTab(shift, values.activateLinkTabs), configuration,
                                    opener && opener->isPrivate, false);
    // The tab keeps its reference; the engine loads the request into the view.
    return created.webView();
}

bool BrowserApp::requestPermission(WebKitWebView* view, WebKitPermissionRequest* request) {
    auto host = hostOf(urlFrom(webkit_web_view_get_uri(view)));
    BrowserPreferences values = preferences().values();
    navigation::PermissionDecision decision;
    std::string use;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        bool camera = webkit_user_media_permission_is_for_video_device(media);
        bool microphone = webkit_user_media_permission_is_for_audio_device(media);
        navigation::CaptureType type = navigation::CaptureType::other;
        if (webkit_user_media_permission_is_for_display_device(media))
            use = "your screen";
        else if (camera && microphone)
            type = navigation::CaptureType::cameraAndMicrophone, use = "your camera and microphone";
        else if (camera)
            type = navigation::CaptureType::camera, use = "your camera";
        else if (microphone)
            type = navigation::CaptureType::microphone, use = "your microphone";
        else
            use = "a capture device";
        decision = navigation::mediaCaptureDecision(values, host, type);
    } else if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
        decision = navigation::locationDecision(values, host);
        use = "your location";
    } else {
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
    // The engine has no prompt of its own: ask with a sheet and answer afterwards. With no
    // window, or another sheet up, nobody can be asked, so the request is refused.
    if (!window_ || platform::hasAttachedSheet(*window_)) {
        webkit_permission_request_deny(request);
        return true;
    }
    std::shared_ptr<WebKitPermissionRequest> kept(
        WEBKIT_PERMISSION_REQUEST(g_object_ref(request)),
        [](WebKitPermissionRequest* held) { g_object_unref(held); });
    std::string site = host && !host->empty() ? "“" + *host + "”" : "This page";
    platform::AlertOptions options;
    options.message = site + " wants to use " + use + ".";
    options.informative = "You can change this for every website in Settings → Websites.";
    options.buttons = {{"Don’t Allow", permissionDenied}, {"Allow", permissionAllowed}};
    platform::showAlert(window_.get(), options, [kept](int response) {
        if (response == permissionAllowed)
            webkit_permission_request_allow(kept.get());
        else
            webkit_permission_request_deny(kept.get());
    });
    return true;
}

void BrowserApp::showBlockedHTTP(const platform::Url& url) {
    if (!window_)
        return;
    const auto& host = url.host();
    std::string name = host && !host->empty() ? *host : "this website";
    platform::showSheetUnlessBusy(*window_, "HTTP connection blocked",
                                  "Vannic Ostrel requires HTTPS. To allow HTTP for " + name +
                                      ", add an exception in Settings → Websites.");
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
    // What committed is the address, "about:blank" included.
    const char* uri = webkit_web_view_get_uri(view);
    auto url = uri && *uri ? platform::Url::parse(uri) : std::nullopt;
    tab->lastURL = url;
    tab->committedURL = url;
    tab->downloadingNavigation = false;
    webkit_web_view_set_zoom_level(view, zoomFor(preferences().values(), url));
    g_object_set_data(G_OBJECT(view), scriptReloadKey, nullptr);
    // Pages that arrive without a response (history pages kept in memory, blank pages) get
    // their host's script rule here; every other page got it with its response.
    applyJavaScript(view, preferences().values(), url);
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
    if (navigation::recordsHistory(tab->isPrivate, values.historyRetention, url)) {
        platform::Date now = platform::now();
        navigation::recordVisit(state_.history, PageRecord{tab->displayTitle, url->string(), now},
                                values.historyRetention, now);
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
