#include "shell/BrowserTab.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include <glibmm/main.h>

#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/toolkit/WebProcessExtension.h"
#include "platform/toolkit/Workspace.h"
#include "shell/BrowserDownloads.h"
#include "shell/EngineFacts.h"
#include "shell/LaunchTrace.h"
#include "shell/NavigationPolicy.h"
#include "shell/PageContextMenu.h"
#include "webext/ExtensionScheme.h"
#include "webprocess/Protocol.h"

namespace {

// The address a request the web process refused or held back ends as: no page of the tab's.
bool isRefusedAddress(std::string_view uri) {
    const std::string_view scheme = webprocess::refusedScheme;
    return uri.size() > scheme.size() && uri.substr(0, scheme.size()) == scheme && uri[scheme.size()] == ':';
}

std::optional<platform::DeviceKind> deviceKind(const navigation::PermissionFacts& facts) {
    if (facts.kind == navigation::PermissionFacts::Kind::location)
        return platform::DeviceKind::location;
    if (facts.kind != navigation::PermissionFacts::Kind::mediaCapture)
        return std::nullopt;
    switch (facts.capture) {
    case navigation::CaptureType::camera:
        return platform::DeviceKind::camera;
    case navigation::CaptureType::microphone:
        return platform::DeviceKind::microphone;
    case navigation::CaptureType::cameraAndMicrophone:
        return platform::DeviceKind::cameraAndMicrophone;
    case navigation::CaptureType::other:
        break;
    }
    return std::nullopt;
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
    : id_(request.id), privacy_(request.privacy),
      openedByScript_(request.popup ? OpenedByScript::yes : OpenedByScript::no),
      openedFor_(request.address || request.popup ? OpenedFor::oneAddress : OpenedFor::nothing),
      policy_(policy), title_(request.title), titleAddress_(request.address), lastAddress_(request.address) {
    // Every web process of the context must load the browser's module, so it is in place
    // before the first view; later calls do nothing.
    platform::installWebProcessExtension(webkit_web_context_get_default());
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
    guardWebView();
    connectWebView();
}

BrowserTab::~BrowserTab() {
    addressCheck_.disconnect();
    observations_.clear();
    guard_.reset();
}

std::optional<platform::Url> BrowserTab::webViewURL() const {
    const char* uri = webkit_web_view_get_uri(webView_.get());
    if (!uri || !*uri || isRefusedAddress(uri))
        return std::nullopt;
    // The engine reports "about:blank" for a view that has shown nothing yet (its first
    // load failed, say); that is no address of the tab's unless it was really committed.
    if (std::string_view(uri) == "about:blank" &&
        !(committedAddress_ && committedAddress_->string() == "about:blank"))
        return std::nullopt;
    return platform::Url::parse(uri);
}

std::string BrowserTab::pageTitle() const {
    auto address = pageAddress();
    if (!address)
        return title_;
    // The engine's title is the committed page's (it is cleared at each commit), so it
    // names the address only once that page is the one on show.
    if (committedAddress_ == address) {
        const char* shown = webkit_web_view_get_title(webView());
        std::string trimmed = shown ? platform::trimmedWhitespaceAndNewlines(shown) : std::string();
        if (!trimmed.empty())
            return trimmed;
    }
    if (titleAddress_ == address && !title_.empty())
        return title_;
    if (address->host() && !address->host()->empty())
        return *address->host();
    return address->string();
}

bool BrowserTab::isLoading() const {
    return webkit_web_view_is_loading(webView_.get());
}

std::optional<platform::Url> BrowserTab::pageAddress() const {
    if (downloadingNavigation_)
        return committedAddress_;
    if (failedLoad_)
        return failedLoad_->address;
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
        loadAddress(*lastAddress_);
}

void BrowserTab::loadDeferred() {
    if (!deferredAddress_)
        return;
    auto url = *deferredAddress_;
    deferredAddress_.reset();
    // The view has lost its address (and cannot reload) once its process ended; a load
    // of the page's address starts a new one.
    loadAddress(url);
}

void BrowserTab::load(const platform::Url& url) {
    openedFor_ = OpenedFor::nothing;
    downloadingNavigation_ = false;
    lastAddress_ = url;
    loadAddress(url);
    emit(TabEvent::loadRequested);
}

void BrowserTab::loadAddress(const platform::Url& url) {
    // Any load of the tab's own replaces a reload still waiting for the tab's selection.
    deferredAddress_.reset();
    // The page of a failed load stays while its address is asked for again, until a page
    // arrives or the load fails anew.
    if (failedLoad_ && failedLoad_->address != url)
        failedLoad_.reset();
    // Set before the request is made, so the web process need not hold it back.
    applyJavaScript(webView(), policy_.currentPreferences(), url);
    ownLoadAsked_ = true;
    // The engine's default cache policy and time-out apply: it offers no per-request ones.
    webkit_web_view_load_uri(webView(), url.string().c_str());
    launchtrace::mark("load_uri");
}

void BrowserTab::goBack() {
    goToListItem(webkit_back_forward_list_get_back_item(webkit_web_view_get_back_forward_list(webView())));
}

void BrowserTab::goForward() {
    goToListItem(webkit_back_forward_list_get_forward_item(webkit_web_view_get_back_forward_list(webView())));
}

void BrowserTab::goToListItem(WebKitBackForwardListItem* item) {
    if (!item)
        return;
    // The entry's script rule is set before the engine asks for its page, as for a load.
    applyJavaScript(webView(), policy_.currentPreferences(),
                    navigation::urlFrom(webkit_back_forward_list_item_get_uri(item)));
    failedLoad_.reset();
    ownLoadAsked_ = true;
    webkit_web_view_go_to_back_forward_list_item(webView(), item);
}

void BrowserTab::reloadOrStop() {
    if (isLoading())
        webkit_web_view_stop_loading(webView());
    else if (processEnded_)
        loadDeferred();
    else if (failedLoad_)
        loadAddress(failedLoad_->address);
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
    guard_->setRules(navigation::pageRules(values));
}

void BrowserTab::becameDownload() {
    // The tab keeps standing for the page that stays on screen, not for the file.
    downloadingNavigation_ = true;
    failedLoad_.reset();
    downloadAddress_ = webViewURL();
    lastAddress_ = committedAddress_;
    emit(TabEvent::becameDownload);
}

void BrowserTab::close() {
    // Handlers go first, so stopping the view reports nothing to a tab that is gone.
    addressCheck_.disconnect();
    observations_.clear();
    guard_->onInsecureRequestBlocked = nullptr;
    webkit_web_view_stop_loading(webView());
}

void BrowserTab::guardWebView() {
    guard_ = std::make_unique<platform::PageGuard>(webView());
    // The guard lives no longer than the tab, so its callbacks may hold the tab.
    guard_->onInsecureRequestBlocked = [this](const std::string& url, platform::FrameRole frame) {
        if (frame == platform::FrameRole::mainFrame)
            insecureRequestBlocked(url);
    };
    // A new-tab click on a download link downloads it, as a plain click does.
    guard_->onDownloadLink = [this](const std::string& url, const std::string& name) {
        auto address = platform::Url::parse(url);
        if (!address || !navigation::isKeptScheme(address->scheme()))
            return;
        WebKitDownload* download = webkit_web_view_download_uri(webView(), url.c_str());
        BrowserDownloads::nameFromLink(download, name);
        g_object_unref(download);
    };
    guard_->setRules(navigation::pageRules(policy_.currentPreferences()));
}

void BrowserTab::insecureRequestBlocked(const std::string& url) {
    auto refused = platform::Url::parse(url);
    if (!refused)
        return;
    if (lastAddress_ == refused) {
        // The tab goes back to the page that stays on screen.
        lastAddress_ = committedAddress_;
        emit(TabEvent::addressReverted);
    }
    policy_.navigationBlocked(*this, *refused);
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
                launchtrace::mark("decide-policy");
                if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
                    tabFrom(data)->decideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
                else
                    tabFrom(data)->decideNavigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision),
                                                    type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                                                        ? navigation::NewWindow::yes
                                                        : navigation::NewWindow::no);
                return TRUE;
            }));
    connect(view, "create",
            G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer data) -> GtkWidget* {
                WebKitWebView* created = tabFrom(data)->createPopup(action);
                return created ? GTK_WIDGET(created) : nullptr;
            }));
    // Each press of the user's in the page lets one link or form open a window (the engine
    // counts a click's whole task, a script's thousand link clicks included, as the user's).
    GtkEventController* input = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(input, GTK_PHASE_CAPTURE);
    gtk_widget_add_controller(GTK_WIDGET(view), input);
    connect(input, "event",
            G_CALLBACK(+[](GtkEventControllerLegacy*, GdkEvent* event, gpointer data) -> gboolean {
                GdkEventType type = gdk_event_get_event_type(event);
                if (type == GDK_BUTTON_PRESS || type == GDK_KEY_PRESS || type == GDK_TOUCH_BEGIN)
                    tabFrom(data)->windowInput_ = navigation::InputSpent::no;
                return FALSE;
            }));
    connect(view, "close",
            G_CALLBACK(+[](WebKitWebView*, gpointer data) { tabFrom(data)->closeRequested(); }));
    // The engine's own menus of the page: their "in New Window" items open a tab instead.
    connect(view, "context-menu",
            G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult* hit,
                           gpointer data) -> gboolean {
                tabFrom(data)->adaptContextMenu(menu, hit);
                return FALSE;
            }));
    connect(view, "permission-request",
            G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer data) -> gboolean {
                return tabFrom(data)->requestPermission(request);
            }));
    connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                tabFrom(data)->loadChanged(event);
            }));
    connect(view, "load-failed",
            G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error,
                           gpointer data) -> gboolean {
                std::optional<loadfailure::Failure> failure;
                if (error)
                    failure = loadfailure::fromError(error->domain, error->code,
                                                     error->message ? error->message : "");
                tabFrom(data)->loadFailed(event, uri, failure);
                // The engine's own error page is never shown: the window shows the browser's.
                return TRUE;
            }));
    // A certificate the engine does not trust ends the load before anything is sent; no
    // exception is ever made for it.
    connect(view, "load-failed-with-tls-errors",
            G_CALLBACK(+[](WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags errors,
                           gpointer data) -> gboolean {
                tabFrom(data)->loadFailed(WEBKIT_LOAD_STARTED, uri, loadfailure::fromCertificate(errors));
                return TRUE;
            }));
    connect(view, "web-process-terminated",
            G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
                tabFrom(data)->webProcessEnded();
            }));
    connect(view, "notify::title",
            G_CALLBACK(+[](WebKitWebView*, GParamSpec*, gpointer data) { tabFrom(data)->titleChanged(); }));
    // A page that moves within its document (history.pushState, replaceState, a link to a
    // fragment) changes the view's address with no load to report it.
    connect(view, "notify::uri", G_CALLBACK(+[](WebKitWebView*, GParamSpec*, gpointer data) {
                tabFrom(data)->addressMayHaveMoved();
            }));
    connect(view, "notify::is-loading", G_CALLBACK(+[](WebKitWebView*, GParamSpec*, gpointer data) {
                BrowserTab* tab = tabFrom(data);
                if (!tab->isLoading()) {
                    // Whatever the engine was asked has ended: a return to an entry of the
                    // same document, say, which moves it without a load.
                    tab->engineLoading_ = false;
                    tab->provisional_ = false;
                    tab->ownLoadAsked_ = false;
                    tab->addressMayHaveMoved();
                }
                tab->emit(TabEvent::loadingChanged);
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

void BrowserTab::decideNavigation(WebKitNavigationPolicyDecision* decision, navigation::NewWindow newWindow) {
    WebKitPolicyDecision* policy = WEBKIT_POLICY_DECISION(decision);
    navigation::NavigationFacts facts = navigation::navigationFacts(decision, newWindow, lastAddress_);
    if (facts.action.url && navigation::isExtensionScheme(facts.action.url->scheme())) {
        // The user's own loads (typed, bookmarks, the session) have no source, nor has a
        // return to a history entry, allowed when it was made. The engine does not say
        // which frame starts any other navigation, of the main frame or of a frame inside,
        // so each document of the page on show must be allowed to start it.
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
        bool allows = false;
        if (facts.shellLoad || (action && webkit_navigation_action_get_navigation_type(action) ==
                                              WEBKIT_NAVIGATION_TYPE_BACK_FORWARD)) {
            allows = policy_.allowsExtensionNavigation(*facts.action.url, std::nullopt);
        } else {
            auto origins = webext::ExtensionScheme::pageOrigins(webView());
            allows = !origins.empty() &&
                     std::all_of(origins.begin(), origins.end(), [&](const platform::Url& origin) {
                         return policy_.allowsExtensionNavigation(*facts.action.url, origin);
                     });
        }
        facts.action.extensionAllows =
            allows ? navigation::ExtensionAllows::yes : navigation::ExtensionAllows::no;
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
        try {
            platform::workspace::openURL(facts.uri);
        } catch (const platform::Error& error) {
            platform::logLine("No application opened " + facts.uri + ": " + error.message());
        }
        break;
    case navigation::ActionOutcome::cancel:
        webkit_policy_decision_ignore(policy);
        break;
    case navigation::ActionOutcome::openInNewTab:
        webkit_policy_decision_ignore(policy);
        policy_.openInNewTab(*this, *facts.action.url, answer.selectNewTab, TabPlacement::byPreference);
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
        // The web process set the host's rule before the request left; a request it
        // cannot hold back (a form's POST) gets it here, before the answer goes back.
        if (response.mainFrame)
            applyJavaScript(webView(), values, response.url);
        webkit_policy_decision_use(policy);
        break;
    case navigation::ResponseOutcome::blockInsecure:
        // The web process refuses these before they leave; this is the last line.
        webkit_policy_decision_ignore(policy);
        policy_.navigationBlocked(*this, *response.url);
        break;
    case navigation::ResponseOutcome::download:
        webkit_policy_decision_download(policy);
        break;
    }
}

void BrowserTab::adaptContextMenu(WebKitContextMenu* menu, WebKitHitTestResult* hit) {
    // The menu may outlive the tab (its tab closed by a key while it is open): the item
    // then does nothing.
    auto addressOf = [hit](contextmenu::Target target) { return contextmenu::targetAddress(hit, target); };
    contextmenu::adapt(menu, addressOf, life_.guard([this](const platform::Url& url) {
        // Beside the page, of the same kind (private or not), in front or not as a Ctrl-click's.
        BrowserPreferences values = policy_.currentPreferences();
        policy_.openInNewTab(*this, url,
                             navigation::selectsNewTab(navigation::ShiftHeld::no, values.activateLinkTabs),
                             TabPlacement::afterSelected);
    }));
}

WebKitWebView* BrowserTab::createPopup(WebKitNavigationAction* action) {
    navigation::PopupFacts facts = navigation::popupFacts(webView(), action);
    navigation::WindowOpener opener = navigation::windowOpener(facts.opener, facts.userGesture, windowInput_);
    if (opener == navigation::WindowOpener::linkOrForm)
        windowInput_ = navigation::InputSpent::yes;
    BrowserPreferences values = policy_.currentPreferences();
    if (!navigation::allowsNewWindow(values, opener, facts.openerHost))
        return nullptr;
    // The new tab keeps its reference; the engine loads the request into the view.
    return policy_.openPopup(*this, webView(),
                             navigation::selectsNewTab(facts.shift, values.activateLinkTabs));
}

bool BrowserTab::requestPermission(WebKitPermissionRequest* request) {
    auto host = navigation::hostOf(navigation::urlFrom(webkit_web_view_get_uri(webView())));
    BrowserPreferences values = policy_.currentPreferences();
    navigation::PermissionFacts facts = navigation::permissionFacts(request);
    if (auto kind = deviceKind(facts)) {
        // The rules are those of the frame that asked, as its web process named it: a
        // frame of another origin never borrows the page's. A request no frame announced
        // cannot be attributed, so it is refused.
        auto requester = guard_->takeDeviceRequester(*kind);
        if (!requester) {
            webkit_permission_request_deny(request);
            return true;
        }
        if (!requester->sameOriginAsPage()) {
            host = navigation::hostOf(navigation::urlFrom(requester->frameOrigin.c_str()));
            if (!host || host->empty()) {
                webkit_permission_request_deny(request);
                return true;
            }
        }
    }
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

void BrowserTab::closeRequested() {
    // The engine lets a page close a window it opened, and also a user's tab that has one
    // page in its history: only the first is the page's to close.
    if (openedByScript_ == OpenedByScript::yes)
        policy_.closeByPage(*this);
}

void BrowserTab::titleChanged() {
    const char* title = webkit_web_view_get_title(webView());
    if (!title)
        return;
    std::string trimmed = platform::trimmedWhitespaceAndNewlines(title);
    if (trimmed.empty() || trimmed == title_)
        return;
    title_ = trimmed;
    titleAddress_ = committedAddress_;
    emit(TabEvent::titleChanged);
}

void BrowserTab::addressMayHaveMoved() {
    // One check for every change of the moment: a page may move through thousands of
    // addresses from one task, and the engine reports the start of a load right after the
    // address it goes to.
    if (addressCheck_.connected())
        return;
    addressCheck_ = Glib::signal_idle().connect([this] {
        followAddressInDocument();
        return false;
    });
}

void BrowserTab::followAddressInDocument() {
    // The view shows the address of a load asked for and not yet begun, or of one begun
    // and not yet committed: the load reports its own addresses. A view that has shown no
    // document yet (a pop-up's first request) has nothing to move in.
    if (ownLoadAsked_ || provisional_ || isAwaitingEngine() || !committedAddress_ || failedLoad_)
        return;
    auto url = webViewURL();
    if (!url || url == committedAddress_)
        return;
    // The address of the download the view may still show is no page's.
    if (downloadingNavigation_ && url == downloadAddress_)
        return;
    downloadingNavigation_ = false;
    committedAddress_ = url;
    lastAddress_ = url;
    emit(TabEvent::addressChanged);
}

void BrowserTab::webProcessEnded() {
    // Whatever the reason, the page is gone from the view; the tab keeps its address and
    // title (the session goes on saving them) and loads the page again, in a new web
    // process, when it is reloaded or next selected.
    if (auto address = pageAddress())
        lastAddress_ = address;
    downloadingNavigation_ = false;
    failedNavigation_ = false;
    failedLoad_.reset();
    processEnded_ = lastAddress_.has_value();
    deferredAddress_ = lastAddress_;
    emit(TabEvent::processEnded);
}

void BrowserTab::loadFailed(WebKitLoadEvent event, const char* uri,
                            const std::optional<loadfailure::Failure>& failure) {
    // The FINISHED that follows a failure is no finished page.
    failedNavigation_ = true;
    provisional_ = false;
    ownLoadAsked_ = false;
    // A request the web process refused or held back is no failure of the page's: it
    // stays on screen, and the refusal was reported already.
    if (uri && isRefusedAddress(uri))
        return;
    // A failure after the commit leaves what arrived of the page on show.
    auto address = navigation::urlFrom(uri);
    if (failure && address && event != WEBKIT_LOAD_COMMITTED) {
        failedLoad_ = FailedLoad{*address, *failure};
        lastAddress_ = address;
        title_ = address->host() && !address->host()->empty() ? *address->host() : address->string();
        titleAddress_ = address;
    }
    emit(TabEvent::loadFailed);
}

void BrowserTab::loadChanged(WebKitLoadEvent event) {
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        launchtrace::mark("load started");
        engineLoading_ = true;
        provisional_ = true;
        ownLoadAsked_ = false;
        if (processEnded_) {
            // A new web process has the page: nothing is left to reload.
            processEnded_ = false;
            deferredAddress_.reset();
        }
        emit(TabEvent::loadStarted);
        break;
    case WEBKIT_LOAD_COMMITTED:
        launchtrace::mark("load committed");
        committed();
        break;
    case WEBKIT_LOAD_FINISHED:
        launchtrace::mark("load finished");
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
    failedLoad_.reset();
    provisional_ = false;
    ownLoadAsked_ = false;
    // What committed is the address, "about:blank" included.
    auto url = navigation::urlFrom(webkit_web_view_get_uri(webView()));
    lastAddress_ = url;
    committedAddress_ = url;
    downloadingNavigation_ = false;
    BrowserPreferences values = policy_.currentPreferences();
    webkit_web_view_set_zoom_level(webView(), zoomFor(values, url));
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
    titleAddress_ = url;
    lastAddress_ = url;
    emit(TabEvent::finished);
}
