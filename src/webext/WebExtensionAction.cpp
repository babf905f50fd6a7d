/*
 * Holds an extension's toolbar action state and builds its popup. Each value (title, popup path,
 * badge text and colours, icon, enabled) has a `fallback` taken from the manifest or the defaults
 * and `perTab` overrides, read and set through `get` and `set` with an optional tab; `tabClosed`
 * drops one tab's overrides. `popupPopover` makes a popover whose PopupBin holds a web view on the
 * popup page, and free functions connected to the view and its content manager feed size reports
 * and load progress to the bin and send foreign navigations to new tabs. `popupWhenSized` then
 * shows the popover once the bin has a size.
 */
#include "webext/WebExtensionAction.h"

#include <gdkmm/display.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/popover.h>
#include <gtkmm/stylecontext.h>

#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/toolkit/WebViews.h"
#include "webext/BuiltInScripts.h"
#include "webext/CrossOriginAccess.h"
#include "webext/ExtensionResources.h"
#include "webext/PopupBin.h"
#include "webext/WebExtensionContext.h"
#include "webext/WebExtensionController.h"
#include "webext/WebExtensionControllerDelegate.h"

namespace webext {

namespace {

// Badge colours used when neither the extension nor a tab set one.
constexpr ActionColour defaultBadgeBackground = {217, 0, 0, 255};
constexpr ActionColour defaultBadgeText = {255, 255, 255, 255};

// The popover's own padding would make it larger than its content.
void installPopupStyle() {
    // The style is installed once per process and only when a default display exists; without one
    // a later call tries again.
    static bool installed = false;
    auto display = Gdk::Display::get_default();
    if (installed || !display)
        return;
    installed = true;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data("popover.marrowgate-action-popup > contents { padding: 0; }");
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// What the popup's engine signals need; it lives as long as the popover.
struct PopupLink {
    // Owned by the popover's object data and freed with it; the context is weak, so an open popup
    // does not keep it alive.
    Gtk::Popover* popover = nullptr;
    PopupBin* bin = nullptr;
    std::weak_ptr<WebExtensionContext> context;
};

// The measuring script posts an object of width, height and loaded; without both numbers the
// report is ignored. A report of 320, 200 and true sizes the bin to 320 by 200 as loaded content.
void sizeReported(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    auto* link = static_cast<PopupLink*>(data);
    if (!jsc_value_is_object(value))
        return;
    auto number = [&](const char* name) -> std::optional<double> {
        // Each property read returns a new reference, released after its value is taken.
        JSCValue* member = jsc_value_object_get_property(value, name);
        std::optional<double> result;
        if (member && jsc_value_is_number(member))
            result = jsc_value_to_double(member);
        if (member)
            g_object_unref(member);
        return result;
    };
    auto width = number("width");
    auto height = number("height");
    JSCValue* loaded = jsc_value_object_get_property(value, "loaded");
    bool isLoaded = loaded && jsc_value_is_boolean(loaded) && jsc_value_to_boolean(loaded);
    if (loaded)
        g_object_unref(loaded);
    if (width && height)
        link->bin->setContentSize(*width, *height,
                                  isLoaded ? PopupBin::Content::loaded : PopupBin::Content::loading);
}

// A page that will not report its loaded size shows at the size it last reported.
gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, const char*, GError* error, gpointer data) {
    // A load the page replaced with another is followed by that one's report.
    if (!g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
        static_cast<PopupLink*>(data)->bin->contentSettled();
    // Returning FALSE leaves the failure to the view's other handlers.
    return FALSE;
}

// The waits for a page that never reports run from where its load has got to.
void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // Only the commit matters here; later stages reach the bin through progress notifications.
    if (event == WEBKIT_LOAD_COMMITTED)
        static_cast<PopupLink*>(data)->bin->pageCommitted();
}

void loadProgressed(WebKitWebView*, GParamSpec*, gpointer data) {
    static_cast<PopupLink*>(data)->bin->loadProgressed();
}

// A popup whose web process ended (its page crashed it, or the background it shares the
// process with did) has nothing left to show: it closes, and the next click makes a new one.
void processEnded(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    // The bin is settled first, so anything waiting on its size is released before the popover
    // closes.
    auto* link = static_cast<PopupLink*>(data);
    link->bin->contentSettled();
    link->popover->popdown();
}

void closeRequested(WebKitWebView*, gpointer data) {
    static_cast<PopupLink*>(data)->popover->popdown();
}

// Does nothing without a parsable address, a live context, a controller or its delegate; the
// result of opening the tab is ignored.
void openInTab(PopupLink& link, const char* uri) {
    auto context = link.context.lock();
    auto url = uri ? platform::Url::parse(uri) : std::nullopt;
    WebExtensionController* controller = context ? context->controller() : nullptr;
    if (!url || !controller || !controller->delegate())
        return;
    WebExtensionTabConfiguration configuration;
    configuration.url = *url;
    controller->delegate()->openNewTab(
        *controller, configuration, *context,
        [](const std::shared_ptr<WebExtensionTab>&, const std::optional<platform::Error>&) {});
}

// The popup shows only the extension's own pages: a new window, or a main-frame page of
// another address, opens in a tab instead.
gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                      gpointer data) {
    auto* link = static_cast<PopupLink*>(data);
    auto context = link->context.lock();
    const char* uri = nullptr;
    // New-window requests always go to a tab.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
        uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // Subresource and subframe responses load normally.
        if (!webkit_response_policy_decision_is_main_frame_main_resource(response))
            return FALSE;
        WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
        uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        auto url = uri ? platform::Url::parse(uri) : std::nullopt;
        // A main-frame response at this extension's own address loads in the popup; any other one,
        // or one whose context is gone, falls through and is opened in a tab.
        if (context && url && context->isURLForThisExtension(*url))
            return FALSE;
    } else {
        // Navigation actions pass; the response check above decides where a main-frame page goes.
        return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    openInTab(*link, uri);
    link->popover->popdown();
    // TRUE tells the engine the decision was handled here.
    return TRUE;
}

// A window the popup opens by script becomes a tab.
GtkWidget* createRequested(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto* link = static_cast<PopupLink*>(data);
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    openInTab(*link, request ? webkit_uri_request_get_uri(request) : nullptr);
    link->popover->popdown();
    // Returning no view means the engine opens no window of its own.
    return nullptr;
}

std::string jsString(std::string_view text) {
    // Quotes the text as a JSON string literal so it can be spliced into script source.
    return platform::compactJson(platform::Json(std::string(text)));
}

} // namespace

WebExtensionAction::WebExtensionAction(WebExtensionContext& context) : context_(context) {
    const Manifest& manifest = context.webExtension().manifest();
    badgeBackground_.fallback = defaultBadgeBackground;
    badgeTextColour_.fallback = defaultBadgeText;
    // A tab or the extension overrides these defaults through the setters.
    enabled_.fallback = true;
    // The title with its messages filled in, as the localized manifest holds it.
    if (manifest.action) {
        // The action counts as declared only when the manifest has an action entry; otherwise only
        // the defaults above are set.
        declared_ = true;
        // No default popup gives an empty path, which `popupPath` reports as none.
        popup_.fallback = manifest.action->defaultPopup.value_or("");
        icon_.fallback.paths = manifest.action->defaultIcon;
        if (manifest.action->defaultTitle)
            title_.fallback = context.webExtension().locales().substitute(*manifest.action->defaultTitle,
                                                                          context.baseHost());
    }
}

WebExtensionAction::~WebExtensionAction() = default;

std::string WebExtensionAction::title(const WebExtensionTab* tab) const {
    return title_.get(tab);
}

void WebExtensionAction::setTitle(std::optional<std::string> title, const WebExtensionTab* tab) {
    title_.set(std::move(title), tab);
}

std::optional<std::string> WebExtensionAction::popupPath(const WebExtensionTab* tab) const {
    const std::string& path = popup_.get(tab);
    return path.empty() ? std::nullopt : std::optional<std::string>(path);
}

void WebExtensionAction::setPopupPath(std::optional<std::string> path, const WebExtensionTab* tab) {
    popup_.set(std::move(path), tab);
}

std::optional<platform::Url> WebExtensionAction::popupURL(const WebExtensionTab* tab) const {
    auto path = popupPath(tab);
    if (!path)
        return std::nullopt;
    // The path is joined to the base URL's text as is, then parsed; an unparsable result gives
    // nullopt.
    return platform::Url::parse(context_.baseURL().string() + *path);
}

std::string WebExtensionAction::badgeText(const WebExtensionTab* tab) const {
    return badgeText_.get(tab);
}

void WebExtensionAction::setBadgeText(std::optional<std::string> text, const WebExtensionTab* tab) {
    badgeText_.set(std::move(text), tab);
}

ActionColour WebExtensionAction::badgeBackgroundColor(const WebExtensionTab* tab) const {
    return badgeBackground_.get(tab);
}

void WebExtensionAction::setBadgeBackgroundColor(std::optional<ActionColour> colour,
                                                 const WebExtensionTab* tab) {
    badgeBackground_.set(colour, tab);
}

ActionColour WebExtensionAction::badgeTextColor(const WebExtensionTab* tab) const {
    return badgeTextColour_.get(tab);
}

void WebExtensionAction::setBadgeTextColor(std::optional<ActionColour> colour, const WebExtensionTab* tab) {
    badgeTextColour_.set(colour, tab);
}

ActionIcon WebExtensionAction::icon(const WebExtensionTab* tab) const {
    return icon_.get(tab);
}

void WebExtensionAction::setIcon(std::optional<ActionIcon> icon, const WebExtensionTab* tab) {
    icon_.set(std::move(icon), tab);
}

bool WebExtensionAction::isEnabled(const WebExtensionTab* tab) const {
    return enabled_.get(tab);
}

void WebExtensionAction::setEnabled(std::optional<bool> enabled, const WebExtensionTab* tab) {
    enabled_.set(enabled, tab);
}

void WebExtensionAction::tabClosed(const WebExtensionTab* tab) {
    if (!tab)
        return;
    // The maps are keyed by the tab's address, so leaving an entry would let a later tab at the
    // same address inherit it.
    title_.perTab.erase(tab);
    popup_.perTab.erase(tab);
    badgeText_.perTab.erase(tab);
    badgeBackground_.perTab.erase(tab);
    badgeTextColour_.perTab.erase(tab);
    icon_.perTab.erase(tab);
    enabled_.perTab.erase(tab);
    if (presentingTab_.lock().get() == tab)
        presentingTab_.reset();
}

std::unique_ptr<Gtk::Popover> WebExtensionAction::popupPopover() {
    // With no presenting tab the fallback popup path is used; a missing popup, controller or GTK
    // gives no popover.
    auto tab = presentingTab_.lock();
    auto url = popupURL(tab.get());
    WebExtensionController* controller = context_.controller();
    if (!url || !controller || !gtk_is_initialized())
        return nullptr;
    installPopupStyle();

    // The popup's manager carries every extension's page bridge, like a tab's, plus its
    // own size style and measuring script.
    auto manager = controller->makeUserContentManager();
    // The sheet applies to the popup's top frame only.
    WebKitUserStyleSheet* sheet =
        webkit_user_style_sheet_new(popupStyleSheet, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(manager.get(), sheet);
    webkit_user_style_sheet_unref(sheet);
    // The world name is per extension, so each popup's size messages reach only its own handler
    // and script world.
    std::string world = "mgpopup_" + context_.baseHost();
    webkit_user_content_manager_register_script_message_handler(manager.get(), world.c_str(), world.c_str());
    // The built-in script is a function expression called with the quoted world name, then
    // injected at document end in that world.
    std::string source = "(" + builtInScript("popup-measure.js") + ")(" + jsString(world) + ");";
    WebKitUserScript* script = webkit_user_script_new_for_world(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
        world.c_str(), nullptr, nullptr);
    webkit_user_content_manager_add_script(manager.get(), script);
    webkit_user_script_unref(script);

    platform::WebViewConfiguration configuration;
    configuration.networkSession = controller->configuration().defaultWebsiteDataStore;
    // The popup is the extension's own page: it joins the web process the extension's
    // background already runs in (same session, no web content there) instead of waiting
    // for a new one to start; its settings, manager and guard stay its own.
    configuration.relatedView = controller->extensionProcessView(context_);
    configuration.userContentManager = manager.get();
    auto view = platform::makeWebView(configuration);
    WebKitWebView* webView = view.get();

    // The caller owns the popover; the bin is managed by it and holds the view, so both go with
    // it.
    auto owned = std::make_unique<Gtk::Popover>();
    Gtk::Popover* popover = owned.get();
    popover->add_css_class("marrowgate-action-popup");
    popover->set_autohide(true);
    auto* bin = Gtk::make_managed<PopupBin>();
    popover->set_child(*bin);
    bin->setView(std::move(view));
    bin->guardView(controller->pageRules());
    controller->crossOriginAccess().watch(webView);

    // The link is attached to the popover's object and deleted when that object is finalized.
    auto* link = new PopupLink{popover, bin, context_.weak_from_this()};
    g_object_set_data_full(
        G_OBJECT(popover->gobj()), "marrowgate-popup-link", link,
        +[](gpointer data) { delete static_cast<PopupLink*>(data); });
    std::string sizeSignal = "script-message-received::" + world;
    // The connections are kept by the bin, so they last as long as it does.
    bin->keep(platform::SignalConnection(
        manager.get(), g_signal_connect(manager.get(), sizeSignal.c_str(), G_CALLBACK(&sizeReported), link)));
    bin->keep(platform::SignalConnection(
        webView, g_signal_connect(webView, "close", G_CALLBACK(&closeRequested), link)));
    bin->keep(platform::SignalConnection(
        webView, g_signal_connect(webView, "decide-policy", G_CALLBACK(&decidePolicy), link)));
    bin->keep(platform::SignalConnection(
        webView, g_signal_connect(webView, "create", G_CALLBACK(&createRequested), link)));
    bin->keep(platform::SignalConnection(
        webView, g_signal_connect(webView, "load-failed", G_CALLBACK(&loadFailed), link)));
    bin->keep(platform::SignalConnection(
        webView, g_signal_connect(webView, "load-changed", G_CALLBACK(&loadChanged), link)));
    bin->keep(platform::SignalConnection(webView, g_signal_connect(webView, "notify::estimated-load-progress",
                                                                   G_CALLBACK(&loadProgressed), link)));
    bin->keep(platform::SignalConnection(
        webView, g_signal_connect(webView, "web-process-terminated", G_CALLBACK(&processEnded), link)));
    // The view goes with the popover's closing; a new popup is a new view.
    popover->signal_closed().connect([bin] { bin->clearView(); });

    // The load starts only after every handler is connected, so no early signal is missed.
    webkit_web_view_load_uri(webView, url->string().c_str());
    return owned;
}

void WebExtensionAction::popupWhenSized(Gtk::Popover& popover) {
    // A popover whose child is not a PopupBin has no size to wait for and shows at once.
    auto* bin = dynamic_cast<PopupBin*>(popover.get_child());
    if (!bin) {
        popover.popup();
        return;
    }
    // The bin goes with the popover, and what waits in it with the bin.
    bin->whenSized([&popover] { popover.popup(); });
}

} // namespace webext
