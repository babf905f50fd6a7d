/*
 * Connects each web view that has a PageGuard to the rules its web process enforces, through a
 * process-wide map from view to guard. A single emission hook on decide-policy announces the
 * address of every navigation of a guarded view with the current rules. The guard remembers its
 * last eight announced navigation keys in a global order. Messages from web processes arrive on
 * the context and are matched to a guard by page id, or else by the most recent announcement of
 * their address. handle then dispatches them by name and parameter type, either to callbacks or to
 * reloading with a changed JavaScript rule.
 */
#include "platform/toolkit/PageGuard.h"

#include <map>
#include <set>

#include "platform/MainThread.h"
#include "platform/toolkit/WebProcessExtension.h"
#include "webprocess/Protocol.h"

namespace platform {

namespace {

// Unknown kind names give nullopt, and handle then consumes the message without recording a
// requester.
std::optional<DeviceKind> deviceKind(std::string_view name) {
    if (name == "camera")
        return DeviceKind::camera;
    if (name == "microphone")
        return DeviceKind::microphone;
    if (name == "cameraAndMicrophone")
        return DeviceKind::cameraAndMicrophone;
    if (name == "location")
        return DeviceKind::location;
    return std::nullopt;
}

// Checked before each g_variant_get so that the format string always matches the value; a null
// variant counts as no match.
bool isOfType(GVariant* parameters, const char* type) {
    return parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(type));
}

// One entry per view: the constructor adds it and the destructor removes it.
std::map<WebKitWebView*, PageGuard*>& guards() {
    static std::map<WebKitWebView*, PageGuard*> live;
    return live;
}

// Every navigation of a guarded view announces its rules before the engine decides where
// it loads. An emission hook sees the signal before any handler, so no handler of the
// browser's that stops the emission can hide a navigation from it.
gboolean onDecidePolicy(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
    // values[0] is the view, values[1] the decision and values[2] its type; every path returns
    // TRUE, which keeps the emission hook installed.
    if (count < 3)
        return TRUE;
    auto* view = WEBKIT_WEB_VIEW(g_value_get_object(&values[0]));
    auto found = guards().find(view);
    if (found == guards().end())
        return TRUE;
    auto type = static_cast<WebKitPolicyDecisionType>(g_value_get_enum(&values[2]));
    // New-window and response decisions carry no navigation to announce.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return TRUE;
    auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&values[1]));
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri)
        found->second->expect(uri);
    return TRUE;
}

// The guard a web process's message is about: the view showing the page, else the view
// that announced the address the page loads (most recently, if several did).
PageGuard* guardFor(guint64 page, const char* url) {
    // A page id match wins outright; only without one does the address decide.
    for (const auto& [view, guard] : guards())
        if (webkit_web_view_get_page_id(view) == page)
            return guard;
    if (!url)
        return nullptr;
    const std::string key = webprocess::navigationKey(url);
    PageGuard* latest = nullptr;
    std::uint64_t latestOrder = 0;
    for (const auto& [view, guard] : guards()) {
        // Orders come from one counter shared by all guards, so the largest is the latest across
        // views; for example, if guard A announced the key as 3 and guard B as 7, B is chosen.
        if (auto order = guard->expectedOrder(key); order && *order >= latestOrder) {
            latest = guard;
            latestOrder = *order;
        }
    }
    return latest;
}

gboolean onContextMessage(WebKitWebContext*, WebKitUserMessage* message, gpointer) {
    GVariant* parameters = webkit_user_message_get_parameters(message);
    // Anything that is not a page id plus one variant is left unhandled.
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(tv)")))
        return FALSE;
    guint64 page = 0;
    GVariant* facts = nullptr;
    // The "v" output is a new reference, released at the end, and it is the tuple that handle
    // checks against each message's type.
    g_variant_get(parameters, "(tv)", &page, &facts);
    const char* url = nullptr;
    if (g_variant_is_container(facts) && g_variant_n_children(facts) > 0) {
        GVariant* first = g_variant_get_child_value(facts, 0);
        if (g_variant_is_of_type(first, G_VARIANT_TYPE_STRING))
            url = g_variant_get_string(first, nullptr);
        g_variant_unref(first); // the string stays alive inside `facts`
    }
    PageGuard* guard = guardFor(page, url);
    bool handled = guard && guard->handle(webkit_user_message_get_name(message), facts);
    g_variant_unref(facts);
    // FALSE lets other handlers of the signal see the message; TRUE stops it there.
    return handled;
}

void listenTo(WebKitWebContext* context) {
    static std::set<WebKitWebContext*> listening; // contexts live as long as the process
    // Connecting only on first insertion keeps several guards on views of one context from
    // handling each message more than once.
    if (listening.insert(context).second)
        g_signal_connect(context, "user-message-received", G_CALLBACK(onContextMessage), nullptr);
}

void watchNavigations() {
    static bool watching = false;
    if (watching)
        return;
    watching = true;
    // One hook serves all views of the process; views without a guard are filtered out inside it.
    g_signal_add_emission_hook(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0, onDecidePolicy,
                               nullptr, nullptr);
}

} // namespace

PageGuard::PageGuard(WebKitWebView* view) : view_(GRef<WebKitWebView>::retain(view)) {
    guards()[view] = this;
    listenTo(webkit_web_view_get_context(view));
    watchNavigations();
    // When loading stops, a request held by a script-rule message is sent, so it does not end the
    // navigation still running.
    loading_ = SignalConnection(
        view, g_signal_connect_swapped(view, "notify::is-loading", G_CALLBACK(+[](PageGuard* self) {
                                           if (!webkit_web_view_is_loading(self->view_.get()))
                                               self->sendHeldRequest();
                                       }),
                                       this));
    // Once rules are published, a new page id or a change of the view's JavaScript setting
    // publishes again, so the web process holds rules for the current page with the setting in
    // force.
    pageChanged_ = SignalConnection(view, g_signal_connect_swapped(view, "notify::page-id",
                                                                   G_CALLBACK(+[](PageGuard* self) {
                                                                       if (self->published_)
                                                                           self->publish();
                                                                   }),
                                                                   this));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    settingsChanged_ =
        SignalConnection(settings, g_signal_connect_swapped(settings, "notify::enable-javascript-markup",
                                                            G_CALLBACK(+[](PageGuard* self) {
                                                                if (self->published_)
                                                                    self->publish();
                                                            }),
                                                            this));
}

PageGuard::~PageGuard() {
    // Removed from the map first, so no later message or navigation reaches a guard being
    // destroyed.
    guards().erase(view_.get());
    if (published_)
        forgetPageRules(view_.get(), publishedPage_);
}

void PageGuard::setRules(webprocess::PageRules rules) {
    // The caller's javaScriptInForce is always replaced by the view's setting, so the comparison
    // below also sees setting changes.
    rules.javaScriptInForce = javaScriptInForce();
    // The same rules again (a preference change that leaves them as they were) are in force
    // already.
    if (published_ && rules == rules_)
        return;
    rules_ = std::move(rules);
    publish();
}

bool PageGuard::javaScriptInForce() const {
    return webkit_settings_get_enable_javascript_markup(webkit_web_view_get_settings(view_.get()));
}

void PageGuard::publish() {
    rules_.javaScriptInForce = javaScriptInForce();
    publishPageRules(view_.get(), rules_);
    published_ = true;
    // Navigations already announced start with the new rules too.
    for (const auto& [url, order] : expected_)
        expectNavigation(view_.get(), url, rules_);
}

void PageGuard::expect(const std::string& url) {
    if (!published_)
        return;
    rules_.javaScriptInForce = javaScriptInForce();
    expectNavigation(view_.get(), url, rules_);
    // Shared by every guard and starting at 1, so orders from different views can be compared in
    // guardFor.
    static std::uint64_t announcements = 0;
    expected_.emplace_back(webprocess::navigationKey(url), ++announcements);
    // Only the eight newest announcements are kept; the ninth drops the oldest.
    if (expected_.size() > 8)
        expected_.erase(expected_.begin());
}

std::optional<std::uint64_t> PageGuard::expectedOrder(const std::string& key) const {
    // Searches newest first, so an address announced twice returns its latest order.
    for (auto it = expected_.rbegin(); it != expected_.rend(); ++it)
        if (it->first == key)
            return it->second;
    return std::nullopt;
}

void PageGuard::sendHeldRequest() {
    if (!heldRequest_)
        return;
    // The task may run after the guard is gone, hence the weak check; heldRequest_ is checked
    // again because two calls can post two tasks, and the first one takes the request.
    auto alive = life_.weak();
    // Not from inside the engine's own notification.
    postToMain([this, alive] {
        if (!alive.lock() || !heldRequest_)
            return;
        HeldRequest held = std::move(*heldRequest_);
        heldRequest_.reset();
        WebKitURIRequest* request = webkit_uri_request_new(held.url.c_str());
        // Without a referrer, the request goes out with no Referer header.
        if (!held.referrer.empty())
            soup_message_headers_replace(webkit_uri_request_get_http_headers(request), "Referer",
                                         held.referrer.c_str());
        webkit_web_view_load_request(view_.get(), request);
        g_object_unref(request);
        // Reported after the load starts, with the address and the JavaScript value that was
        // applied.
        if (onScriptRuleApplied)
            onScriptRuleApplied(held.url, held.javaScript);
    });
}

// One-shot: the stored requester is cleared when taken, and kept when the kind differs.
std::optional<DeviceRequester> PageGuard::takeDeviceRequester(DeviceKind kind) {
    if (!lastRequester_ || lastRequester_->kind != kind)
        return std::nullopt;
    return std::exchange(lastRequester_, std::nullopt);
}

bool PageGuard::handle(const char* name, GVariant* parameters) {
    // Each branch needs both the name and the tuple type, so a known name with the wrong type
    // falls through to false; strings taken with "&s" point into parameters.
    const std::string_view message = name ? name : "";
    if (message == webprocess::mainFrameRequestMessage && isOfType(parameters, "(ssb)")) {
        const char* url = nullptr;
        const char* method = nullptr;
        gboolean sent = FALSE;
        g_variant_get(parameters, "(&s&sb)", &url, &method, &sent);
        if (onMainFrameRequest)
            onMainFrameRequest(
                {url, method, sent ? MainFrameRequest::Sent::yes : MainFrameRequest::Sent::no});
        return true;
    }
    if (message == webprocess::insecureRequestBlockedMessage && isOfType(parameters, "(sb)")) {
        const char* url = nullptr;
        gboolean mainFrame = FALSE;
        g_variant_get(parameters, "(&sb)", &url, &mainFrame);
        if (onInsecureRequestBlocked)
            onInsecureRequestBlocked(url, mainFrame ? FrameRole::mainFrame : FrameRole::subFrame);
        return true;
    }
    if (message == webprocess::scriptRuleRequestMessage && isOfType(parameters, "(sbs)")) {
        const char* url = nullptr;
        gboolean javaScript = FALSE;
        const char* referrer = nullptr;
        g_variant_get(parameters, "(&sb&s)", &url, &javaScript, &referrer);
        // The rule is applied now, so the request sent again starts with it: the setting
        // reaches the web process before the request (both go the same way, in order) and
        // a new web process starts with the new rules. The request waits until the held
        // navigation has ended, which would otherwise end it too.
        webkit_settings_set_enable_javascript_markup(webkit_web_view_get_settings(view_.get()), javaScript);
        publish();
        // Replaces any request held before it; if a load is ongoing, the is-loading notification
        // sends it later.
        heldRequest_ = HeldRequest{url, referrer, static_cast<bool>(javaScript)};
        if (!webkit_web_view_is_loading(view_.get()))
            sendHeldRequest();
        return true;
    }
    if (message == webprocess::downloadLinkMessage && isOfType(parameters, "(ss)")) {
        const char* url = nullptr;
        const char* name = nullptr;
        g_variant_get(parameters, "(&s&s)", &url, &name);
        if (onDownloadLink)
            onDownloadLink(url, name);
        return true;
    }
    if (message == webprocess::captureRequesterMessage && isOfType(parameters, "(sssb)")) {
        const char* kind = nullptr;
        const char* frameOrigin = nullptr;
        const char* pageOrigin = nullptr;
        gboolean mainFrame = FALSE;
        g_variant_get(parameters, "(&s&s&sb)", &kind, &frameOrigin, &pageOrigin, &mainFrame);
        auto device = deviceKind(kind);
        if (!device)
            return true;
        // Each new requester replaces the previous one, whatever its kind.
        lastRequester_ = DeviceRequester{*device, frameOrigin, pageOrigin,
                                         mainFrame ? FrameRole::mainFrame : FrameRole::subFrame};
        if (onDeviceRequester)
            onDeviceRequester(*lastRequester_);
        return true;
    }
    return false;
}

} // namespace platform
